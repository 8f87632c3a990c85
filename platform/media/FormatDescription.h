// What a stream's samples are: codec, picture size and the parameter sets a decoder starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "media/Geometry.h"
#include "media/MediaStatus.h"

namespace media {

enum class CodecType { h264, hevc };

// Immutable once built, so one description can be shared between the thread that builds it, the
// samples that carry it and the decoder thread.
class FormatDescription {
 public:
  // Parameter sets are NAL units without start codes; their bytes are copied. Samples described
  // by the result frame each NAL unit with a big-endian length of nalUnitHeaderLength bytes
  // (1, 2 or 4). On failure returns null and sets *status when given.
  static std::shared_ptr<const FormatDescription> createFromH264ParameterSets(
      std::span<const uint8_t> sps, std::span<const uint8_t> pps, int nalUnitHeaderLength,
      MediaStatus* status = nullptr);
  static std::shared_ptr<const FormatDescription> createFromHevcParameterSets(
      std::span<const uint8_t> vps, std::span<const uint8_t> sps, std::span<const uint8_t> pps,
      int nalUnitHeaderLength, MediaStatus* status = nullptr);

  CodecType codecType() const { return codecType_; }
  int nalUnitHeaderLength() const { return nalUnitHeaderLength_; }
  Dimensions codedDimensions() const { return codedDimensions_; }
  // The picture as shown: the coded size less the cropping window, in pixels.
  Dimensions dimensions() const { return dimensions_; }
  AspectRatio sampleAspectRatio() const { return sampleAspectRatio_; }
  // The shown size with the sample aspect ratio applied to the width.
  Size presentationSize() const;
  uint32_t bitDepth() const { return bitDepth_; }
  // In the order a decoder wants them: (VPS,) SPS, PPS.
  const std::vector<std::vector<uint8_t>>& parameterSets() const { return parameterSets_; }

  // Same codec, framing and parameter sets: samples of one decode equally under either.
  friend bool operator==(const FormatDescription& a, const FormatDescription& b) {
    return a.codecType_ == b.codecType_ && a.nalUnitHeaderLength_ == b.nalUnitHeaderLength_ &&
           a.parameterSets_ == b.parameterSets_;
  }

 private:
  FormatDescription() = default;

  CodecType codecType_ = CodecType::h264;
  int nalUnitHeaderLength_ = 4;
  Dimensions codedDimensions_;
  Dimensions dimensions_;
  AspectRatio sampleAspectRatio_;
  uint32_t bitDepth_ = 8;
  std::vector<std::vector<uint8_t>> parameterSets_;
};

}  // namespace media
