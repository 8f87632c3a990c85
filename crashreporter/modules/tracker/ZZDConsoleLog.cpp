/*
 * Holds the newest console lines in one process-wide ring and turns them into attachment text.
 * startRecording() sets the sender and then installs the tap, through which written lines reach
 * record(). The ring's mutex guards the messages, the id counter and the sender; readers copy the
 * messages out under it and format the copy without holding it.
 */
#include "modules/tracker/ZZDConsoleLog.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include "base/Clock.h"
#include "base/Strings.h"
#include "core/env/ZZDBundle.h"
#include "core/manager/ZZDConstants.h"

namespace zozod {
namespace {

struct Ring {
  std::mutex mutex;
  std::deque<ZZDConsoleLog> messages;
  int64_t nextId = 1;
  std::string sender;
};

Ring& ring() {
  static auto* kept = new Ring();  // lines may be written while the process exits
  return *kept;
}

void tap(std::string_view line) { ZZDConsoleLog::record(line); }

}  // namespace

void ZZDConsoleLog::startRecording() {
  {
    auto& r = ring();
    std::lock_guard lock(r.mutex);
    if (r.sender.empty()) r.sender = ZZDBundle::currentBundle()->processName();
  }
  // Installed last and outside the lock: tapped lines then find the sender set, and record() takes
  // the same mutex.
  ZZDConstants::setConsoleTap(tap);
}

void ZZDConsoleLog::record(std::string_view line) {
  ZZDConsoleLog message;
  // The time is read before the lock, so with several threads the ids, not the dates, give the
  // order of the ring.
  message.date = base::Clock::wallTime();
  message.messageText = std::string(line);
  message.PID = std::to_string(::getpid());
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  message.sender = r.sender;
  message.messageID = r.nextId++;
  r.messages.push_back(std::move(message));
  while (r.messages.size() > kMaxMessages) r.messages.pop_front();
}

std::vector<ZZDConsoleLog> ZZDConsoleLog::recentMessages() {
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  return {r.messages.begin(), r.messages.end()};
}

void ZZDConsoleLog::clearForTesting() {
  auto& r = ring();
  std::lock_guard lock(r.mutex);
  r.messages.clear();
}

std::string ZZDConsoleLog::logs() { return render(recentMessages()); }

std::string ZZDConsoleLog::line() const {
  double whole = 0;
  const double fraction = std::modf(date, &whole);
  const auto seconds = static_cast<time_t>(whole);
  // A date before 1970 has a negative fraction, which becomes 0 here.
  const long millis = std::clamp(static_cast<long>(fraction * 1000), 0L, 999L);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return std::string(stamp) + " " + sender + "[" + PID + "]: " + messageText;
}

std::string ZZDConsoleLog::render(const std::vector<ZZDConsoleLog>& messages) {
  const size_t first = messages.size() > kMaxMessages ? messages.size() - kMaxMessages : 0;
  std::vector<std::string> lines;
  size_t total = 0;
  for (size_t i = messages.size(); i > first; --i) {
    std::string text = messages[i - 1].line();
    const size_t length = base::utf16Length(text);
    // Stops at the first line that does not fit, so the result is an unbroken run up to the
    // newest; a newest line over the limit gives "".
    if (total + length > kMaxCharacters) break;
    total += length;
    lines.push_back(std::move(text));
  }
  std::reverse(lines.begin(), lines.end());
  std::string out;
  for (const auto& text : lines) {
    if (!out.empty()) out += "\r\n";
    out += text;
  }
  return out;
}

}  // namespace zozod
