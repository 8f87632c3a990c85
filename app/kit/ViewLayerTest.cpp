#include "kit/ViewLayer.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/ContentModeGravity.h"
#include "ui/layer/GradientLayer.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"

namespace farview::kit {
namespace {

using ui::ContentMode;
using ui::ContentsGravity;

TEST(ViewLayerTest, CornerRadiusAndBorderWidthShareTheClippingSwitchLastOneWins) {
  auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 40, 40});
  setCornerRadius(*view, 6);
  EXPECT_EQ(view->layer()->cornerRadius(), 6);
  EXPECT_TRUE(view->layer()->masksToBounds());
  setCornerRadius(*view, 0);
  EXPECT_FALSE(view->layer()->masksToBounds());
  setBorderWidth(*view, 1);
  EXPECT_EQ(view->layer()->borderWidth(), 1);
  EXPECT_TRUE(view->layer()->masksToBounds());
  setCornerRadius(*view, 0);
  EXPECT_FALSE(view->layer()->masksToBounds()) << "the radius came last";
  setBorderColor(*view, gfx::Color::kRed);
  EXPECT_EQ(view->layer()->borderColor(), gfx::Color::kRed);
}

TEST(ViewLayerTest, ContentsAreDrawnAtTheScreensScale) {
  ui::testing::ScopedApplication app;
  ui::Screen::mainScreen()->setScale(3);
  auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 40, 40});
  gfx::Image ring = *gfx::Image::fromPixels(1, 1, std::vector<uint8_t>{0, 0, 0, 255}, 4);
  setContents(*view, ring);
  ASSERT_TRUE(view->layer()->contents());
  EXPECT_TRUE(view->layer()->contents()->sharesPixelsWith(ring));
  EXPECT_EQ(view->layer()->contentsScale(), 3);
}

TEST(ViewLayerTest, ContentModesAndGravitiesTranslateBothWays) {
  struct Case {
    ContentMode mode;
    ContentsGravity gravity;
    ContentMode back;  // the mode read back from that gravity
  };
  const Case cases[] = {
      {ContentMode::kScaleToFill, ContentsGravity::kResize, ContentMode::kScaleToFill},
      {ContentMode::kScaleAspectFit, ContentsGravity::kResizeAspect, ContentMode::kScaleAspectFit},
      {ContentMode::kScaleAspectFill, ContentsGravity::kResizeAspectFill,
       ContentMode::kScaleAspectFill},
      {ContentMode::kRedraw, ContentsGravity::kResize, ContentMode::kScaleToFill},
      {ContentMode::kCenter, ContentsGravity::kCenter, ContentMode::kCenter},
      {ContentMode::kTop, ContentsGravity::kTop, ContentMode::kTop},
      {ContentMode::kBottom, ContentsGravity::kBottom, ContentMode::kBottom},
      {ContentMode::kLeft, ContentsGravity::kLeft, ContentMode::kLeft},
      {ContentMode::kRight, ContentsGravity::kRight, ContentMode::kRight},
      {ContentMode::kTopLeft, ContentsGravity::kTopLeft, ContentMode::kTopLeft},
      {ContentMode::kTopRight, ContentsGravity::kTopRight, ContentMode::kTopRight},
      {ContentMode::kBottomLeft, ContentsGravity::kBottomLeft, ContentMode::kBottomLeft},
      {ContentMode::kBottomRight, ContentsGravity::kBottomRight, ContentMode::kBottomRight},
      {static_cast<ContentMode>(99), ContentsGravity::kResize, ContentMode::kScaleToFill},
  };
  for (const Case& c : cases) {
    auto layer = std::make_shared<ui::Layer>();
    setContentMode(*layer, c.mode);
    EXPECT_EQ(layer->contentsGravity(), c.gravity) << int(c.mode);
    EXPECT_EQ(contentMode(*layer), c.back) << int(c.mode);
  }
  EXPECT_EQ(DYCAGravityToUIViewContentMode(std::nullopt), ContentMode::kScaleToFill);
}

TEST(ViewLayerTest, ViewsAndLabelsAreBackedByGradientLayersUnlessTheyChooseAnother) {
  auto view = std::make_shared<ui::View>();
  auto label = std::make_shared<ui::Label>();
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::GradientLayer>(view->layer()));
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::GradientLayer>(label->layer()));
  auto own = std::make_shared<ui::View>(gfx::Rect{}, std::make_shared<ui::Layer>());
  EXPECT_FALSE(std::dynamic_pointer_cast<ui::GradientLayer>(own->layer()));
}

TEST(ViewLayerTest, SetXMovesOnlyTheLeftEdgeAndWidthAndHeightReadTheFrame) {
  auto view = std::make_shared<ui::View>(gfx::Rect{10, 20, 30, 40});
  view->setX(-5);
  EXPECT_EQ(view->frame(), (gfx::Rect{-5, 20, 30, 40}));
  EXPECT_EQ(view->width(), 30);
  EXPECT_EQ(view->height(), 40);
}

}  // namespace
}  // namespace farview::kit
