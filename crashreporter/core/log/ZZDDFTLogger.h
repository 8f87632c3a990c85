// The in-memory log: the most recent lines, under 30 000 UTF-16 units in all and at most 200
// lines, whose text the crash module attaches to a report.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include "base/Lock.h"

#include "core/log/ZZDAbstraceLogger.h"
#include "core/log/ZZDSafeMutableArray.h"

namespace zozod {

class ZZDDFTLogger : public ZZDAbstraceLogger {
 public:
  static constexpr size_t kMaxTotalLength = 30000;
  static constexpr size_t kMaxLines = 200;

  static const std::shared_ptr<ZZDDFTLogger>& defaultLogger();

  void logMessage(const ZZDLogMessage& message) override;
  std::string loggerName() const override { return "zozod.logging.logger"; }

  // "MM-dd HH:mm:ss.SSS pid - L tag: text".
  static std::string lineForMessage(const ZZDLogMessage& message);
  void addLog(const std::string& line);
  // The kept lines joined by U+0001, CR, LF; empty when nothing is kept.
  std::string logs() const;

  // Called with the kept text after each change, under the logger's lock (so in order). One
  // observer for the process (the crash capture); nullptr removes it.
  using KeptLinesObserver = void (*)(const std::string& text);
  static void setKeptLinesObserver(KeptLinesObserver observer);

  size_t lineCount() const { return lines_.count(); }
  size_t totalLength() const;

 private:
  mutable base::Lock mutex_{"ZZDDFTLogger"};
  ZZDSafeMutableArray<std::string> lines_;
  size_t total_ = 0;  // UTF-16 units of the kept lines
  std::string joinedLocked() const;
};

}  // namespace zozod
