#include "base/Uuid.h"

#include <cstring>

#include "base/Random.h"

namespace base {

Uuid Uuid::random() {
  std::string random = randomBytes(16);
  std::array<uint8_t, 16> bytes;
  std::memcpy(bytes.data(), random.data(), bytes.size());
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::string Uuid::format(const char* digits) const {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 0x0F];
  }
  return out;
}

std::string Uuid::uuidString() const { return format("0123456789ABCDEF"); }

std::string Uuid::lowercaseString() const { return format("0123456789abcdef"); }

}  // namespace base
