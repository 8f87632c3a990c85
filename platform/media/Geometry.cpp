#include "media/Geometry.h"

#include <array>
#include <numeric>

#include "media/BitReader.h"

namespace media {

AspectRatio AspectRatio::fromIndicator(uint32_t indicator, uint32_t width, uint32_t height) {
  static constexpr std::array<AspectRatio, 17> kTable = {{
      {1, 1},
      {1, 1},
      {12, 11},
      {10, 11},
      {16, 11},
      {40, 33},
      {24, 11},
      {20, 11},
      {32, 11},
      {80, 33},
      {18, 11},
      {15, 11},
      {64, 33},
      {160, 99},
      {4, 3},
      {3, 2},
      {2, 1},
  }};
  if (indicator == 255) {
    if (width == 0 || height == 0) return {};
    const uint32_t divisor = std::gcd(width, height);
    return {width / divisor, height / divisor};
  }
  return indicator < kTable.size() ? kTable[indicator] : AspectRatio{};
}

AspectRatio AspectRatio::readSignalled(BitReader& reader) {
  if (!reader.readFlag() || !reader.readFlag()) return {};  // VUI present, aspect ratio present
  const uint32_t indicator = reader.readBits(8);
  uint32_t width = 0;
  uint32_t height = 0;
  if (indicator == 255) {
    width = reader.readBits(16);
    height = reader.readBits(16);
  }
  return fromIndicator(indicator, width, height);
}

}  // namespace media
