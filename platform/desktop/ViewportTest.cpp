#include "desktop/Viewport.h"

#include <gtest/gtest.h>

namespace desktop {
namespace {

TEST(ViewportTest, FitsTheInterfaceAndMapsWindowPointsTouchesAndRects) {
  struct Case {
    const char* what;
    gfx::Size window, pixels, content;
    double scale;
    double pixelsPerPoint;
    gfx::Rect contentPixels;
  };
  const Case cases[] = {
      {"a window made at the size asked for",
       {390, 844},
       {390, 844},
       {390, 844},
       1,
       1,
       {0, 0, 390, 844}},
      {"HiDPI: twice the pixels", {780, 1688}, {780, 1688}, {390, 844}, 2, 2, {0, 0, 780, 1688}},
      {"a window a pixel short after rounding keeps the scale",
       {584, 1265},
       {584, 1265},
       {390, 844},
       1.5,
       1.5,
       {0, 0, 584, 1265}},
      {"full screen, landscape of the same shape: scaled up to fill",
       {1920, 1080},
       {1920, 1080},
       {1280, 720},
       1,
       1.5,
       {0, 0, 1920, 1080}},
      {"full screen, portrait on a landscape display: pillarboxed",
       {1920, 1080},
       {1920, 1080},
       {390, 844},
       1,
       1080.0 / 844,
       {710, 0, 499, 1080}},
      {"a window smaller than asked (a small display): scaled down",
       {640, 360},
       {640, 360},
       {1280, 720},
       1,
       0.5,
       {0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Viewport v(c.window, c.pixels, c.content, c.scale);
    EXPECT_DOUBLE_EQ(v.pixelsPerPoint(), c.pixelsPerPoint);
    EXPECT_EQ(v.contentPixels(), c.contentPixels);
    // The interface's corners, through every mapping.
    const gfx::Rect r = c.contentPixels;
    const double kx = c.window.width / c.pixels.width;
    const double ky = c.window.height / c.pixels.height;
    for (gfx::Point corner : {gfx::Point{0, 0}, gfx::Point{c.content.width, c.content.height}}) {
      const gfx::Point pixel(r.minX() + corner.x * c.pixelsPerPoint,
                             r.minY() + corner.y * c.pixelsPerPoint);
      const gfx::Point fromWindow = v.pointFromWindow(pixel.x * kx, pixel.y * ky);
      const gfx::Point fromTouch =
          v.pointFromNormalized(pixel.x / c.pixels.width, pixel.y / c.pixels.height);
      EXPECT_NEAR(fromWindow.x, corner.x, 1e-9);
      EXPECT_NEAR(fromWindow.y, corner.y, 1e-9);
      EXPECT_NEAR(fromTouch.x, corner.x, 1e-9);
      EXPECT_NEAR(fromTouch.y, corner.y, 1e-9);
    }
  }
}

TEST(ViewportTest, WindowCoordinatesMayDifferFromPixels) {
  // A HiDPI display where the window system counts in logical units (half the pixels).
  Viewport v({400, 300}, {800, 600}, {400, 300}, 2);
  EXPECT_EQ(v.pointFromWindow(100, 50), gfx::Point(100, 50));
  EXPECT_EQ(v.pixelsFromPoints({10, 20, 30, 40}), gfx::Rect(20, 40, 60, 80));
  EXPECT_EQ(v.windowFromPoints({10, 20, 30, 40}), gfx::Rect(10, 20, 30, 40));
}

}  // namespace
}  // namespace desktop
