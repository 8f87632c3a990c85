/*
 * Checks where an image lands and which image is shown. Placement is judged from pixels of a
 * window snapshot, while tint and highlight are read straight from the layer's contents, which
 * hold the displayed image as long as no cap insets are set. Solid colours make a single sampled
 * pixel enough to tell the images apart.
 */
#include "ui/view/ImageView.h"

#include <gtest/gtest.h>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/test/GoldenImage.h"
#include "ui/test/SolidImage.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using gfx::Color;
using test::expectColor;
using test::solid;

TEST(ImageViewTest, ContentModesPlaceTheImage) {
  // A 40 x 20 image in a 100 x 100 view.
  struct Case {
    ContentMode mode;
    // Where the whole image goes, in view coordinates; it may reach outside the view.
    gfx::Rect expected;
  };
  // Aspect fit scales by the smaller ratio, 100 / 40 = 2.5, giving 100 x 50 with 25 left above and
  // below. Aspect fill takes the larger, 100 / 20 = 5, giving 200 x 100 that starts at -50. The
  // remaining modes keep 40 x 20, so centring leaves 30 at the sides and 40 above and below.
  const Case cases[] = {
      {ContentMode::kScaleToFill, {0, 0, 100, 100}},
      {ContentMode::kScaleAspectFit, {0, 25, 100, 50}},
      {ContentMode::kScaleAspectFill, {-50, 0, 200, 100}},
      {ContentMode::kCenter, {30, 40, 40, 20}},
      {ContentMode::kTop, {30, 0, 40, 20}},
      {ContentMode::kBottom, {30, 80, 40, 20}},
      {ContentMode::kLeft, {0, 40, 40, 20}},
      {ContentMode::kRight, {60, 40, 40, 20}},
      {ContentMode::kTopLeft, {0, 0, 40, 20}},
      {ContentMode::kTopRight, {60, 0, 40, 20}},
      {ContentMode::kBottomLeft, {0, 80, 40, 20}},
      {ContentMode::kBottomRight, {60, 80, 40, 20}},
  };
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  window->setScale(1);
  window->setBackgroundColor(Color::kWhite);
  auto view = std::make_shared<ImageView>(gfx::Rect{0, 0, 100, 100});
  view->setImage(solid({40, 20}, Color::kBlue));
  window->addSubview(view);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // The same view is used for all cases, so a mode has to replace the placement of the one
    // before it.
    view->setContentMode(c.mode);
    auto image = window->snapshot();
    // Aspect fill runs from -50 to 150, but the snapshot only covers 0 to 100, so the samples must
    // come from the visible part.
    gfx::Rect shown = c.expected.intersection({0, 0, 100, 100});
    // Just inside and just outside each visible edge.
    expectColor(image->colorAt(int(shown.minX()) + 1, int(shown.minY()) + 1), Color::kBlue);
    expectColor(image->colorAt(int(shown.maxX()) - 2, int(shown.maxY()) - 2), Color::kBlue);
    // Sampled only when there is a gap above the image: aspect fit starts at 25, so row 23 must be
    // white.
    if (shown.minY() > 0) {
      expectColor(image->colorAt(int(shown.midX()), int(shown.minY()) - 2), Color::kWhite);
    }
    if (shown.maxX() < 100) {
      expectColor(image->colorAt(int(shown.maxX()) + 1, int(shown.midY())), Color::kWhite);
    }
  }
}

TEST(ImageViewTest, TemplateImagesTakeTheTintAndHighlightSwapsImages) {
  auto parent = std::make_shared<View>();
  parent->setTintColor(Color::kRed);
  auto view = std::make_shared<ImageView>(gfx::Rect{0, 0, 10, 10});
  parent->addSubview(view);
  view->setImage(solid({10, 10}, Color::kBlack).withRenderingMode(gfx::RenderingMode::kTemplate));
  EXPECT_EQ(view->layer()->contents()->colorAt(5, 5), Color::kRed.toRGB());
  // Only the parent's tint changes here. The view has to notice the inherited change and replace
  // its contents without being given the image again.
  parent->setTintColor(Color::kBlue);
  EXPECT_EQ(view->layer()->contents()->colorAt(5, 5), Color::kBlue.toRGB());
  // An original image ignores the tint.
  view->setImage(solid({10, 10}, Color::kGreen));
  EXPECT_EQ(view->layer()->contents()->colorAt(5, 5), Color::kGreen.toRGB());

  // The highlighted image differs in size as well as colour, so the intrinsic size shows the swap
  // too. The sample at (1, 1) lies within its 4 x 4 pixels.
  view->setHighlightedImage(solid({4, 4}, Color::kYellow));
  view->setHighlighted(true);
  EXPECT_EQ(view->layer()->contents()->colorAt(1, 1), Color::kYellow.toRGB());
  EXPECT_EQ(view->intrinsicContentSize(), gfx::Size(4, 4));
  view->setHighlighted(false);
  EXPECT_EQ(view->intrinsicContentSize(), gfx::Size(10, 10));
  // The highlighted image is still set, but the view is not highlighted, so it must not stand in
  // for the missing one.
  view->setImage(std::nullopt);
  EXPECT_EQ(view->intrinsicContentSize(),
            gfx::Size(View::kNoIntrinsicMetric, View::kNoIntrinsicMetric));
}

}  // namespace
}  // namespace ui
