#include "base/Value.h"

#include <cmath>
#include <limits>

namespace base {
namespace {

// Deep enough for any real message or document, shallow enough that later recursive walks of
// the tree cannot exhaust the stack.
constexpr int kMaxDepth = 512;

const Value& nullValue() {
  static const Value null;
  return null;
}

int64_t saturatingTruncate(double d, int64_t fallback) {
  if (std::isnan(d)) return fallback;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

std::string asString(const Value& value, std::string_view fallback) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  return std::string(fallback);
}

int64_t asInteger(const Value& value, int64_t fallback) {
  switch (value.type()) {
    case Value::value_t::number_integer:
      return value.get<int64_t>();
    case Value::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                               : int64_t(u);
    }
    case Value::value_t::number_float:
      return saturatingTruncate(value.get<double>(), fallback);
    default:
      return fallback;
  }
}

double asDouble(const Value& value, double fallback) {
  return value.is_number() ? value.get<double>() : fallback;
}

bool asBool(const Value& value, bool fallback) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_float()) return value.get<double>() != 0;
  if (value.is_number()) return value.get<int64_t>() != 0;
  return fallback;
}

Value asArray(const Value& value) { return value.is_array() ? value : Value::array(); }

Value asObject(const Value& value) { return value.is_object() ? value : Value::object(); }

const Value& member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullValue();
  auto it = object.find(key);
  return it == object.end() ? nullValue() : *it;
}

std::string getString(const Value& object, std::string_view key, std::string_view fallback) {
  return asString(member(object, key), fallback);
}

int64_t getInteger(const Value& object, std::string_view key, int64_t fallback) {
  return asInteger(member(object, key), fallback);
}

double getDouble(const Value& object, std::string_view key, double fallback) {
  return asDouble(member(object, key), fallback);
}

bool getBool(const Value& object, std::string_view key, bool fallback) {
  return asBool(member(object, key), fallback);
}

Value getArray(const Value& object, std::string_view key) { return asArray(member(object, key)); }

Value getObject(const Value& object, std::string_view key) { return asObject(member(object, key)); }

std::optional<Value> parseJson(std::string_view text) {
  // The parser takes a NUL for the end of its input and would accept whatever came before it;
  // JSON has no place for a raw NUL (inside a string it must be escaped), so the text is malformed.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool tooDeep = false;
  Value::parser_callback_t guard = [&tooDeep](int depth, Value::parse_event_t, Value&) {
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  Value value = Value::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

std::string toJsonString(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace base
