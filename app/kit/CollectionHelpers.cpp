#include "kit/CollectionHelpers.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/PropertyList.h"
#include "base/Random.h"
#include "base/Strings.h"
#include "kit/DataHelpers.h"
#include "kit/StringHelpers.h"
#include "kit/Trim.h"

namespace farview::kit {

size_t uniformRandomIndex(size_t n) {
  // Rejection sampling keeps the draw uniform for any n.
  const uint64_t limit = std::numeric_limits<uint64_t>::max() -
                         std::numeric_limits<uint64_t>::max() % static_cast<uint64_t>(n);
  for (;;) {
    uint64_t draw = 0;
    std::string bytes = base::randomBytes(sizeof draw);
    std::memcpy(&draw, bytes.data(), sizeof draw);
    if (draw < limit) return static_cast<size_t>(draw % n);
  }
}

std::optional<base::Value> arrayWithPlistData(std::string_view bytes) {
  auto value = base::PropertyList::parse(bytes);
  if (!value || !value->is_array()) return std::nullopt;
  return value;
}

std::optional<base::Value> arrayWithPlistString(std::string_view text) {
  return arrayWithPlistData(text);
}

namespace {

bool holdsNull(const base::Value& value) {
  if (value.is_null()) return true;
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (holdsNull(element)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> plistBinaryForm(const base::Value& container) {
  if (holdsNull(container)) return std::nullopt;
  return base::PropertyList::toBinary(container);
}

std::optional<std::string> plistXmlForm(const base::Value& container) {
  if (holdsNull(container)) return std::nullopt;
  auto xml = base::PropertyList::toXml(container);
  if (!xml) return std::nullopt;
  return utf8String(*xml);
}

std::optional<std::string> jsonForm(const base::Value& container, bool pretty) {
  if (!isValidJSONObject(container)) return std::nullopt;
  return pretty ? container.dump(2) : container.dump();
}

std::optional<std::string> plistData(const base::Value& array) {
  if (!array.is_array()) return std::nullopt;
  return plistBinaryForm(array);
}

std::optional<std::string> plistString(const base::Value& array) {
  if (!array.is_array()) return std::nullopt;
  return plistXmlForm(array);
}

bool isValidJSONObject(const base::Value& value) {
  switch (value.type()) {
    case base::Value::value_t::number_float:
      return std::isfinite(value.get<double>());
    case base::Value::value_t::binary:
    case base::Value::value_t::discarded:
      return false;
    case base::Value::value_t::string:
      return base::isValidUtf8(value.get_ref<const std::string&>());
    case base::Value::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (!base::isValidUtf8(key) || !isValidJSONObject(member)) return false;
      }
      return true;
    case base::Value::value_t::array:
      for (const auto& element : value) {
        if (!isValidJSONObject(element)) return false;
      }
      return true;
    default:
      return true;
  }
}

std::optional<std::string> jsonStringEncoded(const base::Value& array) {
  if (!array.is_array()) return std::nullopt;
  return jsonForm(array, false);
}

std::optional<std::string> jsonPrettyStringEncoded(const base::Value& array) {
  if (!array.is_array()) return std::nullopt;
  return jsonForm(array, true);
}

std::optional<base::Value> NSNumberFromID(const base::Value& value) {
  if (value.is_number() || value.is_boolean()) return value;
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::string lower = base::toLower(text);
  if (lower == "true" || lower == "yes") return base::Value(true);
  if (lower == "false" || lower == "no") return base::Value(false);
  if (lower == "nil" || lower == "null") return std::nullopt;
  if (text.find('.') != std::string::npos) return base::Value(base::doubleValue(text));
  return base::Value(base::integerValue(text));
}

std::optional<base::Value> numberWithString(std::string_view text) {
  std::string lower = base::toLower(trim(text));
  if (lower.empty()) return std::nullopt;
  if (lower == "true" || lower == "yes") return base::Value(true);
  if (lower == "false" || lower == "no") return base::Value(false);
  if (lower == "nil" || lower == "null" || lower == "<null>") return std::nullopt;
  int sign = lower.rfind("0x", 0) == 0 ? 1 : lower.rfind("-0x", 0) == 0 ? -1 : 0;
  if (sign != 0) {
    size_t i = sign > 0 ? 2 : 3;
    uint64_t parsed = 0;
    size_t digits = 0;
    for (; i < lower.size(); ++i, ++digits) {
      char c = lower[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) break;
      parsed = std::min<uint64_t>(parsed * 16 + static_cast<uint64_t>(digit), UINT32_MAX);
    }
    if (digits == 0) return std::nullopt;
    return base::Value(sign * static_cast<int64_t>(parsed));
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::Formattable result;
  icu::ParsePosition position(0);
  format->parse(input, result, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  if (result.getType() == icu::Formattable::kLong || result.getType() == icu::Formattable::kInt64) {
    return base::Value(static_cast<int64_t>(result.getInt64(status)));
  }
  double number = result.getDouble(status);
  if (U_FAILURE(status) || !std::isfinite(number)) return std::nullopt;
  return base::Value(number);
}

}  // namespace farview::kit
