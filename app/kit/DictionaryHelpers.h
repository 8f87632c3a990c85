// Dictionary helpers over values: property-list and JSON forms, sorted keys, lenient typed getters
// and popping entries, and an XML document as a tree of dictionaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace farview::kit {

std::optional<base::Value> dictionaryWithPlistData(std::string_view bytes);
std::optional<base::Value> dictionaryWithPlistString(std::string_view text);
std::optional<std::string> dictionaryPlistData(const base::Value& dictionary);    // binary
std::optional<std::string> dictionaryPlistString(const base::Value& dictionary);  // XML
std::optional<std::string> dictionaryJsonStringEncoded(const base::Value& dictionary);
std::optional<std::string> dictionaryJsonPrettyStringEncoded(const base::Value& dictionary);

// Keys in case-insensitive order, and the values in that order.
std::vector<std::string> allKeysSorted(const base::Value& dictionary);
std::vector<base::Value> allValuesSortedByKeys(const base::Value& dictionary);
bool containsObjectForKey(const base::Value& dictionary, std::optional<std::string_view> key);
// The entries present for the keys; absent keys are skipped.
base::Value entriesForKeys(const base::Value& dictionary, const std::vector<std::string>& keys);
// The value (nullopt when absent), removed from the dictionary.
std::optional<base::Value> popObjectForKey(base::Value& dictionary, std::string_view key);
base::Value popEntriesForKeys(base::Value& dictionary, const std::vector<std::string>& keys);

// Lenient getters. A number is converted to the type (toward zero, clamped to its range, NaN as
// 0); a text goes through NSNumberFromID, where "nil"/"null" read as 0 rather than the default;
// an absent key, null or any other value gives the default.
bool boolValueForKey(const base::Value& dictionary, std::string_view key, bool fallback);
int8_t charValueForKey(const base::Value& dictionary, std::string_view key, int8_t fallback);
uint8_t unsignedCharValueForKey(const base::Value& dictionary, std::string_view key,
                                uint8_t fallback);
int16_t shortValueForKey(const base::Value& dictionary, std::string_view key, int16_t fallback);
uint16_t unsignedShortValueForKey(const base::Value& dictionary, std::string_view key,
                                  uint16_t fallback);
int32_t intValueForKey(const base::Value& dictionary, std::string_view key, int32_t fallback);
uint32_t unsignedIntValueForKey(const base::Value& dictionary, std::string_view key,
                                uint32_t fallback);
int64_t longValueForKey(const base::Value& dictionary, std::string_view key, int64_t fallback);
uint64_t unsignedLongValueForKey(const base::Value& dictionary, std::string_view key,
                                 uint64_t fallback);
int64_t longLongValueForKey(const base::Value& dictionary, std::string_view key,
                            int64_t fallback);
uint64_t unsignedLongLongValueForKey(const base::Value& dictionary, std::string_view key,
                                     uint64_t fallback);
float floatValueForKey(const base::Value& dictionary, std::string_view key, float fallback);
double doubleValueForKey(const base::Value& dictionary, std::string_view key, double fallback);
int64_t integerValueForKey(const base::Value& dictionary, std::string_view key,
                           int64_t fallback);
uint64_t unsignedIntegerValueForKey(const base::Value& dictionary, std::string_view key,
                                    uint64_t fallback);
// A number: the value when it is one, NSNumberFromID of a text (which may be none), else the
// default.
std::optional<base::Value> numberValueForKey(const base::Value& dictionary, std::string_view key,
                                             std::optional<base::Value> fallback);
// A text: the value when it is one, a number's decimal form (booleans 1 and 0, whole doubles
// without a decimal point), else the default.
std::string stringValueForKey(const base::Value& dictionary, std::string_view key,
                              std::string_view fallback);

// An XML document as dictionaries: attributes as entries, children under their names (repeated
// names as arrays), trimmed text under "_text" (an array when split), the root's name under
// "_name", and an element with nothing but text replaced by that text. A document that is not well
// formed, nests deeper than kMaxXmlDepth or has no element gives nullopt. The bytes are read in
// the encoding the declaration names (UTF-8 without one; UTF-16 by its byte order mark), and the
// tree is UTF-8. No DTD or external entity is ever loaded.
inline constexpr int kMaxXmlDepth = 256;
std::optional<base::Value> dictionaryWithXML(std::string_view document);

}  // namespace farview::kit
