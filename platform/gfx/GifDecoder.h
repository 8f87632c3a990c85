// Decodes every frame of a GIF into full-canvas pictures, with the frame delays as stored. The
// input is untrusted: any structural fault, short image data or oversized canvas gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gfx {

class GifDecoder {
 public:
  struct Frame {
    // Premultiplied ARGB, one uint32 per pixel, rows top to bottom, width * height values.
    std::vector<uint32_t> pixels;
    // The frame's delay as written in the file (hundredths of a second, given in seconds here);
    // 0 when the frame has no delay. Callers choose their own minimum.
    double delay = 0;
  };
  struct Animation {
    int width = 0;
    int height = 0;
    std::vector<Frame> frames;
  };

  // Limits far above anything the app shows, to refuse decompression bombs before they cost
  // memory: a side, the canvas (16M pixels, 64 MB, checked before anything is allocated) and
  // every frame's pixels together (32M pixels, 128 MB). With the working canvas, its saved copy
  // and one frame's indices, a decode never holds much more than 270 MB.
  static constexpr int kMaxSide = 16384;
  static constexpr uint64_t kMaxCanvasPixels = uint64_t{1} << 24;
  static constexpr uint64_t kMaxTotalPixels = uint64_t{1} << 25;

  static bool isGif(std::span<const uint8_t> data);
  static std::optional<Animation> decode(std::span<const uint8_t> data);
};

}  // namespace gfx
