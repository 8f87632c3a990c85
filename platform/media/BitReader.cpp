#include "media/BitReader.h"

namespace media {

std::vector<uint8_t> BitReader::unescape(std::span<const uint8_t> nal) {
  std::vector<uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (uint8_t byte : nal) {
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

uint32_t BitReader::readBits(int count) {
  if (count <= 0 || failed_) return 0;
  if (count > 32 || static_cast<size_t>(count) > bytes_.size() * 8 - position_) {
    failed_ = true;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = bytes_[position_ >> 3];
    value = (value << 1) | ((byte >> (7 - (position_ & 7))) & 1u);
    ++position_;
  }
  return value;
}

void BitReader::skipBits(size_t count) {
  if (failed_) return;
  if (count > bytes_.size() * 8 - position_) {
    failed_ = true;
    return;
  }
  position_ += count;
}

uint32_t BitReader::readUnsignedExpGolomb() {
  int leadingZeros = 0;
  while (!failed_ && readBits(1) == 0) {
    // 32 zeros would need a 33-bit value; no field we read is that large.
    if (++leadingZeros > 31) failed_ = true;
  }
  if (failed_) return 0;
  const uint64_t value = (uint64_t{1} << leadingZeros) - 1 + readBits(leadingZeros);
  return failed_ ? 0 : static_cast<uint32_t>(value);
}

int32_t BitReader::readSignedExpGolomb() {
  const uint32_t code = readUnsignedExpGolomb();
  // 1, 2, 3, 4... map to 1, -1, 2, -2...; the largest code maps inside int32 range.
  const int64_t magnitude = (static_cast<int64_t>(code) + 1) / 2;
  return static_cast<int32_t>((code & 1) ? magnitude : -magnitude);
}

}  // namespace media
