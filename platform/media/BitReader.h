// Bounded reader over the payload of a parameter-set NAL unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace media {

// Reads bits MSB first. A read past the end, or an exp-Golomb code too long for 32 bits, returns
// zero and latches failed(), so parsers can read a whole structure and check once at the end.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The reader only points at its bytes; a temporary would be gone before the first read.
  explicit BitReader(std::vector<uint8_t>&&) = delete;

  // Strips the emulation-prevention byte from every 00 00 03 sequence, turning a NAL unit's
  // escaped payload back into its raw bit sequence.
  static std::vector<uint8_t> unescape(std::span<const uint8_t> nal);

  uint32_t readBits(int count);  // count in 0..32
  bool readFlag() { return readBits(1) != 0; }
  void skipBits(size_t count);
  uint32_t readUnsignedExpGolomb();
  int32_t readSignedExpGolomb();

  bool failed() const { return failed_; }
  size_t bitsLeft() const { return failed_ ? 0 : bytes_.size() * 8 - position_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;  // in bits
  bool failed_ = false;
};

}  // namespace media
