#include "base/Value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ValueTest, GettersFallBackOnMissingOrMistypedMembers) {
  Value object = {{"s", "text"}, {"i", 7},          {"d", 2.75},    {"b", true},
                  {"a", {1, 2}}, {"o", {{"k", 1}}}, {"n", nullptr}, {"sNum", "12"}};

  EXPECT_EQ(getString(object, "s"), "text");
  EXPECT_EQ(getString(object, "i", "dflt"), "dflt");
  EXPECT_EQ(getString(object, "missing", "dflt"), "dflt");
  EXPECT_EQ(getString(object, "n", "dflt"), "dflt");

  EXPECT_EQ(getInteger(object, "i"), 7);
  EXPECT_EQ(getInteger(object, "d"), 2);
  EXPECT_EQ(getInteger(object, "sNum", -1), -1);  // strings are not numbers here
  EXPECT_EQ(getInteger(object, "b", -1), -1);

  EXPECT_DOUBLE_EQ(getDouble(object, "d"), 2.75);
  EXPECT_DOUBLE_EQ(getDouble(object, "i"), 7);
  EXPECT_DOUBLE_EQ(getDouble(object, "s", 0.5), 0.5);
  EXPECT_DOUBLE_EQ(getDouble(object, "b", 0.5), 0.5);

  EXPECT_TRUE(getBool(object, "b"));
  EXPECT_TRUE(getBool(object, "i"));
  EXPECT_TRUE(getBool(object, "d"));
  EXPECT_TRUE(getBool(object, "s", true));
  EXPECT_FALSE(getBool(object, "s", false));

  EXPECT_EQ(getArray(object, "a"), Value({1, 2}));
  EXPECT_EQ(getArray(object, "o"), Value::array());
  EXPECT_EQ(getObject(object, "o"), Value({{"k", 1}}));
  EXPECT_EQ(getObject(object, "a"), Value::object());
}

TEST(ValueTest, NonObjectsHaveNoMembers) {
  for (const Value& notObject : {Value(), Value(3), Value("x"), Value::array({1})}) {
    EXPECT_TRUE(member(notObject, "k").is_null());
    EXPECT_EQ(getInteger(notObject, "k", 9), 9);
    EXPECT_EQ(getString(notObject, "k", "d"), "d");
  }
}

TEST(ValueTest, IntegerConversionTruncatesAndSaturates) {
  struct Case {
    Value value;
    int64_t expected;
  } cases[] = {
      {Value(-2.9), -2},
      {Value(0.999), 0},
      {Value(1e30), std::numeric_limits<int64_t>::max()},
      {Value(-1e30), std::numeric_limits<int64_t>::min()},
      {Value(9223372036854775808.0), std::numeric_limits<int64_t>::max()},
      {Value(std::numeric_limits<uint64_t>::max()), std::numeric_limits<int64_t>::max()},
      {Value(std::numeric_limits<double>::quiet_NaN()), 42},
      {Value(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(asInteger(c.value, 42), c.expected) << c.value.dump();
}

TEST(ValueTest, ParseJsonNeverThrows) {
  EXPECT_EQ(parseJson(R"({"a":[1,2.5,"x",null,true]})"),
            Value({{"a", {1, 2.5, "x", nullptr, true}}}));
  EXPECT_EQ(parseJson("  42 "), Value(42));
  for (std::string bad :
       {"", "{", "{\"a\":}", "[1,]", "nul", "{} trailing", "\"\xFF\"", "'single'"}) {
    EXPECT_EQ(parseJson(bad), std::nullopt) << bad;
  }
  std::string deep(100000, '[');
  EXPECT_EQ(parseJson(deep + std::string(100000, ']')), std::nullopt);
  std::string fine(100, '[');
  EXPECT_TRUE(parseJson(fine + std::string(100, ']')).has_value());
}

// The parser stops at a NUL; the text as a whole is what must be JSON.
TEST(ValueTest, ParseJsonTakesTheWholeLength) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"action":4001})"s, true},
      {"{\"action\":4001}\0{\"action\":1001}"s, false},
      {"{\"action\":4001}\0"s, false},
      {"\0"s, false},
      {"\"a\0b\""s, false},
      {"  \0  "s, false},
      {R"({"action":4001} x)"s, false},
      {R"({"action":4001}{})"s, false},
      {R"("a\u0000b")"s, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseJson(c.text).has_value(), c.valid) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(parseJson(R"("a\u0000b")"), Value("a\0b"s));
}

TEST(ValueTest, ToJsonStringIsCompactAndSurvivesBadUtf8) {
  EXPECT_EQ(toJsonString(Value({{"a", 1}, {"b", "c"}})), R"({"a":1,"b":"c"})");
  EXPECT_EQ(toJsonString(Value("x\xFFy")), "\"x\xEF\xBF\xBDy\"");
}

}  // namespace
}  // namespace base
