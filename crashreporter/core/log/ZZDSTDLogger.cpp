#include "core/log/ZZDSTDLogger.h"

#include <unistd.h>

#include <cstdio>

#include "base/ProcessInfo.h"

namespace zozod {

ZZDSTDLogger::ZZDSTDLogger()
    : appName_(base::ProcessInfo::processInfo().processName()),
      processID_(std::to_string(getpid())) {
  if (appName_.empty()) appName_ = "<UnnamedApp>";
}

const std::shared_ptr<ZZDSTDLogger>& ZZDSTDLogger::defaultLogger() {
  static const auto logger = std::make_shared<ZZDSTDLogger>();
  return logger;
}

std::string ZZDSTDLogger::lineForMessage(const ZZDLogMessage& message) const {
  const ZZDLogTimestamp& t = message.timestamp();
  char time[64];
  std::snprintf(time, sizeof time, "%04d-%.2d-%.2d %.2d:%.2d:%.2d.%.3ld", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return std::string(time) + " " + appName_ + "[" + processID_ + ":" +
         message.threadId().substr(0, 8) + "] <" + std::string(logLevelFullName(message.level())) +
         ">: [" + message.logTag() + "] " + message.message() + "\n";
}

void ZZDSTDLogger::logMessage(const ZZDLogMessage& message) {
  std::string line = lineForMessage(message);
  // One write per message, so lines from several processes do not interleave.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zozod
