// Dynamic data from outside the program (web messages, documents, stored records).
// It is read leniently: a member that is missing or of the wrong type reads as the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base {

using Value = nlohmann::json;

// Conversions of one value. Integers come from numbers only (a double is truncated toward zero
// and saturates at the int64 limits; NaN gives the default); doubles from numbers only; booleans
// from booleans and numbers (non-zero is true); strings from strings only.
std::string asString(const Value& value, std::string_view fallback = {});
int64_t asInteger(const Value& value, int64_t fallback = 0);
double asDouble(const Value& value, double fallback = 0);
bool asBool(const Value& value, bool fallback = false);
// An array or object, else an empty one.
Value asArray(const Value& value);
Value asObject(const Value& value);

// The member `key` of an object, converted as above. A non-object reads as having no members.
const Value& member(const Value& object, std::string_view key);
std::string getString(const Value& object, std::string_view key, std::string_view fallback = {});
int64_t getInteger(const Value& object, std::string_view key, int64_t fallback = 0);
double getDouble(const Value& object, std::string_view key, double fallback = 0);
bool getBool(const Value& object, std::string_view key, bool fallback = false);
Value getArray(const Value& object, std::string_view key);
Value getObject(const Value& object, std::string_view key);

// Parses JSON text without throwing: the whole of `text` must be one JSON value. nullopt for
// malformed text (a raw NUL anywhere included), invalid UTF-8 or nesting deeper than a sane
// document needs.
std::optional<Value> parseJson(std::string_view text);

// Compact JSON text. Never throws: invalid UTF-8 in strings is written as U+FFFD.
std::string toJsonString(const Value& value);

}  // namespace base
