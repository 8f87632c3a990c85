#include "core/log/ZZDDFTLogger.h"

#include <atomic>
#include <cstdio>

#include "base/Strings.h"

namespace zozod {
namespace {
std::atomic<ZZDDFTLogger::KeptLinesObserver> gKeptLinesObserver{nullptr};
}  // namespace

void ZZDDFTLogger::setKeptLinesObserver(KeptLinesObserver observer) {
  gKeptLinesObserver.store(observer);
}

const std::shared_ptr<ZZDDFTLogger>& ZZDDFTLogger::defaultLogger() {
  static const auto logger = std::make_shared<ZZDDFTLogger>();
  return logger;
}

std::string ZZDDFTLogger::lineForMessage(const ZZDLogMessage& message) {
  const ZZDLogTimestamp& t = message.timestamp();
  char time[64];
  std::snprintf(time, sizeof time, "%.2d-%.2d %.2d:%.2d:%.2d.%.3ld", t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return std::string(time) + " " + message.processId() + " - " +
         std::string(logLevelName(message.level())) + " " + message.logTag() + ": " +
         message.message();
}

void ZZDDFTLogger::logMessage(const ZZDLogMessage& message) { addLog(lineForMessage(message)); }

void ZZDDFTLogger::addLog(const std::string& line) {
  std::lock_guard guard(mutex_);
  size_t n = base::utf16Length(line);
  while (total_ + n >= kMaxTotalLength && lines_.count() > 0) {
    total_ -= base::utf16Length(*lines_.firstObject());
    lines_.removeFirstObject();
  }
  // A line too long for the whole budget is dropped, and not counted: counting it would leave
  // the total over the budget for good and drop every later line too.
  if (total_ + n >= kMaxTotalLength) return;
  lines_.addObject(line);
  total_ += n;
  if (lines_.count() > kMaxLines) {
    size_t drop = lines_.count() / 5;
    for (size_t i = 0; i < drop; ++i) {
      total_ -= base::utf16Length(*lines_.firstObject());
      lines_.removeFirstObject();
    }
  }
  if (auto observer = gKeptLinesObserver.load()) observer(joinedLocked());
}

std::string ZZDDFTLogger::logs() const {
  std::lock_guard guard(mutex_);
  return joinedLocked();
}

std::string ZZDDFTLogger::joinedLocked() const {
  std::string out;
  bool first = true;
  lines_.forEach([&](const std::string& line) {
    if (!first) out += "\x01\r\n";
    first = false;
    out += line;
  });
  return out;
}

size_t ZZDDFTLogger::totalLength() const {
  std::lock_guard guard(mutex_);
  return total_;
}

}  // namespace zozod
