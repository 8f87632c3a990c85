/*
 * Turns the accepted text forms of a Bluetooth UUID into sixteen bytes and writes them back as one
 * lower-case form. Short forms are laid over the Bluetooth base, and the valid flag is set last,
 * after the whole text has been read.
 */
#include "hid/BluetoothUUID.h"

#include <cstdio>

namespace hid {
namespace {

// 0000xxxx-0000-1000-8000-00805f9b34fb
constexpr std::array<uint8_t, 16> kBase = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits into bytes from `out` on; false on anything else.
bool readHex(std::string_view text, uint8_t* out) {
  // Reads in pairs, so the length has to be even: the callers pass 4, 8 or 32 digits.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

BluetoothUUID BluetoothUUID::fromString(std::string_view text) {
  BluetoothUUID uuid;
  if (text.size() == 4 || text.size() == 8) {
    uuid.bytes_ = kBase;
    // Four digits start at byte (8 - 4) / 2 = 2, eight at byte 0.
    if (!readHex(text, uuid.bytes_.data() + (8 - text.size()) / 2)) return {};
  } else if (text.size() == 36) {
    // 8-4-4-4-12
    static constexpr size_t kDashes[] = {8, 13, 18, 23};
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool dash = i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3];
      // Refuses a missing dash as well as one in another place.
      if (dash != (text[i] == '-')) return {};
      if (!dash) digits += text[i];
    }
    if (!readHex(digits, uuid.bytes_.data())) return {};
  } else {
    return {};
  }
  uuid.valid_ = true;
  return uuid;
}

std::string BluetoothUUID::string() const {
  if (!valid_) return {};
  // 32 digits, four dashes and the final zero.
  char out[37];
  const auto& b = bytes_;
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace hid
