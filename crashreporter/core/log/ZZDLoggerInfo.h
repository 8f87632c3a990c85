// One registered logger: the logger, the threshold when it was added, and its queue.
#pragma once

#include <cstdint>
#include <memory>

#include "base/DispatchQueue.h"
#include "core/log/ZZDLoggerDelegate.h"

namespace zozod {

struct ZZDLoggerInfo {
  std::shared_ptr<ZZDLoggerDelegate> logger;
  uint64_t level = 0;
  std::shared_ptr<base::DispatchQueue> loggerQueue;

  static ZZDLoggerInfo infoWithLogger(std::shared_ptr<ZZDLoggerDelegate> logger, uint64_t level,
                                      std::shared_ptr<base::DispatchQueue> queue) {
    return ZZDLoggerInfo{std::move(logger), level, std::move(queue)};
  }
};

}  // namespace zozod
