#include "base/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace base {
namespace {

// Line and character column of a byte offset.
JsonReadError errorAt(std::string_view text, size_t offset, JsonReadError::Kind kind) {
  offset = std::min(offset, text.size());
  JsonReadError error;
  error.kind = kind;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++error.line;
      lineStart = i + 1;
    }
  }
  size_t characters = 0;
  for (size_t i = lineStart; i < offset; ++i) {
    // Count lead bytes only: continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  error.column = characters + 1;
  return error;
}

// The offset of the first opening bracket nested deeper than maxDepth, if any. Brackets inside
// strings do not count; the scan needs no valid JSON around them.
std::optional<size_t> tooDeepAt(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// The tree builder, recording where reading stopped instead of throwing.
class RecordingDomParser : public nlohmann::detail::json_sax_dom_parser<Value> {
 public:
  explicit RecordingDomParser(Value& result)
      : nlohmann::detail::json_sax_dom_parser<Value>(result, /*allow_exceptions_=*/false) {}

  template <class Exception>
  bool parse_error(size_t position, const std::string& /*lastToken*/, const Exception& /*ex*/) {
    failedAt = position;
    return false;
  }

  std::optional<size_t> failedAt;
};

bool allNumbersFinite(const OrderedValue& value) {
  switch (value.type()) {
    case OrderedValue::value_t::number_float:
      return std::isfinite(value.get<double>());
    case OrderedValue::value_t::array:
    case OrderedValue::value_t::object:
      return std::all_of(value.begin(), value.end(),
                         [](const OrderedValue& child) { return allNumbersFinite(child); });
    default:
      return true;
  }
}

}  // namespace

std::variant<Value, JsonReadError> readUserJson(std::string_view text, size_t maxDepth) {
  if (std::optional<size_t> offset = tooDeepAt(text, maxDepth)) {
    return errorAt(text, *offset, JsonReadError::Kind::kTooDeep);
  }
  // The parser takes a NUL for the end of the input, which would accept whatever follows it: a
  // raw NUL is never JSON, so reading stops there and it is the error.
  const size_t nul = text.find('\0');
  const std::string_view read = text.substr(0, nul);
  Value value;
  RecordingDomParser parser(value);
  const bool parsed = Value::sax_parse(read.begin(), read.end(), &parser);
  if (parsed && !parser.failedAt && nul != std::string_view::npos) {
    return errorAt(text, nul, JsonReadError::Kind::kSyntax);
  }
  if (!parsed || parser.failedAt) {
    // The position counts from 1 and names the character where reading stopped (a malformed
    // token, or a number too large for a double).
    const size_t position = parser.failedAt.value_or(read.size() + 1);
    return errorAt(text, position > 0 ? position - 1 : 0, JsonReadError::Kind::kSyntax);
  }
  if (!value.is_object() && !value.is_array()) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    return errorAt(text, start == std::string_view::npos ? 0 : start,
                   JsonReadError::Kind::kTopLevel);
  }
  return value;
}

std::optional<std::string> prettyJson(const OrderedValue& value) {
  if (!allNumbersFinite(value)) return std::nullopt;
  try {
    return value.dump(2, ' ', /*ensure_ascii=*/false, OrderedValue::error_handler_t::strict);
  } catch (const OrderedValue::type_error&) {
    return std::nullopt;  // a string that is not UTF-8
  }
}

double shortestDoubleForFloat(float value) {
  if (!std::isfinite(value)) return value;
  char buffer[64];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double result = value;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

}  // namespace base
