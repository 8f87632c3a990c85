/*
 * Pins ICU's default locale and time zone, then checks how Date formats, parses, adds and compares
 * around moments whose answers are known. The tests share one fixture that sets en_US and UTC
 * before the body and puts the process's own defaults back afterwards. A test about another zone
 * or calendar pins again inside its body. Since a Date holds just seconds, an existing object then
 * reads differently without being changed.
 */
#include "kit/DateHelpers.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

#include "base/test/TaskEnvironment.h"

namespace farview::kit {
namespace {

// ICU's defaults are process-wide, so a test that left its own behind would alter later ones. The
// originals are captured when the fixture is constructed, which comes before SetUp pins anything.
class DateHelpersTest : public ::testing::Test {
 protected:
  // May be called again in the middle of a test; the last call wins. ICU reads an unknown zone id
  // as GMT instead of failing, so spell ids exactly.
  void pin(const char* locale, const char* zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    // adoptDefault takes ownership of the new zone, so nothing here deletes it.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
  }
  void SetUp() override { pin("en_US", "UTC"); }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(savedLocale_, status);
    // ICU becomes the owner here, so the pointer is released, not lent; otherwise the zone would
    // be deleted twice.
    icu::TimeZone::adoptDefault(savedZone_.release());
  }

  base::test::TaskEnvironment env_;

 private:
  icu::Locale savedLocale_ = icu::Locale::getDefault();
  std::unique_ptr<icu::TimeZone> savedZone_{icu::TimeZone::createDefault()};
};

TEST_F(DateHelpersTest, IsoTextOfTheEpochAndBack) {
  EXPECT_EQ(Date(0).stringWithISOFormat(), "1970-01-01T00:00:00+0000");
  // 13:00 at four hours behind UTC is 17:00 UTC: 1710028800 for that midnight plus 61200.
  EXPECT_EQ(Date::dateWithISOFormatString("2024-03-10T13:00:00-0400"), Date(1710090000));
  EXPECT_FALSE(Date::dateWithISOFormatString("yesterday"));
}

TEST_F(DateHelpersTest, CalendarArithmeticFollowsTheZone) {
  pin("en_US", "America/New_York");
  auto noon = Date::dateWithString("2024-03-09 12:00", "yyyy-MM-dd HH:mm");
  ASSERT_TRUE(noon);
  // A day is 86400 s, so across the clock change it lands an hour later on the wall.
  EXPECT_EQ(noon->dateByAddingDays(1).stringWithFormat("MM-dd HH:mm"), "03-10 13:00");
  // February 2024 has no 31st, so the month step stops at the 29th; the year step finds a 31
  // January and keeps the day.
  auto january = Date::dateWithString("2024-01-31", "yyyy-MM-dd");
  EXPECT_EQ(january->dateByAddingMonths(1).stringWithFormat("MM-dd"), "02-29");
  EXPECT_EQ(january->dateByAddingYears(1).stringWithFormat("yyyy-MM-dd"), "2025-01-31");
  EXPECT_EQ(january->dateByAddingWeeks(1).stringWithFormat("MM-dd"), "02-07");
  // New York is still five hours behind UTC on 9 March. The zone argument counts for this call and
  // leaves the pinned default alone.
  EXPECT_EQ(noon->stringWithFormat("HH:mm", "UTC"), "17:00");
  EXPECT_EQ(noon->year(), 2024);
  EXPECT_EQ(noon->month(), 3);
  EXPECT_EQ(noon->day(), 9);
  EXPECT_EQ(noon->hour(), 12);
  EXPECT_EQ(noon->weekday(), 7);  // Saturday
  EXPECT_EQ(noon->quarter(), 1);
}

TEST_F(DateHelpersTest, LeapYearsAndLeapMonths) {
  // 2000 divides by 400, 1900 by 100 but not 400, 2024 by 4 alone, so each branch of the Gregorian
  // rule is met.
  for (auto [year, leap] : {std::pair{2000, true}, {2024, true}, {1900, false}, {2023, false}}) {
    EXPECT_EQ(Date::dateWithString(std::to_string(year) + "-06-01", "yyyy-MM-dd")->isLeapYear(),
              leap)
        << year;
  }
  // Parsed while the Gregorian default is still pinned. The second pin changes the calendar that
  // reads the same seconds.
  auto april = Date::dateWithString("2023-04-01", "yyyy-MM-dd");
  EXPECT_FALSE(april->isLeapMonth());
  pin("zh@calendar=chinese", "Asia/Shanghai");
  EXPECT_TRUE(april->isLeapMonth());  // the leap second month of the Chinese year 4720
}

TEST_F(DateHelpersTest, TodayAndYesterday) {
  const Date now = Date::now();  // 2024-01-01 00:00 UTC in the test environment
  // The clock now stands at noon: one second earlier is still today, while 25 hours earlier is
  // 11:00 on 31 December.
  env_.fastForwardBy(12 * 3600);
  EXPECT_TRUE(Date::now().dateByAddingSeconds(-1).isToday());
  EXPECT_FALSE(Date::now().dateByAddingHours(-25).isToday());
  EXPECT_FALSE(now.dateByAddingMinutes(-1).isToday());  // 23 hours ago, the day before
  EXPECT_TRUE(now.dateByAddingMinutes(-1).isYesterday());
}

TEST_F(DateHelpersTest, TimestampsAndClockText) {
  // Halves go away from zero on both sides: rounding up would turn -0.5 into 0, not -1.
  EXPECT_EQ(Date(10.5).timestamp(), 11);
  EXPECT_EQ(Date(-0.5).timestamp(), -1);
  EXPECT_EQ(Date(1.2345).millTimestamp(), 1235);
  EXPECT_EQ(Date::timeStampFromString("1970-01-02", "yyyy-MM-dd"), 86400);
  // A failed parse gives 0, which a caller cannot tell from the epoch itself.
  EXPECT_EQ(Date::timeStampFromString("not a date", "yyyy-MM-dd"), 0);
  EXPECT_EQ(Date::stringFromTimestamp("86400.0", "yyyy-MM-dd"), "1970-01-02");
  EXPECT_EQ(Date::stringFromTimestamp(base::Value(0), "yyyy"), "1970");
  // Two hour digits are a minimum width: 36000 fills them and 360000 needs a third.
  for (auto [seconds, text] : {std::pair<int64_t, const char*>{0, "00:00:00"},
                               {3725, "01:02:05"},
                               {36000, "10:00:00"},
                               {360000, "100:00:00"}}) {
    EXPECT_EQ(Date::seperatedStringFromTimestamp(seconds), text);
  }
}

// Dates that do not exist, fields out of range and text after the date are refused, not moved
// into range or ignored.
TEST_F(DateHelpersTest, ParsingIsStrictAndTakesTheWholeText) {
  // Each row goes through both parsers, since one reports failure as an empty optional and the
  // other as 0.
  const struct {
    const char* text;
    const char* pattern;
  } refused[] = {
      {"2024-02-30", "yyyy-MM-dd"},        {"2023-02-29", "yyyy-MM-dd"},
      {"2024-13-45", "yyyy-MM-dd"},        {"2024-00-10", "yyyy-MM-dd"},
      {"2024-04-31", "yyyy-MM-dd"},        {"2024-01-01 25:00", "yyyy-MM-dd HH:mm"},
      {"2024-01-01 10:60", "yyyy-MM-dd HH:mm"},
      {"2024-01-01trailing", "yyyy-MM-dd"}, {"2024-01-01 ", "yyyy-MM-dd"},
      {"", "yyyy-MM-dd"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(Date::dateWithString(r.text, r.pattern)) << r.text;
    EXPECT_EQ(Date::timeStampFromString(r.text, r.pattern), 0) << r.text;
  }
  EXPECT_FALSE(Date::dateWithISOFormatString("2024-02-30T00:00:00+0000"));
  EXPECT_FALSE(Date::dateWithISOFormatString("1970-01-01T00:00:00+0000 and more"));

  // Real dates still read, the leap day included.
  EXPECT_EQ(Date::timeStampFromString("2024-02-29", "yyyy-MM-dd"), 1709164800);
  EXPECT_EQ(Date::timeStampFromString("2024-12-31 23:59", "yyyy-MM-dd HH:mm"), 1735689540);
  // Midnight in Shanghai comes eight hours before midnight UTC: 1709164800 - 28800.
  EXPECT_EQ(Date::dateWithString("2024-02-29", "yyyy-MM-dd", "Asia/Shanghai"), Date(1709136000));
}

// A zone name nobody knows is no zone at all: the default zone applies, not GMT.
TEST_F(DateHelpersTest, UnknownZoneNamesMeanTheDefaultZone) {
  // Tokyo is nine hours ahead, so falling back to the default shows 09:00 where falling back to
  // GMT would show 00:00.
  pin("en_US", "Asia/Tokyo");
  const Date epoch(0);
  EXPECT_EQ(epoch.stringWithFormat("HH:mm", "Mars/Base"), "09:00");
  EXPECT_EQ(epoch.stringWithFormat("HH:mm", ""), "09:00");
  EXPECT_EQ(epoch.stringWithFormat("HH:mm", "America/New_York"), "19:00");
  EXPECT_EQ(epoch.stringWithFormat("HH:mm", "GMT"), "00:00");
  EXPECT_EQ(Date::dateWithString("1970-01-01 09:00", "yyyy-MM-dd HH:mm", "Mars/Base"), epoch);
}

}  // namespace
}  // namespace farview::kit
