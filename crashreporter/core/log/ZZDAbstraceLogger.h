// Base of the console and in-memory loggers: a serial queue of its own.
#pragma once

#include <memory>
#include <string>

#include "base/DispatchQueue.h"
#include "core/log/ZZDLoggerDelegate.h"

namespace zozod {

class ZZDAbstraceLogger : public ZZDLoggerDelegate {
 public:
  ZZDAbstraceLogger();

  void logMessage(const ZZDLogMessage&) override {}
  std::shared_ptr<base::DispatchQueue> loggerQueue() const override { return loggerQueue_; }
  std::string loggerName() const override { return "ZZDAbstraceLogger"; }

  bool onGlobalLoggingQueue() const { return false; }
  // True when the caller runs on this logger's queue.
  bool isOnInternalLoggerQueue() const { return loggerQueue_->isCurrent(); }

 private:
  std::shared_ptr<base::DispatchQueue> loggerQueue_;
};

}  // namespace zozod
