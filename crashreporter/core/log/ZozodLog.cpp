#include "core/log/ZozodLog.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

#include "core/log/ZZDLogger.h"

namespace zozod {

namespace {

std::string format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  return text;
}

void send(uint64_t level, std::string text, std::optional<std::string> tag) {
  ZZDLogger::log(std::move(text), level, nullptr, nullptr, 0, std::move(tag));
}

}  // namespace

uint64_t ZozodLog::convert(uint64_t level) {
  switch (level) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return 16;
  }
}

void ZozodLog::initLogger(uint64_t level, bool consolePrint) {
  ZZDLogger::initLogger(convert(level), consolePrint);
}

void ZozodLog::log(const char* fmt, ...) {
  ZZDLogger::setUserLogActivied(true);
  if (!fmt) return;
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  send(kZZDLogLevelInfo, std::move(text), std::nullopt);
}

void ZozodLog::level(uint64_t level, const std::string& logs) {
  ZZDLogger::setUserLogActivied(true);
  send(convert(level), logs, std::nullopt);
}

void ZozodLog::level(uint64_t level, const char* fmt, ...) {
  ZZDLogger::setUserLogActivied(true);
  if (!fmt) return;
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  send(convert(level), std::move(text), std::nullopt);
}

void ZozodLog::level(uint64_t level, const std::string& tag, const char* fmt, ...) {
  ZZDLogger::setUserLogActivied(true);
  if (!fmt) return;
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  send(convert(level), std::move(text), tag);
}

}  // namespace zozod
