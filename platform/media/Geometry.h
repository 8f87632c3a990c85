// Small value types shared by the media classes. The view system converts them to its own.
#pragma once

#include <cstdint>

namespace media {

class BitReader;

// A picture size in pixels.
struct Dimensions {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Width over height of one sample (pixel), reduced; 1:1 when the stream does not say.
struct AspectRatio {
  uint32_t numerator = 1;
  uint32_t denominator = 1;
  friend bool operator==(const AspectRatio&, const AspectRatio&) = default;

  // The ratio a video-usability aspect_ratio_idc stands for (255 takes the explicit width and
  // height). Reserved codes and a zero term give square samples, as decoders treat them.
  static AspectRatio fromIndicator(uint32_t indicator, uint32_t width = 0, uint32_t height = 0);
  // Reads the start of a sequence's usability information, which H.264 and HEVC share: the
  // presence flags and the ratio. Square samples when either flag is off.
  static AspectRatio readSignalled(BitReader& reader);
};

}  // namespace media
