#include "media/PictureScaler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace media {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

// A 4:2:0 picture whose left half is `left` and right half `right` (chroma follows luma's halves).
std::shared_ptr<const DecodedFrame> picture(int width, int height, Yuv left, Yuv right,
                                            ColorMatrix matrix, bool fullRange) {
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  // Odd strides and padding, as decoders give them.
  const int lumaStride = width + 13;
  const int chromaStride = cw + 7;
  auto bytes = std::make_shared<std::vector<uint8_t>>(
      size_t(lumaStride * height + 2 * chromaStride * ch), 0);
  uint8_t* luma = bytes->data();
  uint8_t* cb = luma + lumaStride * height;
  uint8_t* cr = cb + chromaStride * ch;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) luma[y * lumaStride + x] = x < width / 2 ? left.y : right.y;
  }
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const Yuv& c = x < cw / 2 ? left : right;
      cb[y * chromaStride + x] = c.u;
      cr[y * chromaStride + x] = c.v;
    }
  }
  auto frame = std::make_shared<DecodedFrame>();
  frame->dimensions = {width, height};
  frame->planes[0] = {luma, lumaStride, width, height};
  frame->planes[1] = {cb, chromaStride, cw, ch};
  frame->planes[2] = {cr, chromaStride, cw, ch};
  frame->colorMatrix = matrix;
  frame->fullRange = fullRange;
  frame->presentationTimeStamp = 42;
  frame->storage = bytes;
  return frame;
}

struct Rgb {
  int r, g, b;
};

Rgb pixelAt(const RgbPicture& picture, int x, int y) {
  const uint8_t* p = picture.pixels + size_t(y) * size_t(picture.stride) + size_t(x) * 4;
  return {p[2], p[1], p[0]};  // blue first in memory
}

void expectNear(Rgb actual, Rgb expected, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_LE(std::abs(actual.r - expected.r), 6) << actual.r;
  EXPECT_LE(std::abs(actual.g - expected.g), 6) << actual.g;
  EXPECT_LE(std::abs(actual.b - expected.b), 6) << actual.b;
}

// Each picture is read with its own matrix and range: the same red in each encoding stays red.
TEST(PictureScalerTest, ConvertsWithThePicturesOwnMatrixAndRange) {
  struct Case {
    const char* name;
    ColorMatrix matrix;
    bool fullRange;
    Yuv red;
    Yuv white;
  };
  const Case cases[] = {
      {"BT.601 limited", ColorMatrix::bt601, false, {81, 90, 240}, {235, 128, 128}},
      {"BT.709 limited", ColorMatrix::bt709, false, {63, 102, 240}, {235, 128, 128}},
      {"BT.601 full", ColorMatrix::bt601, true, {76, 85, 255}, {255, 128, 128}},
      {"BT.709 full", ColorMatrix::bt709, true, {54, 99, 255}, {255, 128, 128}},
  };
  PictureScaler scaler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = picture(32, 16, c.red, c.white, c.matrix, c.fullRange);
    auto rgb = scaler.scale(source, 32, 16);
    ASSERT_NE(rgb, nullptr);
    expectNear(pixelAt(*rgb, 4, 8), {255, 0, 0}, "left half red");
    expectNear(pixelAt(*rgb, 28, 8), {255, 255, 255}, "right half white");
  }
}

// Scaled to the drawn size: the halves stay where they were, and the source stays attached.
TEST(PictureScalerTest, ScalesToTheSizeAskedForAndKeepsItsSource) {
  PictureScaler scaler;
  const Yuv red{81, 90, 240};
  const Yuv blue{41, 240, 110};
  auto source = picture(190, 107, red, blue, ColorMatrix::bt601, false);  // odd sizes
  for (auto [w, h] : {std::pair{95, 53}, {380, 214}, {190, 107}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    auto rgb = scaler.scale(source, w, h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->width, w);
    EXPECT_EQ(rgb->height, h);
    EXPECT_GE(rgb->stride, w * 4);
    EXPECT_EQ(rgb->source, source);
    expectNear(pixelAt(*rgb, w / 8, h / 2), {255, 0, 0}, "left");
    expectNear(pixelAt(*rgb, w - 1 - w / 8, h - 1), {0, 0, 255}, "right, last row");
  }
}

TEST(PictureScalerTest, RefusesUnusableSizesAndOutlivesNothingItHandsOut) {
  const Yuv grey{128, 128, 128};
  std::shared_ptr<const RgbPicture> kept;
  {
    PictureScaler scaler;
    auto source = picture(16, 16, grey, grey, ColorMatrix::bt709, false);
    EXPECT_EQ(scaler.scale(nullptr, 16, 16), nullptr);
    EXPECT_EQ(scaler.scale(source, 0, 16), nullptr);
    EXPECT_EQ(scaler.scale(source, 16, -1), nullptr);
    EXPECT_EQ(scaler.scale(source, PictureScaler::kMaximumSide + 1, 16), nullptr);
    auto empty = std::make_shared<DecodedFrame>();
    EXPECT_EQ(scaler.scale(empty, 16, 16), nullptr);
    // Buffers go back to the scaler's pool and come out again for the next picture.
    for (int i = 0; i < 5; ++i) kept = scaler.scale(source, 16, 16);
    ASSERT_NE(kept, nullptr);
  }
  // The scaler is gone; the picture it made is still whole (the sanitizer build checks this).
  expectNear(pixelAt(*kept, 15, 15), {130, 130, 130}, "grey");
}

}  // namespace
}  // namespace media
