#include "kit/TopRoundedCornerView.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/view/Window.h"

namespace farview {
namespace {

TEST(TopRoundedCornerViewTest, TheBackgroundColourFillsAPanelWithRoundedTopCorners) {
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 100, 100});
  window->setBackgroundColor(gfx::Color::kBlack);
  auto panel = std::make_shared<TopRoundedCornerView>(gfx::Rect{0, 0, 100, 100});
  window->addSubview(panel);
  EXPECT_EQ(panel->shapeLayer().fillColor(), gfx::Color::kWhite);
  panel->setBackgroundColor(gfx::Color::kRed);
  EXPECT_EQ(panel->shapeLayer().fillColor(), gfx::Color::kRed);
  EXPECT_EQ(panel->backgroundColor(), std::nullopt) << "the view itself stays clear";

  auto image = window->snapshot();
  ASSERT_TRUE(image);
  // The top corners show what is behind; the bottom ones are square.
  EXPECT_EQ(image->colorAt(0, 0), gfx::Color::kBlack.toRGB());
  EXPECT_EQ(image->colorAt(99, 0), gfx::Color::kBlack.toRGB());
  EXPECT_EQ(image->colorAt(0, 99), gfx::Color::kRed);
  EXPECT_EQ(image->colorAt(99, 99), gfx::Color::kRed);
  EXPECT_EQ(image->colorAt(50, 1), gfx::Color::kRed);

  // The shape follows the bounds.
  panel->setFrame({0, 50, 100, 50});
  image = window->snapshot();
  EXPECT_EQ(image->colorAt(50, 40), gfx::Color::kBlack.toRGB());
  EXPECT_EQ(image->colorAt(0, 99), gfx::Color::kRed);
  EXPECT_EQ(image->colorAt(0, 50), gfx::Color::kBlack.toRGB());
}

}  // namespace
}  // namespace farview
