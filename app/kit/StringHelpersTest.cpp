#include "kit/StringHelpers.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>

#include "base/test/TaskEnvironment.h"

namespace farview::kit {
namespace {

// Pins the ICU locale and time zone for a test and puts them back afterwards.
class IcuDefaults {
 public:
  IcuDefaults(const char* locale, const char* zone)
      : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
  }
  ~IcuDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::adoptDefault(zone_.release());
  }

 private:
  icu::Locale locale_;
  std::unique_ptr<icu::TimeZone> zone_;
};

TEST(StringHelpersTest, AnEmptyOrAbsentNeedleIsNeverFound) {
  EXPECT_TRUE(containsString("stream relay1", "relay1"));
  EXPECT_FALSE(containsString("stream", "Stream"));
  EXPECT_FALSE(containsString("stream", ""));
  EXPECT_FALSE(containsString("", ""));
  EXPECT_FALSE(containsString("stream", std::nullopt));
  EXPECT_TRUE(containsCharacterSet("a中b", U"中"));
  EXPECT_FALSE(containsCharacterSet("abc", U""));
  EXPECT_TRUE(isEmpty(" \n\t "));
  EXPECT_TRUE(isEmpty(std::nullopt));
  EXPECT_FALSE(isEmpty(" x "));
  EXPECT_EQ(trimHeadAndTrail("\u3000 a b \n"), "a b");
}

TEST(StringHelpersTest, RelativeTimes) {
  base::test::TaskEnvironment env;
  IcuDefaults defaults("en_US", "UTC");
  const double now = base::test::TaskEnvironment::kStartWallTime;
  auto ago = [&](double seconds) {
    return formatterTimeString(std::to_string(static_cast<long long>(now - seconds)));
  };
  const std::pair<double, const char*> rows[] = {
      {30, "刚刚"},           {-3600, "刚刚"},        {300, "5分钟前"},
      {3599, "59分钟前"},     {5 * 3600, "5小时前"},  {24 * 3600, "1天前"},
      {30 * 3600, "昨天"},    {48 * 3600, "2天前"},   {60 * 3600, "前天"},
      {72 * 3600, "3天前"},   {40 * 86400, "1月前"},  {400 * 86400, "2022-11-27 00:00:00"},
  };
  for (auto [seconds, text] : rows) EXPECT_EQ(ago(seconds), text) << seconds;
  // Thirteen digits are milliseconds and read as the same moment.
  EXPECT_EQ(formatterTimeString(std::to_string(static_cast<long long>(now - 300) * 1000)),
            "5分钟前");
  EXPECT_EQ(formatterTimeString("  "), "");
  EXPECT_EQ(formatterTimeString("soon"), "1970-01-01 00:00:00");
}

TEST(StringHelpersTest, NowUsesTheCalendarYearAroundNewYear) {
  base::test::TaskEnvironment env;
  IcuDefaults defaults("en_US", "UTC");
  // 2024-12-30 12:00 UTC lies in the first week of 2025.
  env.fastForwardBy(1735560000.0 - base::test::TaskEnvironment::kStartWallTime);
  EXPECT_EQ(nowTimeString(), "20241230120000");
}

TEST(StringHelpersTest, NumberAndUrlForms) {
  IcuDefaults defaults("en_US", "UTC");
  EXPECT_EQ(thousandSeperatedString("1234567.891"), "1,234,567.891");
  EXPECT_EQ(URLEncodedString("a b/c~d_e.f-g"), "a%20b%2Fc~d_e.f-g");
  EXPECT_EQ(URLEncodedString("中"), "%E4%B8%AD");
}

TEST(StringHelpersTest, Validators) {
  EXPECT_TRUE(validEmail("user.name+tag@example.com"));
  EXPECT_FALSE(validEmail("user@example.travel"));  // top-level names of 2 to 4 letters only
  EXPECT_FALSE(validEmail("  "));
  EXPECT_TRUE(validMobile("13812345678"));
  EXPECT_FALSE(validMobile("13812345678 "));
  EXPECT_FALSE(validMobile("23812345678"));
  for (auto [text, ok] : {std::pair{"abc123", true}, {"123456", false}, {"abcdef", false},
                          {"abc_123", false}, {"ab12", false}}) {
    EXPECT_EQ(validPasswordFromMinLength(text, 6, 16), ok) << text;
  }
  EXPECT_EQ(regString(DYRegOptionDigits | DYRegOptionDot), "^[0-9.]+$");
  EXPECT_EQ(regString(DYRegOptionDot | DYRegOptionLetters), "^[a-zA-Z.]+$");
  EXPECT_TRUE(abideByOption("中文➋", DYRegOptionChinese));
  EXPECT_TRUE(abideByOption("a b", DYRegOptionLetters | DYRegOptionWhitespace));
  EXPECT_FALSE(abideByOption("anything", 0));
  EXPECT_TRUE(matchesRegular("abc", "a.c"));
  EXPECT_FALSE(matchesRegular("abcd", "a.c"));  // anchored at both ends
  EXPECT_FALSE(matchesRegular("abc", "("));     // a broken pattern matches nothing
}

TEST(StringHelpersTest, RemoveEmojiKeepsChineseAsciiAndLineBreaks) {
  EXPECT_EQ(removeEmoji("hi 😀 你好\r\n\xc3\xa9!"), "hi  你好\r\n!");
}

TEST(StringHelpersTest, UuidsAndRanges) {
  std::string uuid = stringWithUUID();
  EXPECT_TRUE(matchesRegular(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
  EXPECT_NE(uuid, stringWithUUID());
  EXPECT_EQ(rangeOfAll("a😀"), (TextRange{0, 3}));
  EXPECT_FALSE(stringNamed("no-such-resource"));
}

}  // namespace
}  // namespace farview::kit
