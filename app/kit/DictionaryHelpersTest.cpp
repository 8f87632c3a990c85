#include "kit/DictionaryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace farview::kit {
namespace {

using base::Value;

TEST(DictionaryHelpersTest, XmlBecomesDictionaries) {
  const std::pair<const char*, Value> rows[] = {
      {R"(<a x="1"><b>hi</b><b>yo</b><c/></a>)",
       {{"_name", "a"}, {"x", "1"}, {"b", {"hi", "yo"}}, {"c", Value::object()}}},
      {"<root> only text </root>", {{"_name", "root"}, {"_text", "only text"}}},
      {R"(<r><e k="v">t</e></r>)", {{"_name", "r"}, {"e", {{"k", "v"}, {"_text", "t"}}}}},
      {"<r>one<i/>two\n  <i/>  </r>",
       {{"_name", "r"}, {"_text", {"one", "two"}}, {"i", {Value::object(), Value::object()}}}},
      {"<r><m>a<x/>b</m></r>",
       {{"_name", "r"}, {"m", {{"_text", {"a", "b"}}, {"x", Value::object()}}}}},
      {"<r><![CDATA[<raw>]]></r>", {{"_name", "r"}, {"_text", "<raw>"}}},
      // Equal siblings under other names never decide an element's name.
      {"<r><p><q>same</q></p><s><q>same</q></s></r>",
       {{"_name", "r"}, {"p", {{"q", "same"}}}, {"s", {{"q", "same"}}}}},
  };
  for (const auto& [xml, expected] : rows) EXPECT_EQ(dictionaryWithXML(xml), expected) << xml;
}

// The document's declaration names its encoding; the tree is UTF-8 whatever it was. Without a
// declaration the bytes are UTF-8.
TEST(DictionaryHelpersTest, XmlIsReadInItsDeclaredEncoding) {
  using namespace std::string_literals;
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\">caf\xE9</r>";
  EXPECT_EQ(dictionaryWithXML(latin1),
            (Value{{"_name", "r"}, {"a", "\u00E9"}, {"_text", "caf\u00E9"}}));
  // Little-endian UTF-16 with its byte order mark.
  const std::string utf16 = "\xFF\xFE<\0r\0>\0\x2D\x4E<\0/\0r\0>\0"s;
  EXPECT_EQ(dictionaryWithXML(utf16), (Value{{"_name", "r"}, {"_text", "\u4E2D"}}));
  EXPECT_EQ(dictionaryWithXML("<r>caf\xC3\xA9</r>"), (Value{{"_name", "r"}, {"_text", "caf\u00E9"}}));
  // Undeclared, the Latin-1 byte is not UTF-8; an encoding nobody knows is refused.
  EXPECT_FALSE(dictionaryWithXML("<r>caf\xE9</r>"));
  EXPECT_FALSE(dictionaryWithXML("<?xml version=\"1.0\" encoding=\"x-martian\"?><r/>"));
}

TEST(DictionaryHelpersTest, BadOrHostileXmlGivesNothing) {
  auto nested = [](int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<d>";
    for (int i = 0; i < depth; ++i) xml += "</d>";
    return xml;
  };
  std::filesystem::path secret = std::filesystem::temp_directory_path() / "farview-xml-secret";
  std::ofstream(secret) << "SECRET";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://" +
                               secret.string() + "\">]><r>&e;</r>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><l>&h;</l>";
  EXPECT_FALSE(dictionaryWithXML("<a><b></a>"));
  EXPECT_FALSE(dictionaryWithXML("<a>unclosed"));
  EXPECT_FALSE(dictionaryWithXML(""));
  EXPECT_FALSE(dictionaryWithXML("just text"));
  EXPECT_TRUE(dictionaryWithXML(nested(kMaxXmlDepth)));
  EXPECT_FALSE(dictionaryWithXML(nested(kMaxXmlDepth + 1)));
  EXPECT_FALSE(dictionaryWithXML(laughs));
  auto read = dictionaryWithXML(external);
  EXPECT_EQ(read.value_or(Value()).dump().find("SECRET"), std::string::npos);
  std::filesystem::remove(secret);
}

TEST(DictionaryHelpersTest, TypedGettersAreLenient) {
  const Value d = {{"f", "12.7"}, {"y", "yes"}, {"n", "null"}, {"z", nullptr}, {"a", {1}},
                   {"big", 1e300}, {"neg", -5}, {"nan", std::nan("")}, {"num", 3.5}};
  EXPECT_EQ(intValueForKey(d, "f", 9), 12);
  EXPECT_EQ(intValueForKey(d, "y", 9), 1);
  EXPECT_EQ(intValueForKey(d, "n", 9), 0);
  EXPECT_EQ(intValueForKey(d, "z", 9), 9);
  EXPECT_EQ(intValueForKey(d, "a", 9), 9);
  EXPECT_EQ(intValueForKey(d, "missing", 9), 9);
  EXPECT_EQ(intValueForKey(d, "big", 9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(charValueForKey(d, "big", 9), std::numeric_limits<int8_t>::max());
  EXPECT_EQ(unsignedIntValueForKey(d, "neg", 9), 0u);
  EXPECT_EQ(longLongValueForKey(d, "nan", 9), 0);
  EXPECT_TRUE(boolValueForKey(d, "num", false));
  EXPECT_FLOAT_EQ(floatValueForKey(d, "num", 0), 3.5f);
  EXPECT_EQ(stringValueForKey(d, "num", "-"), "3.5");
  EXPECT_EQ(stringValueForKey(d, "a", "-"), "-");
  EXPECT_EQ(numberValueForKey(Value{{"t", "abc"}}, "t", Value(7)), Value(0));
  EXPECT_EQ(numberValueForKey(d, "n", Value(7)), std::nullopt);
  EXPECT_EQ(numberValueForKey(d, "a", Value(7)), Value(7));
}

// Numbers read as text the way they would be shown: booleans are 1 and 0, whole doubles have no
// decimal point.
TEST(DictionaryHelpersTest, StringValuesOfNumbersAndBooleans) {
  const std::pair<Value, const char*> rows[] = {
      {true, "1"},       {false, "0"},          {12.0, "12"},     {-12.0, "-12"},
      {3.5, "3.5"},      {0.1, "0.1"},          {100000.0, "100000"}, {0.0, "0"},
      {1e20, "1e+20"},   {1.5e-7, "1.5e-07"},   {42, "42"},       {-7, "-7"},
      {uint64_t{18446744073709551615u}, "18446744073709551615"},
  };
  for (const auto& [value, text] : rows) {
    EXPECT_EQ(stringValueForKey(Value{{"k", value}}, "k", "-"), text) << value.dump();
  }
  EXPECT_EQ(stringValueForKey(Value{{"k", nullptr}}, "k", "-"), "-");
}

TEST(DictionaryHelpersTest, KeysEntriesAndForms) {
  Value d = {{"b", 2}, {"A", 1}, {"c", 3}};
  EXPECT_EQ(allKeysSorted(d), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(allValuesSortedByKeys(d), (std::vector<Value>{1, 2, 3}));
  EXPECT_FALSE(containsObjectForKey(d, std::nullopt));
  EXPECT_EQ(entriesForKeys(d, {"A", "x"}), (Value{{"A", 1}}));
  EXPECT_EQ(popEntriesForKeys(d, {"b", "x"}), (Value{{"b", 2}}));
  EXPECT_EQ(d, (Value{{"A", 1}, {"c", 3}}));
  EXPECT_EQ(popObjectForKey(d, "c"), Value(3));
  EXPECT_FALSE(popObjectForKey(d, "c"));

  Value plist = {{"k", "v"}, {"n", {1, 2}}};
  EXPECT_EQ(dictionaryWithPlistData(*dictionaryPlistData(plist)), plist);
  EXPECT_EQ(dictionaryWithPlistString(*dictionaryPlistString(plist)), plist);
  EXPECT_FALSE(dictionaryWithPlistData(*dictionaryPlistData(plist)).value().is_array());
  EXPECT_EQ(dictionaryJsonStringEncoded(plist), R"({"k":"v","n":[1,2]})");
  EXPECT_FALSE(dictionaryJsonStringEncoded(Value{{"x", std::nan("")}}));
  EXPECT_FALSE(dictionaryPlistData(Value{{"x", nullptr}}));
}

}  // namespace
}  // namespace farview::kit
