// What every logger of the pipeline implements.
#pragma once

#include <memory>
#include <string>

#include "base/DispatchQueue.h"
#include "core/log/ZZDLogMessage.h"

namespace zozod {

class ZZDLoggerDelegate {
 public:
  virtual ~ZZDLoggerDelegate() = default;

  // Called on the logger's queue, one message at a time.
  virtual void logMessage(const ZZDLogMessage& message) = 0;
  virtual void didAddLogger() {}
  virtual void willRemoveLogger() {}
  virtual void flush() {}
  // The serial queue the logger wants its calls on; none lets the pipeline make one.
  virtual std::shared_ptr<base::DispatchQueue> loggerQueue() const { return nullptr; }
  virtual std::string loggerName() const { return {}; }
};

}  // namespace zozod
