#include "kit/ColorHelpers.h"

#include <gtest/gtest.h>

namespace farview::kit {
namespace {

TEST(ColorHelpersTest, PackedIntegersAndHexText) {
  gfx::Color c = colorWithRGB(0x66CCFF);
  EXPECT_DOUBLE_EQ(c.red(), 0.4);
  EXPECT_DOUBLE_EQ(c.green(), 0.8);
  EXPECT_DOUBLE_EQ(c.blue(), 1);
  EXPECT_DOUBLE_EQ(c.alpha(), 1);
  EXPECT_DOUBLE_EQ(colorWithRGBA(0x66CCFF80).alpha(), 128 / 255.0);
  EXPECT_DOUBLE_EQ(colorWithRGB(0xFF66CCFF, 0.25).red(), 0.4);  // the top byte is ignored
  EXPECT_EQ(rgbValue(gfx::Color::kWhite), 0xFFFFFFu);
  EXPECT_EQ(rgbaValue(gfx::Color::fromWhite(0, 0.5)), 127u);
  EXPECT_EQ(hexString(gfx::Color::fromWhite(0.5)), "7f7f7f");
  EXPECT_EQ(hexString(gfx::Color::kWhite), "ffffff");
  EXPECT_EQ(hexStringWithAlpha(gfx::Color::kWhite), "ffffffff");
  EXPECT_EQ(hexStringWithAlpha(gfx::Color::fromRGBA(0, 0, 0, 0.5)), "00000080");
}

TEST(ColorHelpersTest, HslBothWays) {
  struct Row {
    double r, g, b, h, s, l;
  };
  const Row rows[] = {{1, 0, 0, 0, 1, 0.5},        {0, 0, 1, 2.0 / 3, 1, 0.5},
                      {0.5, 0.5, 0.5, 0, 0, 0.5},   {2, -1, -1, 0, 1, 0.5},
                      {0.2, 0.6, 0.4, 5.0 / 12, 0.5, 0.4}};
  for (const auto& row : rows) {
    double h, s, l;
    DY_RGB2HSL(row.r, row.g, row.b, &h, &s, &l);
    EXPECT_NEAR(h, row.h, 1e-9);
    EXPECT_NEAR(s, row.s, 1e-9);
    EXPECT_NEAR(l, row.l, 1e-9);
    gfx::Color back = colorWithHueSaturationLightness(h, s, l, 1);
    EXPECT_NEAR(back.red(), std::clamp(row.r, 0.0, 1.0), 1e-9);
    EXPECT_NEAR(back.green(), std::clamp(row.g, 0.0, 1.0), 1e-9);
    EXPECT_NEAR(back.blue(), std::clamp(row.b, 0.0, 1.0), 1e-9);
  }
  double h, s, l, a;
  EXPECT_TRUE(getHueSaturationLightnessAlpha(gfx::Color::fromRGBA(0, 0, 1, 0.3), &h, &s, &l, &a));
  EXPECT_NEAR(a, 0.3, 1e-9);
}

TEST(ColorHelpersTest, BlendsAndShifts) {
  gfx::Color blended = colorByAddColor(gfx::Color::kBlue, gfx::Color::fromRGBA(1, 0, 0, 0.5),
                                       gfx::BlendMode::kNormal);
  EXPECT_NEAR(blended.red(), 0.5, 1 / 255.0);
  EXPECT_NEAR(blended.green(), 0, 1 / 255.0);
  EXPECT_NEAR(blended.blue(), 0.5, 1 / 255.0);
  EXPECT_NEAR(blended.alpha(), 1, 1 / 255.0);
  gfx::Color multiplied =
      colorByAddColor(gfx::Color::fromWhite(0.5), gfx::Color::fromWhite(0.5), gfx::BlendMode::kMultiply);
  EXPECT_NEAR(multiplied.red(), 0.25, 1 / 255.0);

  gfx::Color cyan = gfx::Color::fromHSBA(0.5, 1, 1);
  EXPECT_NEAR(colorByChangeHue(cyan, 0.75, 0, 0, 0).hsba().hue, 0.25, 1e-9);
  EXPECT_NEAR(colorByChangeHue(cyan, -0.75, 0, 0, 0).hsba().hue, 0.75, 1e-9);
  gfx::Color shifted = colorByChangeHue(cyan, 0, -2, 0.5, -0.25);
  EXPECT_NEAR(shifted.hsba().saturation, 0, 1e-9);
  EXPECT_NEAR(shifted.alpha(), 0.75, 1e-9);
}

TEST(ColorHelpersTest, ColorSpaceNames) {
  EXPECT_EQ(colorSpaceString(gfx::Color::fromWhite(0.5)), "kCGColorSpaceModelMonochrome");
  EXPECT_EQ(colorSpaceString(gfx::Color::kRed), "kCGColorSpaceModelRGB");
  EXPECT_EQ(colorSpaceString(-1), "kCGColorSpaceModelUnknown");
  EXPECT_EQ(colorSpaceString(6), "kCGColorSpaceModelPattern");
  EXPECT_EQ(colorSpaceString(7), "ColorSpaceInvalid");
}

}  // namespace
}  // namespace farview::kit
