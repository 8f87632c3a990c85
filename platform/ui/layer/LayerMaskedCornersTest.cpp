// Rounding only some corners of a layer.
#include <gtest/gtest.h>

#include "gfx/Path.h"
#include "ui/layer/Layer.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using gfx::Color;

TEST(LayerMaskedCornersTest, FillClippingAndBorderRoundOnlyTheMaskedCorners) {
  // A red 80 × 60 view at (10, 10) with radius 20, filled by a blue subview it clips, ringed
  // by a 2-point green border. Probes sit 3 points in from each corner: inside the square
  // corner, outside the rounded one.
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  window->setScale(1);
  window->setBackgroundColor(Color::kWhite);
  auto view = std::make_shared<View>(gfx::Rect{10, 10, 80, 60});
  view->setBackgroundColor(Color::kRed);
  view->layer()->setCornerRadius(20);
  view->setClipsToBounds(true);
  auto fill = std::make_shared<View>(gfx::Rect{-10, -10, 100, 80});
  fill->setBackgroundColor(Color::kBlue);
  view->addSubview(fill);
  window->addSubview(view);

  struct Probe {
    unsigned corner;
    int x, y;          // 3 points in from the corner
    int edgeX, edgeY;  // on the border, 1 point in from the corner
  };
  const Probe probes[] = {{gfx::kCornerTopLeft, 13, 13, 11, 11},
                          {gfx::kCornerTopRight, 86, 13, 88, 11},
                          {gfx::kCornerBottomLeft, 13, 66, 11, 68},
                          {gfx::kCornerBottomRight, 86, 66, 88, 68}};
  const unsigned masks[] = {gfx::kCornerAll, gfx::kCornerTopLeft | gfx::kCornerTopRight,
                            gfx::kCornerBottomRight, 0};
  for (bool bordered : {false, true}) {
    view->layer()->setBorderWidth(bordered ? 2 : 0);
    view->layer()->setBorderColor(Color::kGreen);
    for (unsigned mask : masks) {
      SCOPED_TRACE(::testing::Message() << "mask " << mask << " border " << bordered);
      view->layer()->setMaskedCorners(mask);
      EXPECT_EQ(view->layer()->maskedCorners(), mask);
      auto image = window->snapshot();
      ASSERT_TRUE(image);
      for (const Probe& probe : probes) {
        bool rounded = mask & probe.corner;
        test::expectColor(image->colorAt(probe.x, probe.y),
                          rounded ? Color::kWhite : Color::kBlue);
        test::expectColor(image->colorAt(probe.edgeX, probe.edgeY),
                          rounded ? Color::kWhite : bordered ? Color::kGreen : Color::kBlue);
      }
      // Mid-edges are never affected.
      test::expectColor(image->colorAt(50, 40), Color::kBlue);
    }
  }
}

TEST(LayerMaskedCornersTest, OnlyCornerFlagsAreKept) {
  auto layer = std::make_shared<Layer>();
  layer->setMaskedCorners(0xF0 | gfx::kCornerBottomLeft);
  EXPECT_EQ(layer->maskedCorners(), unsigned(gfx::kCornerBottomLeft));
}

}  // namespace
}  // namespace ui
