// An Annex-B H.264 file cut into the frames the host sends in place of its drawn desktop: one
// access unit per frame, parameter sets apart, every IDR a key frame that carries the parameter
// sets in force. Nothing is decoded or encoded; the picture size comes from the sequence
// parameter set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VideoEncoder.h"

namespace ferrolink {

class ReplaySource {
 public:
  // Reads and cuts the file; nothing (with the reason) when it holds no usable H.264 stream.
  static std::optional<ReplaySource> load(const std::string& path, std::string* error);
  // The same from bytes already in memory.
  static std::optional<ReplaySource> parse(std::span<const uint8_t> stream, std::string* error);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t size() const { return frames_.size(); }
  const VideoEncoder::Frame& frame(size_t index) const { return frames_[index]; }

  // The first key frame at or after index, going round to the start: where a loop begins and
  // where a receiver that lost its state picks up again.
  size_t keyFrameFrom(size_t index) const;

  // The displayed size a sequence parameter set (without its start code) describes.
  static std::optional<std::pair<int, int>> pictureSize(std::span<const uint8_t> sps);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<VideoEncoder::Frame> frames_;
};

}  // namespace ferrolink
