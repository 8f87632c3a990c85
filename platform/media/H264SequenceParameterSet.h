// The fields of an H.264 sequence parameter set that describe the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/Geometry.h"

namespace media {

struct H264SequenceParameterSet {
  uint32_t id = 0;
  uint32_t profileIdc = 0;
  uint32_t levelIdc = 0;
  uint32_t chromaFormatIdc = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint32_t bitDepthLuma = 8;
  uint32_t bitDepthChroma = 8;
  Dimensions codedSize;    // whole macroblocks
  Dimensions croppedSize;  // what is shown: the coded size less the cropping window
  uint32_t cropLeft = 0;   // cropping window in luma samples
  uint32_t cropRight = 0;
  uint32_t cropTop = 0;
  uint32_t cropBottom = 0;
  AspectRatio sampleAspectRatio;

  // Parses one NAL unit (header byte included, start code not). Returns nothing when the unit is
  // not an SPS, is cut short, or describes a picture no decoder would accept.
  static std::optional<H264SequenceParameterSet> parse(std::span<const uint8_t> nal);
};

}  // namespace media
