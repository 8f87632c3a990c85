#include "core/log/ZZDASLLogger.h"

#include <unistd.h>

namespace zozod {

ZZDASLLogger::ZZDASLLogger(std::shared_ptr<ZZDSystemLogSink> sink) : sink_(std::move(sink)) {}

const std::shared_ptr<ZZDASLLogger>& ZZDASLLogger::defaultLogger() {
  static const auto logger = std::make_shared<ZZDASLLogger>();
  return logger;
}

void ZZDASLLogger::setSink(std::shared_ptr<ZZDSystemLogSink> sink) {
  std::lock_guard guard(mutex_);
  sink_ = std::move(sink);
}

ZZDSystemLogRecord ZZDASLLogger::recordForMessage(const ZZDLogMessage& message) {
  std::string level = "5";
  std::string text = message.message();
  switch (message.level()) {
    case kZZDLogLevelError:
      level = "3";
      break;
    case kZZDLogLevelWarning:
      level = "4";
      break;
    case kZZDLogLevelInfo:
      level = "4";
      text = "<Info> " + text;
      break;
    case kZZDLogLevelDebug:
      text = "<Debug> " + text;
      break;
    case kZZDLogLevelVerbose:
      text = "<Verbose> " + text;
      break;
    default:
      break;
  }
  return {
      {"Level", level}, {"Message", text}, {"ReadUID", std::to_string(geteuid())}, {"ZZDLog", "1"}};
}

void ZZDASLLogger::logMessage(const ZZDLogMessage& message) {
  std::shared_ptr<ZZDSystemLogSink> sink;
  {
    std::lock_guard guard(mutex_);
    sink = sink_;
  }
  if (sink) sink->send(recordForMessage(message));
}

}  // namespace zozod
