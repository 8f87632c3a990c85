// Turns decoded 4:2:0 pictures into RGB at the size they are shown, so that whoever draws them
// only copies pixels. Meant for the decoder's side of the frame path: converting and scaling a
// 1080p picture costs several milliseconds, which the thread that draws the screen cannot spare.
//
// One scaler per thread (it keeps the conversion set up between pictures of the same shape); the
// pictures it makes may be read and released on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "media/DecodedFrame.h"

struct SwsContext;

namespace media {

// 32-bit pixels, blue first in memory (on this little-endian target: 0x00RRGGBB words, the top
// byte unused).
struct RgbPicture {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
  const uint8_t* pixels = nullptr;
  // The picture it was made from (its frame number, its identity on screen).
  std::shared_ptr<const DecodedFrame> source;
  std::shared_ptr<const void> storage;  // keeps `pixels` alive
};

class PictureScaler {
 public:
  PictureScaler();
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // `source` converted with its own colour matrix and range, scaled to width x height (bilinear).
  // Null when the sizes are unusable or memory runs out.
  std::shared_ptr<const RgbPicture> scale(const std::shared_ptr<const DecodedFrame>& source,
                                          int width, int height);

  // Largest side accepted for a converted picture.
  static constexpr int kMaximumSide = 8192;

 private:
  struct Pool;
  SwsContext* context_ = nullptr;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  // The last set-up, to redo the colour details only when they change.
  int matrix_ = -1;
  int range_ = -1;
  // Pixel buffers of the last size are reused: a fresh multi-megabyte block per picture costs
  // page faults on every frame.
  std::shared_ptr<Pool> pool_;
};

}  // namespace media
