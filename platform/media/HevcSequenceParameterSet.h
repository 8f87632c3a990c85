// The fields of an HEVC sequence parameter set that describe the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "media/Geometry.h"

namespace media {

struct HevcSequenceParameterSet {
  uint32_t id = 0;
  uint32_t videoParameterSetId = 0;
  uint32_t maxSubLayers = 1;
  uint32_t profileIdc = 0;  // general_profile_idc: 1 Main, 2 Main 10
  uint32_t tierFlag = 0;
  uint32_t levelIdc = 0;
  uint32_t chromaFormatIdc = 1;  // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint32_t bitDepthLuma = 8;
  uint32_t bitDepthChroma = 8;
  Dimensions codedSize;    // pic_width/height_in_luma_samples
  Dimensions croppedSize;  // the coded size less the conformance window
  uint32_t cropLeft = 0;   // conformance window in luma samples
  uint32_t cropRight = 0;
  uint32_t cropTop = 0;
  uint32_t cropBottom = 0;
  AspectRatio sampleAspectRatio;

  // Parses one NAL unit (two header bytes included, start code not). Returns nothing when the
  // unit is not an SPS, is cut short, or describes a picture no decoder would accept.
  static std::optional<HevcSequenceParameterSet> parse(std::span<const uint8_t> nal);
};

}  // namespace media
