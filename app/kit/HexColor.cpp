#include "kit/HexColor.h"

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "kit/Trim.h"

namespace farview::kit {

namespace {

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The leading hexadecimal digits of `part` as a number; 0 when it does not start with one.
uint32_t leadingHex(std::u16string_view part) {
  uint32_t value = 0;
  for (char16_t c : part) {
    int digit = hexDigit(c);
    if (digit < 0) break;
    value = value * 16 + uint32_t(digit);
  }
  return value;
}

// Channels are computed in single precision, as the designs' colours always were.
double channel(uint32_t value) { return double(float(value) / 255.0f); }

}  // namespace

std::optional<gfx::Color> colorWithHexString(std::string_view text) {
  // Lengths count UTF-16 units, so stray non-ASCII characters cannot shift the pairs.
  std::u16string hex = base::toUtf16(base::toUpper(trim(text)));
  std::u16string_view s = hex;
  if (s.starts_with(u"#")) {
    s.remove_prefix(1);
  } else if (s.starts_with(u"0X")) {
    s.remove_prefix(2);
  }
  auto pair = [&](size_t i) { return channel(leadingHex(s.substr(i, 2))); };
  // A short form's digit stands for itself twice: "F" is "FF", so "#FFF" is white.
  auto single = [&](size_t i) { return channel(leadingHex(s.substr(i, 1)) * 17); };
  switch (s.size()) {
    case 6:
      return gfx::Color::fromRGBA(pair(0), pair(2), pair(4));
    case 8:
      return gfx::Color::fromRGBA(pair(0), pair(2), pair(4), pair(6));
    case 3:
      return gfx::Color::fromRGBA(single(0), single(1), single(2));
    case 4:
      return gfx::Color::fromRGBA(single(0), single(1), single(2), single(3));
    default:
      return std::nullopt;
  }
}

}  // namespace farview::kit
