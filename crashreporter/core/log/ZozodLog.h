// The application's entry to the SDK's logging. Public levels 0-5 map to level values 0, 1, 2, 4,
// 8, 16 (anything above 5 is 16). Every logging call marks the application's logging as used,
// which makes the in-memory log available to crash reports, whether or not its message passes.
#pragma once

#include <cstdint>
#include <string>

namespace zozod {

class ZozodLog {
 public:
  static void initLogger(uint64_t level, bool consolePrint);
  // Level 4 (info), formatted.
  static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The text as it is, not formatted.
  static void level(uint64_t level, const std::string& logs);
  static void level(uint64_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void level(uint64_t level, const std::string& tag, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static uint64_t convert(uint64_t level);
};

}  // namespace zozod
