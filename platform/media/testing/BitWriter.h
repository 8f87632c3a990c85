// Test support: writes bitstream syntax so tests can build parameter sets field by field.
#pragma once

#include <cstdint>
#include <vector>

namespace media::testing {

class BitWriter {
 public:
  BitWriter& bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    return *this;
  }
  BitWriter& flag(bool value) { return bits(value ? 1 : 0, 1); }
  BitWriter& ue(uint64_t value) {
    const uint64_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    bits(0, length);
    return bits(code, length + 1);
  }
  BitWriter& se(int64_t value) {
    return ue(value > 0 ? static_cast<uint64_t>(value) * 2 - 1 : static_cast<uint64_t>(-value) * 2);
  }

  // The NAL unit: stop bit, byte alignment and emulation prevention.
  std::vector<uint8_t> finishNal() {
    bit(1);
    while (used_ != 0) bit(0);
    std::vector<uint8_t> escaped;
    int zeros = 0;
    for (uint8_t byte : bytes_) {
      if (zeros >= 2 && byte <= 3) {
        escaped.push_back(3);
        zeros = 0;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      escaped.push_back(byte);
    }
    return escaped;
  }

 private:
  void bit(uint64_t value) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<uint8_t>(value << (7 - used_));
    used_ = (used_ + 1) % 8;
  }

  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace media::testing
