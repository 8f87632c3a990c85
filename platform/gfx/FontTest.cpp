#include "gfx/Font.h"

#include <gtest/gtest.h>

#include "gfx/TextLayout.h"

namespace gfx {
namespace {

TEST(FontTest, SystemFontIsTheCjkFamilyAtTheGivenSizeAndWeight) {
  Font f = Font::system(18, FontWeight::kSemibold);
  EXPECT_EQ(f.family(), "Noto Sans CJK SC");
  EXPECT_EQ(f.pointSize(), 18);
  EXPECT_EQ(f.weight(), FontWeight::kSemibold);
  EXPECT_EQ(Font::boldSystem(12).weight(), FontWeight::kBold);
  EXPECT_EQ(f.withSize(9).pointSize(), 9);
  EXPECT_EQ(f.withSize(9).weight(), FontWeight::kSemibold);
  EXPECT_EQ(Font::system(-3).pointSize(), 0.5) << "nonsense sizes become a tiny visible one";
}

TEST(FontTest, MetricsScaleWithSizeAndMatchALineOfText) {
  Font small = Font::system(10), big = Font::system(20);
  EXPECT_GT(small.ascender(), 0);
  EXPECT_LT(small.descender(), 0);
  EXPECT_NEAR(small.lineHeight(), small.ascender() - small.descender(), 1e-9);
  EXPECT_NEAR(big.lineHeight(), 2 * small.lineHeight(), 0.01);
  // The line height is what one line of text in the font takes.
  TextLayout::Options options;
  options.font = big;
  EXPECT_NEAR(TextLayout::measure(AttributedString("Ag中"), options).height, big.lineHeight(),
              1e-3);
}

TEST(FontTest, HeavierWeightsResolveToTheBoldFace) {
  TextLayout::Options regular, bold;
  regular.font = Font::system(20);
  bold.font = Font::system(20, FontWeight::kBold);
  const AttributedString text("Weight wide");
  EXPECT_GT(TextLayout::measure(text, bold).width, TextLayout::measure(text, regular).width);
}

}  // namespace
}  // namespace gfx
