#include "base/Strings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
const std::string kEAcute = "e\xCC\x81";                                     // e + combining acute
const std::string kCjk = "\xE4\xB8\xAD\xE6\x96\x87";                         // two CJK ideographs

TEST(StringsTest, Utf16LengthCountsCodeUnits) {
  struct Case {
    std::string text;
    size_t units;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {kCjk, 2},
      {kEmoji, 2},
      {kEAcute, 2},
      {kFamily, 5},
      {"a" + kEmoji + kCjk, 5},
      {"\xFF\xFE", 2},  // each ill-formed byte counts as one replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(StringsTest, Utf16RoundTripReplacesLoneSurrogates) {
  std::string text = "a" + kEmoji + kCjk + kEAcute;
  EXPECT_EQ(toUtf16(text).size(), utf16Length(text));
  EXPECT_EQ(fromUtf16(toUtf16(text)), text);
  EXPECT_EQ(fromUtf16(u"x\xD83Dy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(fromUtf16(u"\xDE00"), "\xEF\xBF\xBD");
}

TEST(StringsTest, Utf16SubstringNeverSplitsASurrogatePair) {
  std::string text = "a" + kEmoji + "b";  // units: a=0, emoji=1..2, b=3
  struct Case {
    size_t location, length;
    std::string expected;
  } cases[] = {
      {0, 1, "a"},          {1, 2, kEmoji},
      {0, 2, "a"},           // end inside the pair moves back
      {2, 2, kEmoji + "b"},  // start inside the pair moves back
      {3, 10, "b"},          // clamped at the end
      {10, 1, ""},          {0, std::numeric_limits<size_t>::max(), text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16Substring(text, c.location, c.length), c.expected)
        << c.location << "+" << c.length;
  }
}

TEST(StringsTest, TruncationKeepsWholeGraphemeClusters) {
  struct Case {
    std::string text;
    size_t maxUnits;
    std::string expected;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      {"ab" + kEmoji, 3, "ab"},  // would cut the pair in half
      {"ab" + kEmoji, 4, "ab" + kEmoji},
      {"x" + kEAcute + "y", 2, "x"},  // would separate the accent from its letter
      {"x" + kEAcute + "y", 3, "x" + kEAcute},
      {kFamily + "z", 4, ""},  // a joined emoji sequence is one cluster
      {kFamily + "z", 5, kFamily},
      {kCjk + kCjk, 3, kCjk + "\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    std::string result = truncateUtf16(c.text, c.maxUnits);
    EXPECT_EQ(result, c.expected) << c.text << " @" << c.maxUnits;
    EXPECT_TRUE(isValidUtf8(result));
  }
}

TEST(StringsTest, TrimRemovesUnicodeWhitespaceAndLineBreaksAtBothEnds) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n\v\fabc \t\r\n\v\f", "abc"},
      {"\xE3\x80\x80id\xE3\x80\x80", "id"},  // U+3000 ideographic space
      {"\xC2\xA0id\xC2\xA0", "id"},          // U+00A0 no-break space
      {"\xE2\x80\xA8id\xE2\x80\xA9", "id"},  // U+2028 / U+2029
      {"\xC2\x85id\xE2\x80\x83", "id"},      // U+0085 next line, U+2003 em space
      {"a b\xE3\x80\x80"
       "c",
       "a b\xE3\x80\x80"
       "c"},                                 // inner white space stays
      {"\xE2\x80\x8Bid", "\xE2\x80\x8Bid"},  // U+200B zero-width space is not white space
      {" \xFF ", "\xFF"},                    // ill-formed bytes are kept, never read past
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.expected) << c.text;
}

TEST(StringsTest, IsValidUtf8) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain " + kEmoji + kCjk));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong '/'
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // encoded surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(isValidUtf8("ab\xE4\xB8"));        // truncated sequence
}

TEST(StringsTest, LogExcerptIsBoundedAndOneLine) {
  EXPECT_EQ(logExcerpt("https://example.com/"), "https://example.com/");
  const std::string huge = "https://example.com/?q=" + std::string(200000, 'a');
  const std::string cut = logExcerpt(huge);
  EXPECT_LT(cut.size(), 240u);
  EXPECT_TRUE(cut.starts_with("https://example.com/?q=aaa")) << cut;
  EXPECT_TRUE(cut.ends_with("... (200023 bytes)")) << cut;
  EXPECT_EQ(logExcerpt("a\nb\r\x1b[2J"), "a\\x0ab\\x0d\\x1b[2J");
  // Never half a character: four-byte emoji cut at a limit that falls inside one.
  std::string emoji;
  for (int i = 0; i < 10; ++i) emoji += "\xF0\x9F\x8E\xAE";
  const std::string excerpt = logExcerpt(emoji, 6);
  EXPECT_EQ(excerpt, "\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE... (40 bytes)");
  EXPECT_TRUE(isValidUtf8(excerpt));
}

TEST(StringsTest, LeadingIntegerParsing) {
  struct Case {
    std::string text;
    int64_t integer;
    int32_t int32;
  } cases[] = {
      {"42", 42, 42},
      {"  -12abc", -12, -12},
      {"+7", 7, 7},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"1e3", 1, 1},
      {"3.9", 3, 3},
      {"\xE3\x80\x80\n 5", 5, 5},
      {"- 5", 0, 0},
      {"9223372036854775807", INT64_MAX, INT32_MAX},
      {"9223372036854775808", INT64_MAX, INT32_MAX},
      {"-9223372036854775808", INT64_MIN, INT32_MIN},
      {"-99999999999999999999999", INT64_MIN, INT32_MIN},
      {"2147483648", 2147483648LL, INT32_MAX},
      {"-2147483648", -2147483648LL, INT32_MIN},
      {"-2147483649", -2147483649LL, INT32_MIN},
      {"000000000000000000000000012", 12, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integerValue(c.text), c.integer) << c.text;
    EXPECT_EQ(intValue(c.text), c.int32) << c.text;
  }
}

TEST(StringsTest, LeadingDoubleParsing) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1e3", 1000}, {"  -1.5e-2x", -0.015},
      {"+.5", 0.5},  {"7.", 7},
      {"1e", 1},     {"1e+", 1},
      {"abc", 0},    {".", 0},
      {"0x10", 0},   {"inf", 0},
      {"2,5", 2},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(doubleValue(c.text), c.value) << c.text;
  EXPECT_EQ(doubleValue("1e999"), HUGE_VAL);
  EXPECT_EQ(doubleValue("-1e999"), -HUGE_VAL);
}

TEST(StringsTest, BoolValue) {
  for (const char* yes : {"YES", "yes", "true", "T", "1", " 007", "-1", "+9"}) {
    EXPECT_TRUE(boolValue(yes)) << yes;
  }
  for (const char* no : {"", "NO", "false", "0", "000", "x", " "})
    EXPECT_FALSE(boolValue(no)) << no;
}

TEST(StringsTest, CaseMappingIsFullUnicode) {
  EXPECT_EQ(toLower("AbC \xC3\x84\xC3\x96"), "abc \xC3\xA4\xC3\xB6");
  EXPECT_EQ(toUpper("stra\xC3\x9F"
                    "e"),
            "STRASSE");
  EXPECT_EQ(toUpper(kCjk), kCjk);
  EXPECT_EQ(toLower(""), "");
  // Turkish dotted capital I lower-cases to i + combining dot, which grows the text.
  EXPECT_EQ(toLower("\xC4\xB0\xC4\xB0\xC4\xB0"), "i\xCC\x87i\xCC\x87i\xCC\x87");
}

TEST(StringsTest, PercentEncodingOfTheQuerySet) {
  EXPECT_EQ(addingPercentEncodingForURLQuery("a=1&b=x y/?#%"), "a=1&b=x%20y/?%23%25");
  EXPECT_EQ(addingPercentEncodingForURLQuery("a=1&b", "&="), "a%3D1%26b");
  EXPECT_EQ(addingPercentEncodingForURLQuery(kCjk), "%E4%B8%AD%E6%96%87");
  EXPECT_EQ(removingPercentEncoding(addingPercentEncodingForURLQuery(kCjk)), std::string(kCjk));
  EXPECT_EQ(removingPercentEncoding("%41%2b%e4%B8%AD"), "A+\xE4\xB8\xAD");
  for (const char* bad : {"%", "%4", "%4G", "x%"}) EXPECT_FALSE(removingPercentEncoding(bad)) << bad;
}

}  // namespace
}  // namespace base
