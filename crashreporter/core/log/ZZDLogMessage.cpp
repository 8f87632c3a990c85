#include "core/log/ZZDLogMessage.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "base/Clock.h"

namespace zozod {

std::string_view logLevelName(uint64_t level) {
  switch (level) {
    case kZZDLogLevelError:
    case kZZDLogLevelInternal:
      return "E";
    case kZZDLogLevelWarning:
      return "W";
    case kZZDLogLevelInfo:
      return "I";
    case kZZDLogLevelDebug:
      return "D";
    case kZZDLogLevelVerbose:
      return "V";
    default:
      return "U";
  }
}

std::string_view logLevelFullName(uint64_t level) {
  switch (level) {
    case kZZDLogLevelError:
      return "Error";
    case kZZDLogLevelWarning:
      return "Warning";
    case kZZDLogLevelInfo:
      return "Info";
    case kZZDLogLevelDebug:
      return "Debug";
    case kZZDLogLevelVerbose:
      return "Verbose";
    default:
      return "Unknown";
  }
}

ZZDLogTimestamp ZZDLogTimestamp::fromWallTime(double seconds) {
  double whole = std::floor(seconds);
  auto time = static_cast<time_t>(whole);
  struct tm local {};
  localtime_r(&time, &local);
  ZZDLogTimestamp t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  auto micro = static_cast<long>((seconds - whole) * 1e6);
  t.millisecond = std::min(micro / 1000, 999L);
  return t;
}

namespace {

std::optional<std::string> text(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

std::optional<std::string> fileNameOf(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string name = *path;
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

std::optional<std::string> currentThreadName() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace

ZZDLogMessage::ZZDLogMessage(std::string message, uint64_t level, const char* file,
                             const char* function, uint64_t line, std::optional<std::string> tag)
    : message_(std::move(message)),
      level_(level),
      file_(text(file)),
      fileName_(fileNameOf(file_)),
      function_(text(function)),
      line_(line),
      tag_(std::move(tag)),
      processId_(std::to_string(getpid())),
      threadId_(std::to_string(static_cast<unsigned long long>(syscall(SYS_gettid)))),
      threadName_(currentThreadName()),
      timestamp_(ZZDLogTimestamp::fromWallTime(base::Clock::wallTime())) {}

std::string ZZDLogMessage::logTag() const {
  if (tag_) return *tag_;
  if (fileName_) return *fileName_;
  return "ZZDLog";
}

}  // namespace zozod
