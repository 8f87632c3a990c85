#include "base/Strings.h"

#include <locale.h>
#include <cstdlib>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace base {
namespace {

// ICU's macros index with int32_t; texts beyond 2 GB are not UI text and are simply capped.
int32_t clampedLength(std::string_view text) {
  return text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(text.size());
}

const uint8_t* bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

size_t skipWhitespace(std::string_view text) {
  const uint8_t* s = bytes(text);
  int32_t length = clampedLength(text);
  int32_t i = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
    i = next;
  }
  return static_cast<size_t>(i);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <typename Int>
Int parseLeadingInteger(std::string_view text) {
  size_t i = skipWhitespace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude limit differs by one between the two signs.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<Int>::max()) + 1
                                  : uint64_t(std::numeric_limits<Int>::max());
  uint64_t magnitude = 0;
  bool saturated = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    uint64_t digit = uint64_t(text[i] - '0');
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (saturated)
    return negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  if (negative) return magnitude == 0 ? Int(0) : Int(-int64_t(magnitude - 1) - 1);
  return Int(magnitude);
}

locale_t cLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

std::unique_ptr<icu::BreakIterator> makeCharacterIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  return iterator;
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                 UErrorCode*);

std::string mapCase(std::string_view text, CaseFunction function) {
  UErrorCode status = U_ZERO_ERROR;
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> caseMap(
      ucasemap_open("", 0, &status), &ucasemap_close);
  if (!caseMap) return std::string(text);
  int32_t length = clampedLength(text);
  std::string out(text.size() + text.size() / 2 + 4, '\0');
  status = U_ZERO_ERROR;
  int32_t needed = function(caseMap.get(), out.data(), static_cast<int32_t>(out.size()),
                            text.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(needed));
    status = U_ZERO_ERROR;
    needed = function(caseMap.get(), out.data(), needed, text.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(needed));
  return out;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
  }
}

bool isValidUtf8(std::string_view text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const uint8_t* s = bytes(text);
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string trim(std::string_view text) {
  const uint8_t* s = bytes(text);
  int32_t length = clampedLength(text);
  int32_t start = static_cast<int32_t>(skipWhitespace(text));
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, start, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return std::string(text.substr(size_t(start), size_t(end - start)));
}

std::u16string toUtf16(std::string_view text) {
  const uint8_t* s = bytes(text);
  int32_t length = clampedLength(text);
  std::u16string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (U_IS_BMP(c)) {
      out += char16_t(c);
    } else {
      out += char16_t(U16_LEAD(c));
      out += char16_t(U16_TRAIL(c));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  const char16_t* s = text.data();
  int32_t length = text.size() > size_t(std::numeric_limits<int32_t>::max())
                       ? std::numeric_limits<int32_t>::max()
                       : static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(s, i, length, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t buffer[4];
    int32_t written = 0;
    U8_APPEND_UNSAFE(buffer, written, c);
    out.append(reinterpret_cast<const char*>(buffer), size_t(written));
  }
  return out;
}

size_t utf16Length(std::string_view text) {
  const uint8_t* s = bytes(text);
  int32_t length = clampedLength(text);
  size_t units = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string utf16Substring(std::string_view text, size_t location, size_t length) {
  const uint8_t* s = bytes(text);
  int32_t size = clampedLength(text);
  size_t end = length > std::numeric_limits<size_t>::max() - location
                   ? std::numeric_limits<size_t>::max()
                   : location + length;
  // A boundary inside a surrogate pair moves back to the start of that character, so half a pair
  // is never taken.
  int32_t startByte = size;
  int32_t endByte = size;
  size_t units = 0;
  bool startFound = false;
  for (int32_t i = 0; i < size;) {
    int32_t characterStart = i;
    UChar32 c;
    U8_NEXT(s, i, size, c);
    size_t next = units + (c > 0xFFFF ? 2 : 1);
    if (!startFound && next > location) {
      startByte = characterStart;
      startFound = true;
    }
    if (next > end) {
      endByte = characterStart;
      break;
    }
    units = next;
  }
  if (endByte < startByte) endByte = startByte;
  return std::string(text.substr(size_t(startByte), size_t(endByte - startByte)));
}

std::string logExcerpt(std::string_view text, size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < maxBytes) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    // A whole UTF-8 sequence, or one byte of an ill-formed one.
    size_t length = 1;
    if (c >= 0xC0) length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + length > text.size() || !isValidUtf8(text.substr(i, length))) length = 1;
    out.append(text.substr(i, length));
    i += length;
  }
  if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string truncateUtf16(std::string_view text, size_t maxUnits) {
  if (utf16Length(text) <= maxUnits) return std::string(text);
  thread_local std::unique_ptr<icu::BreakIterator> iterator = makeCharacterIterator();
  const uint8_t* s = bytes(text);
  int32_t size = clampedLength(text);

  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), size, &status);
  if (U_FAILURE(status) || !iterator) {
    utext_close(utext);
    // Without ICU's segmentation, still keep whole code points.
    return utf16Substring(text, 0, maxUnits);
  }
  iterator->setText(utext, status);
  int32_t kept = 0;
  size_t units = 0;
  for (int32_t boundary = iterator->next();
       boundary != icu::BreakIterator::DONE && U_SUCCESS(status); boundary = iterator->next()) {
    size_t clusterUnits = 0;
    for (int32_t i = kept; i < boundary;) {
      UChar32 c;
      U8_NEXT(s, i, boundary, c);
      clusterUnits += c > 0xFFFF ? 2 : 1;
    }
    if (units + clusterUnits > maxUnits) break;
    units += clusterUnits;
    kept = boundary;
  }
  // Detach the iterator from the text before the text goes away.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  return std::string(text.substr(0, size_t(kept)));
}

int64_t integerValue(std::string_view text) { return parseLeadingInteger<int64_t>(text); }

int32_t intValue(std::string_view text) { return parseLeadingInteger<int32_t>(text); }

double doubleValue(std::string_view text) {
  size_t start = skipWhitespace(text);
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  // Only the validated prefix reaches strtod, so it never sees hex, "inf" or "nan" forms.
  std::string number(text.substr(start, i - start));
  return strtod_l(number.c_str(), nullptr, cLocale());
}

bool boolValue(std::string_view text) {
  size_t i = skipWhitespace(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string toLower(std::string_view text) { return mapCase(text, &ucasemap_utf8ToLower); }

std::string toUpper(std::string_view text) { return mapCase(text, &ucasemap_utf8ToUpper); }

std::string addingPercentEncodingForURLQuery(std::string_view text, std::string_view alsoEncode) {
  static constexpr std::string_view kAllowedMarks = "!$&'()*+,-./:;=?@_~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool allowed = ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || kAllowedMarks.find(c) != std::string_view::npos) &&
                         alsoEncode.find(c) == std::string_view::npos;
    if (allowed) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace base
