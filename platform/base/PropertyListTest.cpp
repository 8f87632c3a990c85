#include "base/PropertyList.h"

#include <gtest/gtest.h>

namespace base {
namespace {

Value sample() {
  return Value{
      {"string", "h\xC3\xA9llo"},
      {"negative", -5},
      {"large", int64_t(1) << 40},
      {"real", 2.5},
      {"flag", true},
      {"data", Value::binary({0, 1, 2, 255})},
      {"array", {1, "two", false}},
      {"nested", {{"inner", {{"deep", 1}}}}},
      {"empty", Value::object()},
  };
}

TEST(PropertyListTest, RoundTripsXmlAndBinary) {
  Value value = sample();
  std::optional<std::string> xml = PropertyList::toXml(value);
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<plist"), std::string::npos);
  EXPECT_EQ(PropertyList::parse(*xml), value);

  std::optional<std::string> binary = PropertyList::toBinary(value);
  ASSERT_TRUE(binary);
  EXPECT_EQ(binary->rfind("bplist00", 0), 0u);
  EXPECT_EQ(PropertyList::parse(*binary), value);
}

TEST(PropertyListTest, NullsAreLeftOutAndANullRootIsRefused) {
  Value value = {{"kept", 1}, {"gone", nullptr}, {"list", {1, nullptr, 2}}};
  std::optional<std::string> xml = PropertyList::toXml(value);
  ASSERT_TRUE(xml);
  EXPECT_EQ(PropertyList::parse(*xml), (Value{{"kept", 1}, {"list", {1, 2}}}));
  EXPECT_EQ(PropertyList::toXml(Value()), std::nullopt);
  EXPECT_EQ(PropertyList::toBinary(Value()), std::nullopt);
}

TEST(PropertyListTest, ReadsDatesAsUnixSeconds) {
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>when</key><date>2001-01-01T00:01:40Z</date></dict></plist>";
  EXPECT_EQ(PropertyList::parse(xml), (Value{{"when", 978307300.0}}));
}

TEST(PropertyListTest, DamagedInputReadsAsNothing) {
  std::string binary = *PropertyList::toBinary(sample());
  const std::string damaged[] = {
      "",
      "garbage",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x",
      "<plist><dict><key>a</key><integer>1</integer>",
      binary.substr(0, binary.size() / 2),
      binary.substr(0, 8),
  };
  for (const std::string& bytes : damaged) EXPECT_EQ(PropertyList::parse(bytes), std::nullopt);

  // Flipped bytes in the binary form must never crash; the result may or may not parse.
  for (size_t i = 8; i < binary.size(); ++i) {
    std::string corrupt = binary;
    corrupt[i] = char(corrupt[i] ^ 0xFF);
    (void)PropertyList::parse(corrupt);
  }
}

// An array that contains itself would send the parser round the cycle until the stack ran out.
TEST(PropertyListTest, BinaryReferenceCycleIsRefused) {
  std::string cycle = "bplist00";
  cycle += std::string("\xA1\x00", 2);  // object 0: an array of one element, object 0
  cycle += '\x08';                      // offset table: object 0 starts at byte 8
  std::string trailer(32, '\0');
  trailer[6] = 1;    // offset size
  trailer[7] = 1;    // reference size
  trailer[15] = 1;   // one object, root 0
  trailer[31] = 10;  // offset table at byte 10
  EXPECT_EQ(PropertyList::parse(cycle + trailer), std::nullopt);
}

}  // namespace
}  // namespace base
