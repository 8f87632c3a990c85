// The cropping (conformance) window of a sequence, which H.264 and HEVC code alike.
#pragma once

#include <cstdint>

#include "media/BitReader.h"

namespace media {

// Reads the four window offsets, which count chroma samples (and field pairs for interlaced
// H.264), into `sps`'s crop fields in luma samples. False when the window would leave no picture.
template <class Sps>
bool readCropWindow(BitReader& reader, Sps& sps, uint32_t width, uint32_t height,
                    uint32_t chromaArrayType, uint32_t fieldFactor = 1) {
  const uint32_t unitX = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
  const uint32_t unitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
  const uint32_t left = reader.readUnsignedExpGolomb();
  const uint32_t right = reader.readUnsignedExpGolomb();
  const uint32_t top = reader.readUnsignedExpGolomb();
  const uint32_t bottom = reader.readUnsignedExpGolomb();
  // Compare in 64 bits: hostile offsets can be near 2^32.
  if (uint64_t{left} + right >= width / unitX || uint64_t{top} + bottom >= height / unitY) {
    return false;
  }
  sps.cropLeft = left * unitX;
  sps.cropRight = right * unitX;
  sps.cropTop = top * unitY;
  sps.cropBottom = bottom * unitY;
  return true;
}

}  // namespace media
