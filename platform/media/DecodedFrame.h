// A decoded picture, ready to be uploaded as a YUV texture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "media/Geometry.h"

namespace media {

enum class ColorMatrix { bt601, bt709, bt2020 };

// Always 8-bit 4:2:0: plane 0 is luma at full size, planes 1 (Cb) and 2 (Cr) are half size,
// rounded up. Shared read-only between the decoder thread and the compositor.
struct DecodedFrame {
  struct Plane {
    const uint8_t* data = nullptr;
    int stride = 0;  // bytes from one row to the next
    int width = 0;
    int height = 0;
  };

  Dimensions dimensions;
  std::array<Plane, 3> planes;
  AspectRatio sampleAspectRatio;
  bool fullRange = false;  // 0-255 rather than 16-235 luma
  ColorMatrix colorMatrix = ColorMatrix::bt709;
  std::optional<int64_t> presentationTimeStamp;
  std::shared_ptr<const void> storage;  // keeps the plane memory alive

  // The picture's size with the sample aspect ratio applied to the width.
  Size presentationSize() const {
    return {static_cast<double>(dimensions.width) * sampleAspectRatio.numerator /
                sampleAspectRatio.denominator,
            static_cast<double>(dimensions.height)};
  }
};

}  // namespace media
