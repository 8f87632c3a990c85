#include "ToneGenerator.h"

#include <cmath>
#include <numbers>

namespace ferrolink {

void ToneGenerator::nextBlock(int16_t* out) {
  constexpr uint64_t kPeriod = 2 * kSampleRate;
  constexpr uint64_t kSecondNote = kSampleRate / 8;
  for (int i = 0; i < kBlockFrames; ++i, ++frame_) {
    uint64_t t = frame_ % kPeriod;
    double value = 0;
    auto note = [&](uint64_t start, double hz) {
      if (t < start) return;
      double s = double(t - start) / kSampleRate;
      value += 0.12 * std::exp(-6.0 * s) * std::sin(2 * std::numbers::pi * hz * s);
    };
    note(0, 659.25);
    note(kSecondNote, 987.77);
    auto sample = static_cast<int16_t>(std::lround(value * 32767));
    out[2 * i] = sample;
    out[2 * i + 1] = sample;
  }
}

}  // namespace ferrolink
