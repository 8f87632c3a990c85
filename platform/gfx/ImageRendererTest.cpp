#include "gfx/ImageRenderer.h"

#include <gtest/gtest.h>

namespace gfx {
namespace {

TEST(ImageRendererTest, CanvasSizeFollowsPointsAndScale) {
  const struct {
    Size size;
    double scale;
    int pixelsWide, pixelsHigh;
  } cases[] = {
      {{10, 5}, 1, 10, 5},
      {{10, 5}, 2, 20, 10},
      {{10, 5}, 3, 30, 15},
      {{1.5, 0.2}, 2, 3, 1},  // partial pixels round up
  };
  for (const auto& c : cases) {
    auto image = ImageRenderer(c.size, c.scale).render([&](Context& ctx) {
      // The user space is in points: this fills the whole canvas.
      ctx.setFillColor(Color::kRed);
      ctx.fillRect({0, 0, c.pixelsWide / c.scale, c.pixelsHigh / c.scale});
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.pixelsWide);
    EXPECT_EQ(image->pixelHeight(), c.pixelsHigh);
    EXPECT_EQ(image->scale(), c.scale);
    EXPECT_EQ(image->colorAt(c.pixelsWide - 1, 0), Color::kRed);
  }
}

TEST(ImageRendererTest, OpaqueCanvasFlattensOntoBlack) {
  auto image = ImageRenderer({2, 1}, 1, /*opaque=*/true).render([](Context& c) {
    c.setFillColor(Color::kWhite.withAlpha(0.5));
    c.fillRect({0, 0, 1, 1});
  });
  ASSERT_TRUE(image);
  Color half = image->colorAt(0, 0);
  EXPECT_EQ(half.alpha(), 1);
  EXPECT_NEAR(half.red(), 0.5, 1.0 / 255);
  EXPECT_EQ(image->colorAt(1, 0), Color::kBlack.toRGB());
}

TEST(ImageRendererTest, RefusesCanvasesThatCannotExist) {
  auto nothing = [](Context&) {};
  EXPECT_FALSE(ImageRenderer({0, 10}).render(nothing));
  EXPECT_FALSE(ImageRenderer({-5, 10}).render(nothing));
  EXPECT_FALSE(ImageRenderer({10, 10}, 0).render(nothing));
  EXPECT_FALSE(ImageRenderer({Image::kMaxSide, 1}, 2).render(nothing));
  EXPECT_TRUE(ImageRenderer({10, 10}).render(nullptr)) << "no drawing gives a clear canvas";
}

}  // namespace
}  // namespace gfx
