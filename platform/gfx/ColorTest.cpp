#include "gfx/Color.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gfx {
namespace {

TEST(ColorTest, HsbRoundTripsThroughRgb) {
  for (double h = 0; h < 1; h += 1.0 / 12) {
    for (double s : {0.25, 0.5, 1.0}) {
      for (double b : {0.2, 0.6, 1.0}) {
        Color c = Color::fromHSBA(h, s, b, 0.3);
        Color::HSBA back = c.hsba();
        EXPECT_NEAR(back.hue, h, 1e-9) << h << " " << s << " " << b;
        EXPECT_NEAR(back.saturation, s, 1e-9);
        EXPECT_NEAR(back.brightness, b, 1e-9);
        EXPECT_DOUBLE_EQ(back.alpha, 0.3);
        // And the other way: RGB -> HSB -> RGB.
        Color again = Color::fromHSBA(back.hue, back.saturation, back.brightness, back.alpha);
        EXPECT_NEAR(again.red(), c.red(), 1e-9);
        EXPECT_NEAR(again.green(), c.green(), 1e-9);
        EXPECT_NEAR(again.blue(), c.blue(), 1e-9);
      }
    }
  }
}

TEST(ColorTest, KnownConversions) {
  const struct {
    Color rgb;
    double hue, saturation, brightness;
  } cases[] = {
      {Color::kRed, 0, 1, 1},
      {Color::kGreen, 1.0 / 3, 1, 1},
      {Color::kBlue, 2.0 / 3, 1, 1},
      {Color::kYellow, 1.0 / 6, 1, 1},
      {Color::kMagenta, 5.0 / 6, 1, 1},
      {Color::fromRGBA(0.4, 0.8, 1), 5.0 / 9, 0.6, 1},  // 0x66CCFF, 200 degrees
      {Color::kGray, 0, 0, 0.5},
      {Color::kBlack, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Color::HSBA hsb = c.rgb.hsba();
    EXPECT_NEAR(hsb.hue, c.hue, 1e-9);
    EXPECT_NEAR(hsb.saturation, c.saturation, 1e-9);
    EXPECT_NEAR(hsb.brightness, c.brightness, 1e-9);
  }
  // Hue wraps around: 1.25 and -0.75 are a quarter turn.
  EXPECT_EQ(Color::fromHSBA(1.25, 1, 1), Color::fromHSBA(0.25, 1, 1));
  EXPECT_EQ(Color::fromHSBA(-0.75, 1, 1), Color::fromHSBA(0.25, 1, 1));
}

TEST(ColorTest, ModelsAndComponents) {
  const Color grey = Color::fromWhite(0.5, 0.25);
  EXPECT_EQ(grey.model(), Color::Model::kMonochrome);
  EXPECT_EQ(grey.componentCount(), 2u);
  EXPECT_EQ(grey.component(0), 0.5);
  EXPECT_EQ(grey.component(1), 0.25);
  EXPECT_EQ(grey.red(), 0.5);
  EXPECT_EQ(grey.blue(), 0.5);
  EXPECT_EQ(grey.white(), 0.5);

  const Color rgb = grey.toRGB();
  EXPECT_EQ(rgb.model(), Color::Model::kRGB);
  EXPECT_EQ(rgb.componentCount(), 4u);
  EXPECT_EQ(rgb.component(3), 0.25);
  EXPECT_NE(rgb, grey) << "same look, different model";
  EXPECT_NEAR(Color::kWhite.toRGB().white(), 1, 1e-12);

  EXPECT_EQ(Color().alpha(), 0);
  EXPECT_EQ(Color(), Color::kClear);
  EXPECT_EQ(Color::kRed.withAlpha(0.5).alpha(), 0.5);
  EXPECT_EQ(Color::kRed.withAlpha(0.5).model(), Color::Model::kRGB);
}

TEST(ColorTest, ComponentsAreClampedAndNanBecomesZero) {
  Color c = Color::fromRGBA(1.5, -0.5, NAN, 2);
  EXPECT_EQ(c.red(), 1);
  EXPECT_EQ(c.green(), 0);
  EXPECT_EQ(c.blue(), 0);
  EXPECT_EQ(c.alpha(), 1);
  EXPECT_EQ(Color::fromWhite(-1).white(), 0);
  EXPECT_EQ(Color::fromHSBA(NAN, 1, 1), Color::kRed);
}

TEST(ColorTest, NamedColours) {
  EXPECT_EQ(Color::kClear.alpha(), 0);
  EXPECT_EQ(Color::kBlack.model(), Color::Model::kMonochrome);
  EXPECT_EQ(Color::kLightGray.white(), 2.0 / 3.0);
  EXPECT_EQ(Color::kDarkGray.white(), 1.0 / 3.0);
  EXPECT_EQ(Color::kOrange, Color::fromRGBA(1, 0.5, 0));
  EXPECT_EQ(Color::kCyan, Color::fromRGBA(0, 1, 1));
}

}  // namespace
}  // namespace gfx
