// The console logger: one line per message on standard output.
#pragma once

#include <memory>
#include <string>

#include "core/log/ZZDAbstraceLogger.h"

namespace zozod {

class ZZDSTDLogger : public ZZDAbstraceLogger {
 public:
  ZZDSTDLogger();
  static const std::shared_ptr<ZZDSTDLogger>& defaultLogger();

  void logMessage(const ZZDLogMessage& message) override;
  std::string loggerName() const override { return "zozod.logging.stdlogger"; }

  // "yyyy-MM-dd HH:mm:ss.SSS App[pid:tid] <Level>: [tag] text\n", the thread id cut to 8
  // characters.
  std::string lineForMessage(const ZZDLogMessage& message) const;

  const std::string& appName() const { return appName_; }
  const std::string& processID() const { return processID_; }

 private:
  std::string appName_;
  std::string processID_;
};

}  // namespace zozod
