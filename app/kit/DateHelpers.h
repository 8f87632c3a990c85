// Dates: calendar components and arithmetic in the current calendar (the ICU default locale's,
// in the default time zone), formatting and parsing with date patterns, ISO 8601 text, Unix
// timestamps and clock-style durations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Value.h"

namespace farview::kit {

class Date {
 public:
  explicit Date(double secondsSince1970 = 0) : seconds_(secondsSince1970) {}
  static Date now();  // base::Clock's wall time
  double secondsSince1970() const { return seconds_; }

  // Components in the current calendar.
  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int64_t nanosecond() const;
  int weekday() const;
  int weekdayOrdinal() const;
  int weekOfMonth() const;
  int weekOfYear() const;
  int yearForWeekOfYear() const;
  int quarter() const;

  bool isLeapMonth() const;
  bool isLeapYear() const;  // the Gregorian rule on year()
  bool isToday() const;
  bool isYesterday() const;

  // Years, months and weeks follow the calendar; days and smaller are plain seconds.
  Date dateByAddingYears(int n) const;
  Date dateByAddingMonths(int n) const;
  Date dateByAddingWeeks(int n) const;
  Date dateByAddingDays(int64_t n) const { return Date(seconds_ + n * 86400.0); }
  Date dateByAddingHours(int64_t n) const { return Date(seconds_ + n * 3600.0); }
  Date dateByAddingMinutes(int64_t n) const { return Date(seconds_ + n * 60.0); }
  Date dateByAddingSeconds(int64_t n) const { return Date(seconds_ + static_cast<double>(n)); }

  // Time zone (an ICU zone id) and locale apply only when given.
  std::string stringWithFormat(std::string_view pattern,
                               std::optional<std::string_view> timeZone = std::nullopt,
                               std::optional<std::string_view> locale = std::nullopt) const;
  std::string stringWithISOFormat() const;  // "yyyy-MM-dd'T'HH:mm:ssZ", en_US_POSIX
  static std::optional<Date> dateWithString(std::string_view text, std::string_view pattern,
                                            std::optional<std::string_view> timeZone = std::nullopt,
                                            std::optional<std::string_view> locale = std::nullopt);
  static std::optional<Date> dateWithISOFormatString(std::string_view text);

  // Seconds and milliseconds since 1970, rounded half away from zero.
  int64_t timestamp() const;
  int64_t millTimestamp() const;
  static int64_t timeStampFromString(std::string_view text, std::string_view pattern);
  // The value's number (a number or numeric text) as seconds since 1970, formatted.
  static std::string stringFromTimestamp(const base::Value& timestamp, std::string_view pattern);
  // "HH:MM:SS" with the hours unbounded: 3725 → "01:02:05", 360000 → "100:00:00".
  static std::string seperatedStringFromTimestamp(int64_t seconds);

  bool operator==(const Date&) const = default;

 private:
  int field(int calendarField) const;
  Date adding(int calendarField, int n) const;

  double seconds_;
};

}  // namespace farview::kit
