// GIF files from outside: the frame decoder and the animation built from it. Whatever decodes
// must give whole frames of valid premultiplied pixels, and an animation that shows every frame
// of the file without its frame list growing past the limit (or the file's own frame count).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gfx/GifDecoder.h"
#include "kit/ImageHelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  // The decoder accepts canvases up to 2^27 pixels, a gigabyte between canvas, frames and image;
  // that limit is tested by the unit tests, and here it would only hit the fuzzer's memory cap.
  if (size >= 10 &&
      uint32_t(data[6] | data[7] << 8) * uint32_t(data[8] | data[9] << 8) > 1u << 20) {
    return 0;
  }
  auto animation = gfx::GifDecoder::decode(input);
  if (animation) {
    if (animation->frames.empty() || animation->width <= 0 || animation->height <= 0) std::abort();
    const size_t pixels = size_t(animation->width) * animation->height;
    for (const auto& frame : animation->frames) {
      if (frame.pixels.size() != pixels || !(frame.delay >= 0)) std::abort();
      for (uint32_t p : frame.pixels) {
        const uint32_t a = p >> 24;
        if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) std::abort();
      }
    }
  }
  auto image = farview::kit::imageWithSmallGIFData(input, 2);
  if (image && animation && animation->frames.size() > 1) {
    if (image->frameCount() < animation->frames.size() || !(image->duration() > 0)) std::abort();
    if (image->frameCount() >
        std::max(farview::kit::kGifFrameListLimit, animation->frames.size())) {
      std::abort();
    }
    if (image->pixelWidth() != animation->width) std::abort();
  }
  if (image && !animation) std::abort();
  farview::kit::isAnimatedGIFData(input);
  return 0;
}
