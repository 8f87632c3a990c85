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

// The bytes of a one-member list whose string value is `text`, in the given form; written with a
// placeholder and patched, since the writers never produce such text themselves.
std::string withString(bool binary, std::string_view text) {
  const std::string placeholder(text.size(), 'Q');
  std::string bytes = *(binary ? PropertyList::toBinary(Value{{"a", "<" + placeholder + ">"}})
                               : PropertyList::toXml(Value{{"a", "<" + placeholder + ">"}}));
  if (!binary) {
    // The XML form escapes the angle brackets.
    const size_t at = bytes.find(placeholder);
    bytes.replace(at, text.size(), text);
    return bytes;
  }
  bytes.replace(bytes.find("<" + placeholder + ">") + 1, text.size(), text);
  return bytes;
}

// A binary list whose string value holds the UTF-16 `units`, patched over a written placeholder
// of the same length (non-ASCII, so that the writer picks UTF-16).
std::string withUtf16String(std::u16string_view units) {
  std::string placeholder;
  for (size_t i = 0; i < units.size(); ++i) placeholder += "\u4E2D";
  std::string bytes = *PropertyList::toBinary(Value{{"a", placeholder}});
  const std::string encoded = [&] {
    std::string big;
    for (size_t i = 0; i < units.size(); ++i) big += "\x4E\x2D";
    return big;
  }();
  const size_t at = bytes.find(encoded);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[at + 2 * i] = char(units[i] >> 8);
    bytes[at + 2 * i + 1] = char(units[i] & 0xFF);
  }
  return bytes;
}

// Text a property list may not hold makes the whole list unreadable, whichever form it comes in,
// never a crash in the library under us.
TEST(PropertyListTest, ListsHoldingNulOrIllFormedTextAreRefused) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"XML NUL in a string", "<plist><dict><key>a</key><string>x\0y</string></dict></plist>"s},
      {"XML NUL in a key", "<plist><dict><key>a\0b</key><string>x</string></dict></plist>"s},
      {"XML NUL in CDATA", "<plist><string><![CDATA[x\0y]]></string></plist>"s},
      {"XML NUL after the list", "<plist><string>x</string></plist>\0junk"s},
      {"XML ill-formed UTF-8", withString(false, "x\xFFy")},
      {"XML surrogate reference", "<plist><string>x&#xD800;y</string></plist>"s},
      {"binary NUL in a string", withString(true, "x\0y"s)},
      {"binary ill-formed UTF-8", withString(true, "x\xFFy")},
      // The library would move these about and pair them up.
      {"binary lone surrogates", withUtf16String(u"x\xD800y\xDC00z'")},
      {"binary lone high surrogate last", withUtf16String(u"xy\xDBFF")},
      {"binary lone low surrogate", withUtf16String(u"\xDFFFxy")},
      {"binary surrogates the wrong way round", withUtf16String(u"x\xDC00\xD800y")},
  };
  for (const auto& c : cases) EXPECT_EQ(PropertyList::parse(c.bytes), std::nullopt) << c.name;
  // The patching itself is sound: the same list with plain text reads.
  EXPECT_EQ(PropertyList::parse(withString(true, "xzy")), (Value{{"a", "<xzy>"}}));
  EXPECT_EQ(PropertyList::parse(withString(false, "xzy")), (Value{{"a", "<xzy>"}}));
  EXPECT_EQ(PropertyList::parse(withUtf16String(u"x\xD83C\xDFAEz")), (Value{{"a", "x🎮z"}}));
}

// Both forms read back what they wrote: text they cannot carry is repaired on the way out, the same
// way in both, and text they can carry comes back unchanged.
TEST(PropertyListTest, BothFormsReadBackTheTextTheyWrote) {
  using namespace std::string_literals;
  const struct {
    std::string written;
    std::string read;
  } cases[] = {
      {"中文 🎮 é", "中文 🎮 é"}, {"x\xFFy", "x\uFFFDy"},
      {"\xC3", "\uFFFD"},       {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"a\0b"s, "a\uFFFDb"},
  };
  for (const auto& c : cases) {
    const Value written = {{"value", c.written}, {c.written, 1}};
    const Value expected = {{"value", c.read}, {c.read, 1}};
    for (bool binary : {false, true}) {
      std::optional<std::string> bytes =
          binary ? PropertyList::toBinary(written) : PropertyList::toXml(written);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(PropertyList::parse(*bytes), expected)
          << (binary ? "binary " : "XML ") << testing::PrintToString(c.written);
    }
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
