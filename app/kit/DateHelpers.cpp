/*
 * Wraps a moment, held as seconds since 1970 in a double, with calendar fields, calendar
 * arithmetic and text conversion through ICU. ICU counts in milliseconds, so values are multiplied
 * by 1000 on the way in and divided on the way out. Field reads and additions build a fresh
 * calendar for the call, and custom patterns a fresh formatter, so neither needs a lock. The two
 * ISO formatters are shared and must be used under their own locks. ICU failures do not throw:
 * they end as 0, an empty string, nullopt or the unchanged date, depending on the method.
 */
#include "kit/DateHelpers.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/Clock.h"
#include "base/Strings.h"
#include "kit/IcuText.h"

namespace farview::kit {
namespace {

// Uses ICU's default time zone and locale, so the fields read from it are local ones. Gives null
// on failure, which callers must check.
std::unique_ptr<icu::Calendar> calendarAt(double seconds) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status)) return nullptr;
  calendar->setTime(seconds * 1000.0, status);
  return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

// Null means that ICU rejected the pattern or locale data; format and parse both accept that null.
// Without a time zone or locale, ICU's defaults apply.
std::unique_ptr<icu::SimpleDateFormat> formatter(std::string_view pattern,
                                                 std::optional<std::string_view> timeZone,
                                                 std::optional<std::string_view> locale) {
  UErrorCode status = U_ZERO_ERROR;
  // The copy supplies the terminating NUL that a string_view need not have.
  icu::Locale chosen = locale ? icu::Locale(std::string(*locale).c_str()) : icu::Locale::getDefault();
  auto format = std::make_unique<icu::SimpleDateFormat>(unicodeFromUtf8(pattern), chosen, status);
  if (U_FAILURE(status)) return nullptr;
  if (timeZone) {
    // ICU answers a name it does not know with a zone that reads as GMT; such a name counts as
    // no name, so the default zone applies.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicodeFromUtf8(*timeZone)));
    icu::UnicodeString id;
    if (zone->getID(id) != UNICODE_STRING_SIMPLE(UCAL_UNKNOWN_ZONE_ID)) {
      // The formatter takes ownership here, hence release(). On the other path the unique_ptr
      // frees the zone.
      format->adoptTimeZone(zone.release());
    }
  }
  // Impossible dates ("2024-02-30") and out-of-range fields are not moved into range.
  format->setLenient(false);
  return format;
}

// One ISO formatter for writing and one for reading, made once. ICU formatters are not safe for
// concurrent use, so each is used under its own lock.
struct IsoFormatter {
  std::mutex lock;
  std::unique_ptr<icu::SimpleDateFormat> format;
};

// The first call for either direction makes both formatters, and call_once holds back other
// threads until they exist. The caller must take the returned lock before touching the format.
IsoFormatter& isoFormatter(bool forParsing) {
  static IsoFormatter writer, reader;
  static std::once_flag once;
  std::call_once(once, [] {
    // The fixed POSIX locale keeps digits and layout independent of the user's settings. The
    // quoted T is literal, and Z stands for an offset such as +0800.
    writer.format = formatter("yyyy-MM-dd'T'HH:mm:ssZ", std::nullopt, "en_US_POSIX");
    reader.format = formatter("yyyy-MM-dd'T'HH:mm:ssZ", std::nullopt, "en_US_POSIX");
  });
  return forParsing ? reader : writer;
}

std::string format(icu::DateFormat* format, double seconds) {
  if (!format) return {};
  icu::UnicodeString out;
  format->format(seconds * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

// Both the index and the length count UTF-16 units, so they can be compared directly. With
// "yyyy-MM-dd", "2024-01-01x" stops at index 10 of 11 and is refused; empty text stays at index 0
// and is refused too.
std::optional<Date> parse(icu::DateFormat* format, std::string_view text) {
  if (!format) return std::nullopt;
  icu::UnicodeString input = unicodeFromUtf8(text);
  icu::ParsePosition position(0);
  UDate parsed = format->parse(input, position);
  // The whole text must be the date: nothing may follow it.
  if (position.getErrorIndex() >= 0 || position.getIndex() == 0 ||
      position.getIndex() != input.length()) {
    return std::nullopt;
  }
  return Date(parsed / 1000.0);
}

int64_t roundHalfAway(double v) { return static_cast<int64_t>(std::round(v)); }

}  // namespace

Date Date::now() { return Date(base::Clock::wallTime()); }

// Each call builds its own calendar, so reading several fields repeats that work. Failure gives 0.
int Date::field(int calendarField) const {
  auto calendar = calendarAt(seconds_);
  if (!calendar) return 0;
  UErrorCode status = U_ZERO_ERROR;
  int value = calendar->get(static_cast<UCalendarDateFields>(calendarField), status);
  return U_SUCCESS(status) ? value : 0;
}

int Date::year() const { return field(UCAL_YEAR); }
// ICU numbers months from 0, so January is 0 and becomes 1.
int Date::month() const { return field(UCAL_MONTH) + 1; }
int Date::day() const { return field(UCAL_DATE); }
int Date::hour() const { return field(UCAL_HOUR_OF_DAY); }
int Date::minute() const { return field(UCAL_MINUTE); }
int Date::second() const { return field(UCAL_SECOND); }
int64_t Date::nanosecond() const {
  // floor, unlike truncation, keeps the fraction positive before 1970: -0.25 gives 0.75 and so
  // 750000000. The remainder turns a fraction that rounds up to a full 1000000000 into 0, which
  // keeps the result below one second.
  double fraction = seconds_ - std::floor(seconds_);
  return static_cast<int64_t>(std::llround(fraction * 1e9)) % 1000000000;
}
// ICU counts from Sunday as 1 to Saturday as 7.
int Date::weekday() const { return field(UCAL_DAY_OF_WEEK); }
int Date::weekdayOrdinal() const { return field(UCAL_DAY_OF_WEEK_IN_MONTH); }
int Date::weekOfMonth() const { return field(UCAL_WEEK_OF_MONTH); }
int Date::weekOfYear() const { return field(UCAL_WEEK_OF_YEAR); }
// The year that owns the week, which can differ from year() around New Year; pair it with
// weekOfYear().
int Date::yearForWeekOfYear() const { return field(UCAL_YEAR_WOY); }
// Integer division groups the months in threes: May gives 4 / 3 + 1 = 2.
int Date::quarter() const { return (month() - 1) / 3 + 1; }

bool Date::isLeapMonth() const { return field(UCAL_IS_LEAP_MONTH) != 0; }

bool Date::isLeapYear() const {
  int y = year();
  // By this rule 2000 and 2024 are leap years and 1900 is not.
  return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

bool Date::isToday() const {
  Date today = now();
  // Both conditions are needed. At 09:00 on 10 May, 20:00 on 9 May is only 13 hours away but has
  // another day number, while 10 April has the same day number but is too far away.
  return std::fabs(seconds_ - today.seconds_) < 86400 && day() == today.day();
}

// A moment from yesterday, moved on by one day, falls on today.
bool Date::isYesterday() const { return dateByAddingDays(1).isToday(); }

// Moves by calendar units, not by a fixed number of seconds. ICU pins a day that the target month
// lacks: 31 January 2024 plus one month is 29 February. If ICU fails, the date comes back
// unchanged.
Date Date::adding(int calendarField, int n) const {
  auto calendar = calendarAt(seconds_);
  if (!calendar) return *this;
  UErrorCode status = U_ZERO_ERROR;
  calendar->add(static_cast<UCalendarDateFields>(calendarField), n, status);
  if (U_FAILURE(status)) return *this;
  UDate moved = calendar->getTime(status);
  return U_SUCCESS(status) ? Date(moved / 1000.0) : *this;
}

Date Date::dateByAddingYears(int n) const { return adding(UCAL_YEAR, n); }
Date Date::dateByAddingMonths(int n) const { return adding(UCAL_MONTH, n); }
Date Date::dateByAddingWeeks(int n) const { return adding(UCAL_WEEK_OF_YEAR, n); }

std::string Date::stringWithFormat(std::string_view pattern,
                                   std::optional<std::string_view> timeZone,
                                   std::optional<std::string_view> locale) const {
  return format(formatter(pattern, timeZone, locale).get(), seconds_);
}

std::string Date::stringWithISOFormat() const {
  auto& iso = isoFormatter(false);
  // Held until the text is built, because formatting changes the shared formatter's internal
  // state.
  std::lock_guard guard(iso.lock);
  return format(iso.format.get(), seconds_);
}

std::optional<Date> Date::dateWithString(std::string_view text, std::string_view pattern,
                                         std::optional<std::string_view> timeZone,
                                         std::optional<std::string_view> locale) {
  auto f = formatter(pattern, timeZone, locale);
  return parse(f.get(), text);
}

std::optional<Date> Date::dateWithISOFormatString(std::string_view text) {
  auto& iso = isoFormatter(true);
  std::lock_guard guard(iso.lock);
  return parse(iso.format.get(), text);
}

int64_t Date::timestamp() const { return roundHalfAway(seconds_); }
// Scaling comes before rounding so that the fraction survives: 1.5 seconds gives 1500 here but 2
// from timestamp().
int64_t Date::millTimestamp() const { return roundHalfAway(seconds_ * 1000.0); }

int64_t Date::timeStampFromString(std::string_view text, std::string_view pattern) {
  auto date = dateWithString(text, pattern);
  // 0 marks unreadable text but is also the true result for the start of 1970; dateWithString
  // tells the two apart.
  return date ? date->timestamp() : 0;
}

std::string Date::stringFromTimestamp(const base::Value& timestamp, std::string_view pattern) {
  // Accepts a number or numeric text. Any other JSON type counts as 0 and is formatted as the
  // start of 1970.
  double seconds = timestamp.is_number()   ? timestamp.get<double>()
                   : timestamp.is_string() ? base::doubleValue(timestamp.get<std::string>())
                                           : 0;
  return Date(seconds).stringWithFormat(pattern);
}

std::string Date::seperatedStringFromTimestamp(int64_t s) {
  // 3661 splits into h = 1, r = 61, m = 1 and c = 1, giving "01:01:01". The padding tests use
  // seconds: 36000 is ten hours and 600 ten minutes. Hours do not wrap at a day, so 90000 gives
  // "25:00:00".
  int64_t h = s / 3600, r = s - 3600 * h, m = r / 60, c = r - 60 * m;
  char text[64];
  std::snprintf(text, sizeof text, "%s%lld:%s%lld:%s%lld", s < 36000 ? "0" : "",
                static_cast<long long>(h), r < 600 ? "0" : "", static_cast<long long>(m),
                c < 10 ? "0" : "", static_cast<long long>(c));
  return text;
}

}  // namespace farview::kit
