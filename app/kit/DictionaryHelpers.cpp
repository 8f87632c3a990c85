/*
 * Converts dictionaries to and from property lists and to JSON, builds them from XML, and reads
 * single values out of them leniently. The typed getters share one path: look up the member, parse
 * it if it is text, then convert it to the wanted type within that type's range. For XML, expat's
 * callbacks drive a builder that keeps open elements on a stack and attaches each to its parent
 * when it ends. The pop functions change the caller's dictionary; the other readers leave it
 * alone.
 */
#include "kit/DictionaryHelpers.h"

#include <expat.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "base/PropertyList.h"
#include "base/Strings.h"
#include "kit/CollectionHelpers.h"
#include "kit/DataHelpers.h"
#include "kit/Trim.h"

namespace farview::kit {
namespace {

// Case-insensitive order by folded case, then by the exact text so the order is total.
bool caseInsensitiveLess(const std::string& a, const std::string& b) {
  // "Name" and "name" fold alike, so the exact text decides and puts "Name" first. Without that
  // step their order after sorting would be unspecified.
  auto fa = icu::UnicodeString::fromUTF8(a).foldCase();
  auto fb = icu::UnicodeString::fromUTF8(b).foldCase();
  int8_t order = fa.compare(fb);
  return order != 0 ? order < 0 : a < b;
}

// A number's value as T: toward zero, clamped to T's range, NaN as 0.
template <typename T>
T convertNumber(const base::Value& number) {
  // Truth is tested before any truncation, so 0.5 is true although it would be 0 as an integer.
  if constexpr (std::is_same_v<T, bool>) {
    if (number.is_boolean()) return number.get<bool>();
    return number.is_number_float() ? number.get<double>() != 0 : number.get<int64_t>() != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (number.is_boolean()) return number.get<bool>() ? 1 : 0;
    return static_cast<T>(number.get<double>());
  } else {
    if (number.is_boolean()) return number.get<bool>() ? 1 : 0;
    // Unsigned values are taken first because one above the int64_t range would turn negative if
    // read as signed. As uint8_t, 300 becomes 255.
    if (number.is_number_unsigned()) {
      uint64_t v = number.get<uint64_t>();
      return v > static_cast<uint64_t>(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
                                                                      : static_cast<T>(v);
    }
    if (number.is_number_integer()) {
      int64_t v = number.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // Must come before the cast below: -5 cast to uint64_t is huge and would clamp to the
        // maximum instead of 0.
        if (v < 0) return 0;
        return static_cast<uint64_t>(v) > std::numeric_limits<T>::max()
                   ? std::numeric_limits<T>::max()
                   : static_cast<T>(v);
      } else {
        return static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(),
                                                  std::numeric_limits<T>::max()));
      }
    }
    double v = std::trunc(number.get<double>());
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    // The int64_t maximum has no exact double and rounds up to 2^63, which is already out of
    // range, so equality has to clamp as well.
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
  }
}

// The fewest digits that read back as the same double, in plain form for ordinary magnitudes
// (12.0 is "12", 100000.0 is "100000", 0.1 is "0.1") and in exponent form, as %g puts it, for
// the very large and the very small ("1e+20").
std::string numberDescription(double v) {
  const double magnitude = std::abs(v);
  // Zero is named because it fails the lower bound. Infinity fails the upper one and comes out as
  // "inf" from the scientific branch.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, v,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// Text that is not a number gives T's zero value, not the fallback; the fallback serves values of
// other kinds, such as null, arrays and dictionaries. The text "42" with a fallback of 7 gives 42,
// "abc" gives 0 and null gives 7.
template <typename T>
T typedValue(const base::Value& dictionary, std::string_view key, T fallback) {
  const base::Value& value = base::member(dictionary, key);
  if (value.is_number() || value.is_boolean()) return convertNumber<T>(value);
  if (value.is_string()) {
    auto number = NSNumberFromID(value);
    return number ? convertNumber<T>(*number) : T{};
  }
  return fallback;
}

// The tree builder behind dictionaryWithXML. Elements are built on a stack of (name, dictionary)
// and attached to their parent when they end, so a name is always the element's own.
class XmlTreeBuilder {
 public:
  // The parser is borrowed, needed just to stop it, and must outlive the parse; the caller frees
  // it.
  explicit XmlTreeBuilder(XML_Parser parser) : parser_(parser) {}

  // Stays empty until the root element has ended.
  std::optional<base::Value> result() { return root_; }

  // Expat takes plain function pointers, so these callbacks are static and find the builder
  // through the user data pointer.
  static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlTreeBuilder*>(data)->onStart(name, attributes);
  }
  static void XMLCALL end(void* data, const XML_Char*) {
    static_cast<XmlTreeBuilder*>(data)->onEnd();
  }
  static void XMLCALL characters(void* data, const XML_Char* text, int length) {
    // Expat may deliver one run of text in several calls, without a closing NUL, so pieces are
    // appended by length and handled at the next tag.
    static_cast<XmlTreeBuilder*>(data)->text_.append(text, static_cast<size_t>(length));
  }

 private:
  struct Open {
    std::string name;
    base::Value dictionary;
  };

  // Runs at each tag, so text on either side of a child stays in separate pieces: <a>x<b/>y</a>
  // gives "_text" as ["x", "y"]. A piece that trims to nothing is dropped, which keeps indentation
  // out of the result. One piece is stored as plain text, and a second turns it into an array.
  void flushText() {
    std::string piece = trim(text_);
    text_.clear();
    if (piece.empty() || stack_.empty()) return;
    base::Value& top = stack_.back().dictionary;
    auto found = top.find("_text");
    if (found == top.end()) {
      top["_text"] = piece;
    } else if (found->is_array()) {
      found->push_back(piece);
    } else {
      *found = base::Value::array({*found, piece});
    }
  }

  void onStart(const XML_Char* name, const XML_Char** attributes) {
    // Has to come before the push, since the text gathered so far belongs to the enclosing
    // element.
    flushText();
    if (static_cast<int>(stack_.size()) >= kMaxXmlDepth) {
      // Stopping for good makes XML_Parse report an error, so a document nested too deeply is
      // refused whole, not cut short.
      XML_StopParser(parser_, XML_FALSE);
      return;
    }
    base::Value dictionary = base::Value::object();
    // Just the root records its name; other elements are known by their key in the parent.
    // Attributes are stored afterwards, so one spelled "_name" replaces it.
    if (stack_.empty() && !root_) dictionary["_name"] = name;
    // Expat passes names and values in turn, ended by a null. Attributes share the dictionary with
    // child elements: <a id="1"><id>2</id></a> gives "id" as ["1", "2"].
    for (int i = 0; attributes[i]; i += 2) dictionary[attributes[i]] = attributes[i + 1];
    stack_.push_back({name, std::move(dictionary)});
  }

  void onEnd() {
    // Text after the last child must be stored before the element is collapsed and attached.
    flushText();
    Open top = std::move(stack_.back());
    stack_.pop_back();
    // Collapsing copies what it needs, so it has to run before the dictionary is moved from below.
    base::Value value = collapse(top.dictionary);
    if (stack_.empty()) {
      root_ = std::move(top.dictionary);  // the root never collapses into its text
      return;
    }
    base::Value& parent = stack_.back().dictionary;
    // A name seen once holds the value itself and a repeated one an array: <r><i>1</i></r> gives
    // "i" as "1", and a second <i>2</i> makes it ["1", "2"]. Code that reads the result has to
    // accept both shapes.
    auto found = parent.find(top.name);
    if (found == parent.end()) {
      parent[top.name] = std::move(value);
    } else if (found->is_array()) {
      found->push_back(std::move(value));
    } else {
      *found = base::Value::array({*found, std::move(value)});
    }
  }

  // An element with nothing but text becomes that text (pieces joined by line breaks). Keys that
  // begin with "_" besides "_text" and "_name" (attributes spelled so) keep it a dictionary.
  static base::Value collapse(const base::Value& element) {
    for (const auto& [key, member] : element.items()) {
      if (key != "_text" && key != "_name") return element;
    }
    auto text = element.find("_text");
    // An element with neither text nor other members stays an empty dictionary; it does not become
    // an empty string.
    if (text == element.end()) return element;
    if (!text->is_array()) return *text;
    std::string joined;
    for (const auto& piece : *text) {
      if (!joined.empty()) joined += "\n";
      joined += piece.get<std::string>();
    }
    return joined;
  }

  XML_Parser parser_;
  std::vector<Open> stack_;
  std::string text_;
  std::optional<base::Value> root_;
};

}  // namespace

std::optional<base::Value> dictionaryWithPlistData(std::string_view bytes) {
  auto value = base::PropertyList::parse(bytes);
  // A property list may have an array or a single value at its root; those are refused here.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<base::Value> dictionaryWithPlistString(std::string_view text) {
  return dictionaryWithPlistData(text);
}

std::optional<std::string> dictionaryPlistData(const base::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  return plistBinaryForm(dictionary);
}

std::optional<std::string> dictionaryPlistString(const base::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  return plistXmlForm(dictionary);
}

std::optional<std::string> dictionaryJsonStringEncoded(const base::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  return jsonForm(dictionary, false);
}

std::optional<std::string> dictionaryJsonPrettyStringEncoded(const base::Value& dictionary) {
  if (!dictionary.is_object()) return std::nullopt;
  return jsonForm(dictionary, true);
}

// Anything but a dictionary gives an empty list, and so does an empty dictionary.
std::vector<std::string> allKeysSorted(const base::Value& dictionary) {
  std::vector<std::string> keys;
  if (!dictionary.is_object()) return keys;
  for (const auto& [key, value] : dictionary.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end(), caseInsensitiveLess);
  return keys;
}

// Uses the order of allKeysSorted, so the two lists match index by index.
std::vector<base::Value> allValuesSortedByKeys(const base::Value& dictionary) {
  std::vector<base::Value> values;
  for (const auto& key : allKeysSorted(dictionary)) values.push_back(dictionary.at(key));
  return values;
}

// A key whose value is null still counts as present; a missing key argument does not.
bool containsObjectForKey(const base::Value& dictionary, std::optional<std::string_view> key) {
  return key && dictionary.is_object() && dictionary.contains(*key);
}

// Keys that are absent are left out, not filled with null.
base::Value entriesForKeys(const base::Value& dictionary, const std::vector<std::string>& keys) {
  base::Value out = base::Value::object();
  for (const auto& key : keys) {
    if (containsObjectForKey(dictionary, key)) out[key] = dictionary.at(key);
  }
  return out;
}

std::optional<base::Value> popObjectForKey(base::Value& dictionary, std::string_view key) {
  if (!containsObjectForKey(dictionary, key)) return std::nullopt;
  auto found = dictionary.find(key);
  // The value is moved out before the erase, which invalidates the iterator. A stored null comes
  // back as a null value, distinct from the empty optional for an absent key.
  base::Value value = std::move(*found);
  dictionary.erase(found);
  return value;
}

base::Value popEntriesForKeys(base::Value& dictionary, const std::vector<std::string>& keys) {
  base::Value out = base::Value::object();
  for (const auto& key : keys) {
    // A key listed twice is taken the first time; the second lookup finds nothing and leaves the
    // earlier entry in place.
    if (auto value = popObjectForKey(dictionary, key)) out[key] = std::move(*value);
  }
  return out;
}

// Stamps out one function per name over typedValue, so a change to the conversion rules there
// reaches them all.
#define FARVIEW_TYPED_GETTER(NAME, TYPE)                                               \
  TYPE NAME(const base::Value& dictionary, std::string_view key, TYPE fallback) {      \
    return typedValue<TYPE>(dictionary, key, fallback);                                \
  }
// The char getters use 8-bit integers, so they return numbers, not letters: 200 read as int8_t
// gives 127. Several names share a type and behave alike.
FARVIEW_TYPED_GETTER(boolValueForKey, bool)
FARVIEW_TYPED_GETTER(charValueForKey, int8_t)
FARVIEW_TYPED_GETTER(unsignedCharValueForKey, uint8_t)
FARVIEW_TYPED_GETTER(shortValueForKey, int16_t)
FARVIEW_TYPED_GETTER(unsignedShortValueForKey, uint16_t)
FARVIEW_TYPED_GETTER(intValueForKey, int32_t)
FARVIEW_TYPED_GETTER(unsignedIntValueForKey, uint32_t)
FARVIEW_TYPED_GETTER(longValueForKey, int64_t)
FARVIEW_TYPED_GETTER(unsignedLongValueForKey, uint64_t)
FARVIEW_TYPED_GETTER(longLongValueForKey, int64_t)
FARVIEW_TYPED_GETTER(unsignedLongLongValueForKey, uint64_t)
FARVIEW_TYPED_GETTER(floatValueForKey, float)
FARVIEW_TYPED_GETTER(doubleValueForKey, double)
FARVIEW_TYPED_GETTER(integerValueForKey, int64_t)
FARVIEW_TYPED_GETTER(unsignedIntegerValueForKey, uint64_t)
#undef FARVIEW_TYPED_GETTER

std::optional<base::Value> numberValueForKey(const base::Value& dictionary, std::string_view key,
                                             std::optional<base::Value> fallback) {
  const base::Value& value = base::member(dictionary, key);
  if (value.is_number() || value.is_boolean()) return value;
  // Text that is no number gives an empty optional here, not the fallback.
  if (value.is_string()) return NSNumberFromID(value);
  return fallback;
}

std::string stringValueForKey(const base::Value& dictionary, std::string_view key,
                              std::string_view fallback) {
  // An empty string is returned as it stands; the fallback serves null, arrays and dictionaries.
  const base::Value& value = base::member(dictionary, key);
  if (value.is_string()) return value.get<std::string>();
  // Booleans are numbers 1 and 0 here, and a whole double reads without a decimal point.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_float()) return numberDescription(value.get<double>());
  if (value.is_number()) return value.dump();
  return std::string(fallback);
}

std::optional<base::Value> dictionaryWithXML(std::string_view document) {
  // XML_Parse takes its length as an int, so a larger document would be passed with a wrong size.
  if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), XML_ParserFree);  // the document's own declaration, else UTF-8
  if (!parser) return std::nullopt;
  XmlTreeBuilder builder(parser.get());
  // The builder and handlers must be in place before XML_Parse, which makes all the callbacks
  // during that one call.
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), XmlTreeBuilder::start, XmlTreeBuilder::end);
  XML_SetCharacterDataHandler(parser.get(), XmlTreeBuilder::characters);
  // No external entity or DTD is ever fetched; expat's amplification limits stay on.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks this as the last piece, so an unclosed element or an empty document is an
  // error. What was built up to an error is dropped.
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    return std::nullopt;
  }
  return builder.result();
}

}  // namespace farview::kit
