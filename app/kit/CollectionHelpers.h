// Array and number helpers. Nothing here throws: out-of-range indexes, empty arrays and values
// of the wrong kind give nullopt or leave the array as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace farview::kit {

// A uniform index in [0, n), n > 0, from the system's random source.
size_t uniformRandomIndex(size_t n);

template <typename T>
void removeFirstObject(std::vector<T>& array) {
  if (!array.empty()) array.erase(array.begin());
}

// Empty: nothing (the layout editor removes the last recorded key of a possibly empty list).
template <typename T>
void removeLastObject(std::vector<T>& array) {
  if (!array.empty()) array.pop_back();
}

template <typename T>
std::optional<T> popFirstObject(std::vector<T>& array) {
  if (array.empty()) return std::nullopt;
  T first = std::move(array.front());
  array.erase(array.begin());
  return first;
}

template <typename T>
std::optional<T> popLastObject(std::vector<T>& array) {
  if (array.empty()) return std::nullopt;
  T last = std::move(array.back());
  array.pop_back();
  return last;
}

template <typename T>
void appendObject(std::vector<T>& array, T object) {
  array.push_back(std::move(object));
}

template <typename T>
void prependObject(std::vector<T>& array, T object) {
  array.insert(array.begin(), std::move(object));
}

template <typename T>
void appendObjects(std::vector<T>& array, const std::vector<T>& objects) {
  array.insert(array.end(), objects.begin(), objects.end());
}

// The objects stand in their own order ahead of the old elements.
template <typename T>
void prependObjects(std::vector<T>& array, const std::vector<T>& objects) {
  array.insert(array.begin(), objects.begin(), objects.end());
}

// Index past the end: nothing.
template <typename T>
void insertObjects(std::vector<T>& array, const std::vector<T>& objects, size_t index) {
  if (index > array.size()) return;
  array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), objects.begin(), objects.end());
}

template <typename T>
void reverse(std::vector<T>& array) {
  for (size_t i = 0; i < array.size() / 2; ++i) std::swap(array[i], array[array.size() - 1 - i]);
}

// Fisher-Yates from the end.
template <typename T>
void shuffle(std::vector<T>& array) {
  for (size_t n = array.size(); n >= 2; --n) std::swap(array[n - 1], array[uniformRandomIndex(n)]);
}

template <typename T>
std::optional<T> randomObject(const std::vector<T>& array) {
  if (array.empty()) return std::nullopt;
  return array[uniformRandomIndex(array.size())];
}

template <typename T>
const T* objectOrNilAtIndex(const std::vector<T>& array, size_t index) {
  return index < array.size() ? &array[index] : nullptr;
}

// Property-list and JSON forms of arrays held as values. A non-array, or one holding something
// the form cannot carry (null in a property list; NaN, binary data or invalid UTF-8 in JSON),
// gives nullopt.
std::optional<base::Value> arrayWithPlistData(std::string_view bytes);
std::optional<base::Value> arrayWithPlistString(std::string_view text);
std::optional<std::string> plistData(const base::Value& array);    // binary
std::optional<std::string> plistString(const base::Value& array);  // XML
std::optional<std::string> jsonStringEncoded(const base::Value& array);
std::optional<std::string> jsonPrettyStringEncoded(const base::Value& array);
// Whether the value can be written as JSON.
bool isValidJSONObject(const base::Value& value);

// The forms above for any container value (arrays and dictionaries share them).
std::optional<std::string> plistBinaryForm(const base::Value& container);
std::optional<std::string> plistXmlForm(const base::Value& container);
std::optional<std::string> jsonForm(const base::Value& container, bool pretty);

// A lenient number from any value: numbers and booleans as they are; text "true"/"yes"/"false"/
// "no" (any case) as booleans, "nil"/"null" as none, text with "." as its leading double, other
// text as its leading integer (0 without digits); anything else none.
std::optional<base::Value> NSNumberFromID(const base::Value& value);
// A number from text: keywords (trimmed, any case), "0x"/"-0x" hexadecimal (32 bits, saturating),
// else the current locale's decimal format, which must read the whole untrimmed text.
std::optional<base::Value> numberWithString(std::string_view text);

}  // namespace farview::kit
