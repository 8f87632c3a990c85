// The host's sound: a soft two-note chime every two seconds over silence, so that a listener
// hears that audio flows without a tone that wears on the ear.
#pragma once

#include <cstdint>

namespace ferrolink {

class ToneGenerator {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kBlockFrames = kSampleRate / 100;  // 10 ms
  static constexpr int kBlockBytes = kBlockFrames * kChannels * 2;

  // Writes the next kBlockFrames interleaved frames (s16, native little-endian).
  void nextBlock(int16_t* out);

 private:
  uint64_t frame_ = 0;
};

}  // namespace ferrolink
