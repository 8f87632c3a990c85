#include "media/Geometry.h"

#include <array>
#include <numeric>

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

}  // namespace media
