// Lays an encoded frame out as the transport's DecodeUnit: parameter sets first, each in its own
// buffer, then the picture data. The unit and its buffers stay valid until the next build.
#pragma once

#include <cstdint>
#include <vector>

#include <ferrolink/ferrolink.h>

#include "VideoEncoder.h"

namespace ferrolink {

class DecodeUnitBuilder {
 public:
  DecodeUnit* build(const VideoEncoder::Frame& frame, uint32_t frameNumber,
                    uint32_t presentationTimeMs);

 private:
  void add(const std::vector<uint8_t>& bytes, uint32_t bufferType);

  std::vector<std::vector<char>> storage_;
  std::vector<DecodeBufferEntry> entries_;
  DecodeUnit unit_{};
};

}  // namespace ferrolink
