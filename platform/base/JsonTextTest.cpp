#include "base/JsonText.h"

#include <gtest/gtest.h>

namespace base {
namespace {

JsonReadError readError(std::string_view text, size_t maxDepth = 32) {
  auto result = readUserJson(text, maxDepth);
  EXPECT_TRUE(std::holds_alternative<JsonReadError>(result)) << text;
  return std::holds_alternative<JsonReadError>(result) ? std::get<JsonReadError>(result)
                                                       : JsonReadError{};
}

TEST(JsonTextTest, ReadsObjectsAndArrays) {
  auto object = readUserJson(R"({"a": [1, 2.5, "中文"], "b": {}})", 32);
  ASSERT_TRUE(std::holds_alternative<Value>(object));
  EXPECT_EQ(std::get<Value>(object)["a"][2], "中文");
  auto array = readUserJson(" [] ", 32);
  ASSERT_TRUE(std::holds_alternative<Value>(array));
  EXPECT_TRUE(std::get<Value>(array).is_array());
}

TEST(JsonTextTest, ReportsWhereReadingFailedInCharacters) {
  struct Case {
    std::string_view text;
    JsonReadError::Kind kind;
    size_t line;
    size_t column;
  } cases[] = {
      {"{\n  \"a\": 1,\n}", JsonReadError::Kind::kSyntax, 3, 1},
      // Columns count characters: the two Chinese characters are six bytes.
      {"{\"名字\": x}", JsonReadError::Kind::kSyntax, 1, 8},
      {"[1, 2", JsonReadError::Kind::kSyntax, 1, 6},
      {"", JsonReadError::Kind::kSyntax, 1, 1},
      {"\n  42", JsonReadError::Kind::kTopLevel, 2, 3},
      {"\"text\"", JsonReadError::Kind::kTopLevel, 1, 1},
      {"null", JsonReadError::Kind::kTopLevel, 1, 1},
      // A number beyond a double is refused where it stands, not thrown.
      {"[1,\n 1e400]", JsonReadError::Kind::kSyntax, 2, 6},
      // Invalid UTF-8 in a string is not JSON.
      {"[\"\xff\"]", JsonReadError::Kind::kSyntax, 1, 3},
      // A raw NUL ends nothing: after a whole document, inside one, and inside a string.
      {std::string_view("{\"planInfo\":{}}\0{{{{", 20), JsonReadError::Kind::kSyntax, 1, 16},
      {std::string_view("{\"a\":\0 1}", 10), JsonReadError::Kind::kSyntax, 1, 6},
      {std::string_view("[\"a\0b\"]", 7), JsonReadError::Kind::kSyntax, 1, 4},
  };
  for (const Case& c : cases) {
    JsonReadError error = readError(c.text);
    EXPECT_EQ(error.kind, c.kind) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
  }
}

TEST(JsonTextTest, RefusesNestingBeyondTheLimitBeforeParsing) {
  EXPECT_TRUE(std::holds_alternative<Value>(readUserJson("[[[]]]", 3)));
  JsonReadError error = readError("[[{\"a\": []}]]", 3);
  EXPECT_EQ(error.kind, JsonReadError::Kind::kTooDeep);
  EXPECT_EQ(error.column, 9);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(std::holds_alternative<Value>(readUserJson(R"(["[[[[", "\"{{{{"])", 1)));
  // A million open brackets are refused without recursion.
  std::string deep(1'000'000, '[');
  EXPECT_EQ(readError(deep).kind, JsonReadError::Kind::kTooDeep);
}

TEST(JsonTextTest, PrettyTextIsIndentedOrderedAndUnescaped) {
  OrderedValue value;
  value["z"] = 1;
  value["a"] = OrderedValue::array({shortestDoubleForFloat(0.3f), "键鼠"});
  value["empty"] = OrderedValue::object();
  EXPECT_EQ(prettyJson(value),
            "{\n  \"z\": 1,\n  \"a\": [\n    0.3,\n    \"键鼠\"\n  ],\n  \"empty\": {}\n}");
}

TEST(JsonTextTest, PrettyTextRefusesWhatJsonCannotCarry) {
  OrderedValue value;
  value["ok"] = 1.5;
  value["nested"] = OrderedValue::array({OrderedValue::object({{"x", std::nan("")}})});
  EXPECT_EQ(prettyJson(value), std::nullopt);
  EXPECT_EQ(prettyJson(OrderedValue(HUGE_VAL)), std::nullopt);
  EXPECT_EQ(prettyJson(OrderedValue("\xff")), std::nullopt);
}

TEST(JsonTextTest, ShortestDoubleForFloatReadsBackAsTheSameFloat) {
  for (float f : {0.3f, 0.1f, 1.0f, 2.5f, 1.1920929e-07f, 3.4028235e38f, -7.75f}) {
    const double d = shortestDoubleForFloat(f);
    EXPECT_EQ(static_cast<float>(d), f);
  }
  EXPECT_EQ(shortestDoubleForFloat(0.3f), 0.3);
}

}  // namespace
}  // namespace base
