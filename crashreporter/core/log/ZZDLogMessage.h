// One log message, with the facts of the thread and moment that made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zozod {

// Levels are single bits but filter as numbers: a level passes when it is not above the threshold.
inline constexpr uint64_t kZZDLogLevelError = 1;
inline constexpr uint64_t kZZDLogLevelWarning = 2;
inline constexpr uint64_t kZZDLogLevelInfo = 4;
inline constexpr uint64_t kZZDLogLevelDebug = 8;
inline constexpr uint64_t kZZDLogLevelVerbose = 16;
// The SDK's own diagnostics: always logged (unless no logger is registered at all).
inline constexpr uint64_t kZZDLogLevelInternal = 32;

// "E", "W", "I", "D", "V"; "E" for the internal level; "U" for anything else.
std::string_view logLevelName(uint64_t level);
// "Error", "Warning", "Info", "Debug", "Verbose"; "Unknown" for everything else.
std::string_view logLevelFullName(uint64_t level);

struct ZZDLogTimestamp {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long millisecond = 0;

  // Local calendar time of a wall-clock time in seconds since 1970.
  static ZZDLogTimestamp fromWallTime(double seconds);
};

class ZZDLogMessage {
 public:
  // Built on the caller's thread, so the process, thread and time are the caller's. A null file,
  // function or tag gives none.
  ZZDLogMessage(std::string message, uint64_t level, const char* file, const char* function,
                uint64_t line, std::optional<std::string> tag);

  const std::string& message() const { return message_; }
  uint64_t level() const { return level_; }
  const std::optional<std::string>& file() const { return file_; }
  // The file's last path component without its extension ("Foo" for "/src/Foo.m").
  const std::optional<std::string>& fileName() const { return fileName_; }
  const std::optional<std::string>& function() const { return function_; }
  uint64_t line() const { return line_; }
  const std::optional<std::string>& tag() const { return tag_; }
  const std::string& processId() const { return processId_; }
  const std::string& threadId() const { return threadId_; }
  const std::optional<std::string>& threadName() const { return threadName_; }
  const ZZDLogTimestamp& timestamp() const { return timestamp_; }

  // The tag, else the file name, else "ZZDLog".
  std::string logTag() const;

  // For tests: the moment and thread are given instead of taken.
  void setTimestamp(const ZZDLogTimestamp& timestamp) { timestamp_ = timestamp; }
  void setProcessId(std::string id) { processId_ = std::move(id); }
  void setThreadId(std::string id) { threadId_ = std::move(id); }

 private:
  std::string message_;
  uint64_t level_;
  std::optional<std::string> file_;
  std::optional<std::string> fileName_;
  std::optional<std::string> function_;
  uint64_t line_;
  std::optional<std::string> tag_;
  std::string processId_;
  std::string threadId_;
  std::optional<std::string> threadName_;
  ZZDLogTimestamp timestamp_;
};

}  // namespace zozod
