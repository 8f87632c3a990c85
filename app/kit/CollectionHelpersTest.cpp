#include "kit/CollectionHelpers.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace farview::kit {
namespace {

using V = std::vector<std::string>;

TEST(CollectionHelpersTest, EditsOfMutableArrays) {
  V empty;
  removeLastObject(empty);
  removeFirstObject(empty);
  EXPECT_FALSE(popLastObject(empty));
  EXPECT_FALSE(popFirstObject(empty));
  EXPECT_TRUE(empty.empty());

  V a{"x"};
  prependObjects(a, V{"a", "b"});
  EXPECT_EQ(a, (V{"a", "b", "x"}));
  V b{"x", "y"};
  insertObjects(b, V{"a", "b"}, 1);
  EXPECT_EQ(b, (V{"x", "a", "b", "y"}));
  insertObjects(b, V{"z"}, 9);  // past the end: nothing
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(popFirstObject(b), "x");
  EXPECT_EQ(popLastObject(b), "y");
  appendObject(b, std::string("c"));
  prependObject(b, std::string("0"));
  appendObjects(b, V{"d"});
  EXPECT_EQ(b, (V{"0", "a", "b", "c", "d"}));
  reverse(b);
  EXPECT_EQ(b, (V{"d", "c", "b", "a", "0"}));
  EXPECT_EQ(objectOrNilAtIndex(b, 5), nullptr);
  EXPECT_EQ(*objectOrNilAtIndex(b, 4), "0");
}

TEST(CollectionHelpersTest, ShuffleAndRandomDrawEveryPosition) {
  std::map<std::string, std::set<size_t>> seen;
  for (int round = 0; round < 400; ++round) {
    V v{"a", "b", "c", "d"};
    shuffle(v);
    EXPECT_EQ(std::multiset<std::string>(v.begin(), v.end()),
              (std::multiset<std::string>{"a", "b", "c", "d"}));
    for (size_t i = 0; i < v.size(); ++i) seen[v[i]].insert(i);
  }
  for (auto& [element, positions] : seen) EXPECT_EQ(positions.size(), 4u) << element;
  EXPECT_FALSE(randomObject(V{}));
  EXPECT_EQ(randomObject(V{"only"}), "only");
}

TEST(CollectionHelpersTest, PropertyListAndJsonForms) {
  base::Value array = {"a", 1, 2.5, true, base::Value::object({{"k", "v"}})};
  auto binary = plistData(array);
  ASSERT_TRUE(binary);
  EXPECT_EQ(arrayWithPlistData(*binary), array);
  auto xml = plistString(array);
  ASSERT_TRUE(xml);
  EXPECT_EQ(arrayWithPlistString(*xml), array);
  EXPECT_FALSE(arrayWithPlistString(plistString(base::Value::array({"x"}))->substr(0, 20)));
  EXPECT_FALSE(plistData(base::Value::array({nullptr})));
  EXPECT_FALSE(arrayWithPlistData(""));

  EXPECT_EQ(jsonStringEncoded(base::Value::array({1, "a"})), R"([1,"a"])");
  EXPECT_EQ(jsonPrettyStringEncoded(base::Value::array({1})), "[\n  1\n]");
  EXPECT_FALSE(jsonStringEncoded(base::Value::array({std::nan("")})));
  EXPECT_FALSE(jsonStringEncoded(base::Value::array({std::string("\xff")})));
  EXPECT_FALSE(jsonStringEncoded(base::Value::object()));
}

TEST(CollectionHelpersTest, LenientNumbers) {
  const std::pair<base::Value, std::optional<base::Value>> rows[] = {
      {"YES", true},         {"no", false},         {"Null", std::nullopt},
      {"3.9", 3.9},          {"42abc", int64_t{42}}, {"abc", int64_t{0}},
      {7, 7},                {base::Value::array(), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(NSNumberFromID(input), expected) << input.dump();
  }
}

TEST(CollectionHelpersTest, NumbersFromText) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale saved = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  const std::pair<const char*, std::optional<base::Value>> rows[] = {
      {" True\n", true},      {"<NULL>", std::nullopt},        {"0x1F", int64_t{31}},
      {"-0x1F", int64_t{-31}}, {"0xZZ", std::nullopt},          {"0x1FFFFFFFF", int64_t{UINT32_MAX}},
      {"", std::nullopt},     {"   ", std::nullopt},            {"1,234.5", 1234.5},
      {"12", int64_t{12}},    {" 12 ", std::nullopt},          {"12abc", std::nullopt},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(numberWithString(input), expected) << input;
  icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace farview::kit
