// The system-log logger: one record per message (level, text, reader uid, and the mark
// ZZDLog=1) through a replaceable sink.
#pragma once

#include <memory>
#include <mutex>

#include <string>
#include "base/Lock.h"

#include "core/log/ZZDLoggerDelegate.h"
#include "core/log/ZZDSystemLogSink.h"

namespace zozod {

class ZZDASLLogger : public ZZDLoggerDelegate {
 public:
  explicit ZZDASLLogger(std::shared_ptr<ZZDSystemLogSink> sink = ZZDSystemLogSink::syslogSink());
  static const std::shared_ptr<ZZDASLLogger>& defaultLogger();

  void logMessage(const ZZDLogMessage& message) override;
  std::string loggerName() const override { return "zozod.logging.asllogger"; }

  void setSink(std::shared_ptr<ZZDSystemLogSink> sink);
  // The record a message becomes: "Level" 3/4/5, "Message" (with "<Info> ", "<Debug> " or
  // "<Verbose> " in front for those levels), "ReadUID" the effective user id, "ZZDLog" "1".
  static ZZDSystemLogRecord recordForMessage(const ZZDLogMessage& message);

 private:
  base::Lock mutex_{"ZZDASLLogger"};
  std::shared_ptr<ZZDSystemLogSink> sink_;
};

}  // namespace zozod
