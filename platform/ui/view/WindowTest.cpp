/*
 * Checks what Window paints and how much of it is repainted. The tests build a small tree in a
 * window from whiteWindow(), render it or take a snapshot, and then probe single pixels, read the
 * window's counters or compare with a stored picture. colorAt() counts pixels, so a point is
 * multiplied by the window's scale. snapshot() renders by itself and uses up the pending damage,
 * so a test that measures a repaint calls render() right after the change.
 */
#include "ui/view/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "ui/control/Button.h"
#include "ui/layer/GradientLayer.h"
#include "ui/layer/ShapeLayer.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/ImageView.h"

namespace ui {
namespace {

using gfx::Color;
using test::expectColor;

std::shared_ptr<View> colored(const gfx::Rect& frame, const Color& color) {
  auto v = std::make_shared<View>(frame);
  v->setBackgroundColor(color);
  return v;
}

// Fixes the scale at 1, whatever the screen has, so that points and pixels agree until a test sets
// another scale.
std::shared_ptr<Window> whiteWindow(double w = 100, double h = 100) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, w, h});
  window->setScale(1);
  window->setBackgroundColor(Color::kWhite);
  return window;
}

// Counts its draw() calls, which shows whether a repaint used the kept drawing. Writing fill marks
// nothing for redrawing; the test has to call setNeedsDisplay().
class Drawn : public View {
 public:
  using View::View;
  Color fill = Color::kRed;
  int draws = 0;
  void draw(gfx::Context& context, const gfx::Rect&) override {
    ++draws;
    context.setFillColor(fill);
    context.fillEllipse(bounds());
  }
};

TEST(WindowRenderTest, OrderZPositionAlphaClipAndTransform) {
  auto window = whiteWindow();
  auto red = colored({10, 10, 40, 40}, Color::kRed);
  auto blue = colored({30, 30, 40, 40}, Color::kBlue);
  window->addSubview(red);
  window->addSubview(blue);
  auto faded = colored({75, 75, 20, 20}, Color::kGreen);
  // Half green over white keeps half of the red and blue: 0.5 * 0 + 0.5 * 1 = 0.5, hence (0.5, 1,
  // 0.5) below.
  faded->setAlpha(0.5);
  window->addSubview(faded);
  auto clipper = colored({0, 60, 30, 30}, Color::kBlack);
  clipper->setClipsToBounds(true);
  // Lands at {20, 70, 40, 10} in the window, but the clipper ends at x = 30: (25, 75) is yellow
  // and (40, 75) stays white.
  clipper->addSubview(colored({20, 10, 40, 10}, Color::kYellow));
  window->addSubview(clipper);
  auto hidden = colored({0, 0, 100, 100}, Color::kMagenta);
  hidden->setHidden(true);
  window->addSubview(hidden);

  auto image = window->snapshot();
  ASSERT_TRUE(image);
  expectColor(image->colorAt(35, 35), Color::kBlue);
  expectColor(image->colorAt(15, 15), Color::kRed);
  expectColor(image->colorAt(85, 85), Color::fromRGBA(0.5, 1, 0.5), 2.0 / 255);
  expectColor(image->colorAt(25, 75), Color::kYellow);
  expectColor(image->colorAt(40, 75), Color::kWhite);  // clipped off
  expectColor(image->colorAt(5, 95), Color::kWhite);

  // z position beats order; transforms turn about the centre.
  red->layer()->setZPosition(1);
  // The 40-point square turns about (50, 50) into a diamond reaching 20 * sqrt(2), about 28.3,
  // from its centre. (68, 68) is 18 + 18 = 36 away counted along both axes, so outside; (50, 74)
  // is 24 away, so inside, though below the unturned square's edge at 70.
  blue->setTransform(gfx::AffineTransform::rotation(std::numbers::pi / 4));
  image = window->snapshot();
  expectColor(image->colorAt(35, 35), Color::kRed);
  expectColor(image->colorAt(68, 68), Color::kWhite);  // the corner turned away
  expectColor(image->colorAt(50, 74), Color::kBlue);   // the lower tip of the diamond
}

TEST(WindowRenderTest, RoundedMaskingBorderAndMaskLayer) {
  auto window = whiteWindow();
  auto rounded = colored({0, 0, 40, 40}, Color::kBlue);
  // Half the side, so the shape is a circle about (20, 20). (2, 2) is about 25 from there and
  // falls outside; (1, 20) is 19 away, within the 4-point border that covers 16 to 20.
  rounded->layer()->setCornerRadius(20);
  rounded->setClipsToBounds(true);
  // Fills the whole parent, border included, so green at (1, 20) shows that the border is drawn
  // after the children.
  rounded->addSubview(colored({0, 0, 40, 40}, Color::kRed));
  rounded->layer()->setBorderWidth(4);
  rounded->layer()->setBorderColor(Color::kGreen);
  window->addSubview(rounded);

  auto masked = colored({50, 0, 40, 40}, Color::kBlack);
  auto mask = std::make_shared<ShapeLayer>();
  mask->setFrame({0, 0, 40, 40});
  // The mask's left half shows x = 50 to 70 of the window; moving the path to the right half below
  // swaps the two probes.
  mask->setPath(gfx::Path::rect({0, 0, 20, 40}));
  masked->layer()->setMask(mask);
  window->addSubview(masked);

  auto image = window->snapshot();
  expectColor(image->colorAt(2, 2), Color::kWhite);    // outside the rounding
  expectColor(image->colorAt(20, 20), Color::kRed);    // the clipped child
  expectColor(image->colorAt(1, 20), Color::kGreen);   // the border, above the child
  expectColor(image->colorAt(55, 20), Color::kBlack);  // under the mask's shape
  expectColor(image->colorAt(80, 20), Color::kWhite);  // masked away

  // Changing the mask's path repaints the masked view.
  mask->setPath(gfx::Path::rect({20, 0, 20, 40}));
  image = window->snapshot();
  expectColor(image->colorAt(55, 20), Color::kWhite);
  expectColor(image->colorAt(80, 20), Color::kBlack);
}

// Each change is rendered incrementally and compared with the whole tree drawn afresh: a damage
// rectangle that misses a changed pixel shows up as a difference.
TEST(WindowRenderTest, IncrementalRepaintsMatchFullRenders) {
  auto window = whiteWindow(120, 120);
  window->setScale(2);
  auto a = colored({10, 10, 30, 30}, Color::kRed);
  auto container = colored({50, 10, 60, 60}, Color::kLightGray);
  container->setBounds({0, 0, 60, 60});
  container->setClipsToBounds(true);
  auto drawn = std::make_shared<Drawn>(gfx::Rect{5, 5, 30, 30});
  container->addSubview(drawn);
  auto shadowed = colored({20, 70, 30, 30}, Color::kBlue);
  shadowed->layer()->setShadowOpacity(0.8);
  // The blur and the offset paint outside the view's frame, so damage taken from the frame alone
  // would leave remains.
  shadowed->layer()->setShadowRadius(4);
  shadowed->layer()->setShadowOffset({3, 3});
  auto inner = colored({10, 10, 5, 5}, Color::kYellow);
  shadowed->addSubview(inner);
  auto gradient =
      std::make_shared<View>(gfx::Rect{70, 80, 40, 30}, std::make_shared<GradientLayer>());
  std::static_pointer_cast<GradientLayer>(gradient->layer())
      ->setColors({Color::kRed, Color::kBlue});
  for (auto& v : {a, container, shadowed, gradient}) window->addSubview(v);
  // Uses up the damage of the first full paint; without it the first change would be hidden in a
  // full repaint.
  window->render();

  // The steps build on each other: every one starts from the tree the previous one left, so their
  // order matters.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"move",
       [&] {
         a->setCenter({30, 40});
       }},
      {"scroll",
       [&] {
         // The drawn child moves from x = 55 to 45 in the window and is now cut by the container's
         // edge at 50.
         container->setBounds({10, 5, 60, 60});
       }},
      {"redraw",
       [&] {
         drawn->fill = Color::kGreen;
         drawn->setNeedsDisplay();
       }},
      {"turn", [&] { a->setTransform(gfx::AffineTransform::rotation(0.4)); }},
      {"hide", [&] { a->setHidden(true); }},
      {"child under a shadow",
       [&] {
         inner->setFrame({18, 18, 10, 10});
       }},
      {"shadow grows", [&] { shadowed->layer()->setShadowRadius(9); }},
      {"gradient",
       [&] {
         std::static_pointer_cast<GradientLayer>(gradient->layer())->setEndPoint({1, 0});
       }},
      {"z order",
       [&] {
         shadowed->layer()->setZPosition(5);
         // The new frame {45, 75, 30, 30} overlaps the gradient from x = 70 to 75, where the
         // raised z position shows.
         shadowed->setCenter({60, 90});
       }},
      {"remove", [&] { container->removeFromSuperview(); }},
      {"alpha", [&] { gradient->setAlpha(0.3); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    window->render();
    // Nothing is damaged any more, so this hands back the buffer as the incremental render left
    // it.
    auto incremental = window->snapshot();
    auto full = gfx::ImageRenderer({120, 120}, 2).render([&](gfx::Context& context) {
      window->layer()->render(context);
    });
    ASSERT_TRUE(incremental && full);
    EXPECT_EQ(incremental->bgraPixels(), full->bgraPixels());
  }
}

TEST(WindowRenderTest, RepaintsOnlyWhatChangedAndKeepsDrawings) {
  auto window = whiteWindow(200, 200);
  auto drawn = std::make_shared<Drawn>(gfx::Rect{0, 0, 50, 50});
  auto other = std::make_shared<Drawn>(gfx::Rect{100, 100, 50, 50});
  auto plain = colored({60, 0, 20, 20}, Color::kBlack);
  window->addSubview(drawn);
  window->addSubview(other);
  window->addSubview(plain);
  EXPECT_EQ(window->render(), gfx::Rect(0, 0, 200, 200));
  EXPECT_FALSE(window->needsRender());
  EXPECT_EQ(window->render(), gfx::Rect::null());
  EXPECT_EQ(drawn->draws, 1);

  plain->setBackgroundColor(Color::kRed);
  EXPECT_EQ(window->render(), gfx::Rect(60, 0, 20, 20));
  EXPECT_EQ(window->lastRepaintArea(), 400);
  // The window and the one view that meets the damage.
  EXPECT_EQ(window->lastLayersDrawn(), 2u);

  // Moving a drawn view repaints both places from its kept drawing.
  drawn->setCenter({25, 125});
  window->render();
  // The old place {0, 0, 50, 50} and the new {0, 100, 50, 50} do not touch, so they stay two
  // rectangles and their areas add up to 5000.
  EXPECT_EQ(window->lastRepaintArea(), 2 * 50 * 50);
  EXPECT_EQ(drawn->draws, 1);
  drawn->setNeedsDisplay();
  window->render();
  EXPECT_EQ(drawn->draws, 2);
  EXPECT_EQ(other->draws, 1);
  // A plain view has nothing to draw and keeps no drawing.
  plain->setNeedsDisplay();
  EXPECT_FALSE(plain->layer()->needsDisplay());
}

TEST(WindowRenderTest, SettingWhatAViewAlreadyHasDamagesNothing) {
  auto window = whiteWindow(200, 200);
  auto view = colored({10, 10, 50, 50}, Color::kRed);
  view->setAlpha(0.5);
  window->addSubview(view);
  window->render();
  // Controls re-apply their whole look on every touch; unchanged values must cost no repaint.
  view->setAlpha(0.5);
  view->setHidden(false);
  view->setBackgroundColor(Color::kRed);
  view->layer()->setCornerRadius(0);
  EXPECT_FALSE(window->needsRender());
  EXPECT_EQ(window->render(), gfx::Rect::null());
  // A real change still damages the view, which shows that the checks above did not pass for lack
  // of any reporting.
  view->setAlpha(0.6);
  EXPECT_EQ(window->render(), gfx::Rect(10, 10, 50, 50));
}

TEST(WindowRenderTest, SnapshotHasTheWindowScale) {
  auto window = whiteWindow(30, 20);
  window->setScale(3);
  window->addSubview(colored({10, 0, 10, 20}, Color::kBlue));
  auto image = window->snapshot();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 90);
  EXPECT_EQ(image->pixelHeight(), 60);
  EXPECT_EQ(image->scale(), 3);
  // x = 10 at scale 3 is pixel 30, so 29 is the last white one.
  expectColor(image->colorAt(29, 30), Color::kWhite);
  expectColor(image->colorAt(30, 30), Color::kBlue);
  // A resized window repaints all of its new buffer.
  window->setFrame({0, 0, 40, 20});
  image = window->snapshot();
  EXPECT_EQ(image->pixelWidth(), 120);
  expectColor(image->colorAt(110, 30), Color::kWhite);
}

// Whole-window pictures compared with stored PNGs, for the looks a pixel probe cannot judge.
TEST(WindowSnapshotTest, ButtonWithAChineseTitle) {
  auto window = whiteWindow(200, 60);
  window->setScale(2);
  auto button = std::make_shared<Button>(ButtonType::kSystem, gfx::Rect{20, 10, 160, 40});
  button->setTitle("开始串流 Start");
  button->setFont(gfx::Font::system(18, gfx::FontWeight::kMedium));
  button->setBackgroundColor(Color::fromRGBA(0.9, 0.94, 1));
  button->layer()->setCornerRadius(8);
  window->addSubview(button);
  test::expectMatchesGolden(*window->snapshot(), "button-chinese-title.png");
}

TEST(WindowSnapshotTest, RoundedCornersWithBorderAndShadow) {
  auto window = whiteWindow(120, 120);
  window->setScale(2);
  window->setBackgroundColor(Color::fromWhite(0.9));
  auto card = colored({20, 16, 80, 80}, Color::kWhite);
  // Puts the corner's centre at (36, 32). The probe at (21, 17) is 15 away on both axes, about
  // 21.2 in all, which is more than 16, so it sees the background.
  card->layer()->setCornerRadius(16);
  card->layer()->setBorderWidth(3);
  card->layer()->setBorderColor(Color::fromRGBA(0.1, 0.3, 0.7));
  card->layer()->setShadowOpacity(0.5);
  card->layer()->setShadowRadius(6);
  card->layer()->setShadowOffset({0, 4});
  window->addSubview(card);
  auto image = window->snapshot();
  test::expectMatchesGolden(*image, "rounded-border-shadow.png");
  // The rounded corner shows the background; the shadow falls below the card.
  expectColor(image->colorAt(2 * 21, 2 * 17), Color::fromWhite(0.9), 0.1);
  // The card ends at y = 96 and the shadow is set 4 points lower, so y = 99 is darkened; without a
  // shadow it would be 0.9.
  EXPECT_LT(image->colorAt(2 * 60, 2 * 99).white(), 0.85);
}

TEST(WindowSnapshotTest, Gradient) {
  auto window = whiteWindow(120, 60);
  window->setScale(2);
  auto layer = std::make_shared<GradientLayer>();
  layer->setColors({Color::kRed, Color::kYellow, Color::kBlue});
  layer->setLocations({0, 0.3, 1});
  layer->setStartPoint({0, 0});
  layer->setEndPoint({1, 1});
  window->addSubview(std::make_shared<View>(gfx::Rect{10, 10, 100, 40}, layer));
  auto image = window->snapshot();
  test::expectMatchesGolden(*image, "gradient.png");
  expectColor(image->colorAt(2 * 10, 2 * 10), Color::kRed, 0.05);
  // The layer ends at (110, 50), which is pixel (220, 100); one less is the last pixel inside.
  expectColor(image->colorAt(2 * 110 - 1, 2 * 50 - 1), Color::kBlue, 0.05);
}

TEST(WindowSnapshotTest, TintedTemplateImage) {
  auto window = whiteWindow(80, 80);
  window->setScale(2);
  auto ring = *gfx::ImageRenderer({20, 20}, 2).render([](gfx::Context& c) {
    c.setStrokeColor(Color::kBlack);
    c.setLineWidth(3);
    c.strokeEllipse({2, 2, 16, 16});
    c.fillEllipse({7, 7, 6, 6});
  });
  auto view = std::make_shared<ImageView>(gfx::Rect{10, 10, 60, 60});
  view->setContentMode(ContentMode::kScaleAspectFit);
  view->setTintColor(Color::kOrange);
  view->setImage(ring.withRenderingMode(gfx::RenderingMode::kTemplate));
  window->addSubview(view);
  auto image = window->snapshot();
  test::expectMatchesGolden(*image, "tinted-template-image.png");
  // The 20-point image is fitted to 60 points, so its centre dot of radius 3 becomes radius 9
  // around (40, 40). It was drawn in black, so orange here comes from the tint.
  expectColor(image->colorAt(2 * 40, 2 * 40), Color::kOrange, 0.05);
}

TEST(WindowSnapshotTest, SvgImage) {
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
      R"(<path d="M4 15 L16 4 L28 15 Z" fill="#d2452b"/>)"
      R"(<rect x="7" y="15" width="18" height="13" fill="#3b6fb6"/>)"
      R"(<rect x="14" y="20" width="5" height="8" fill="#f3c242"/></svg>)";
  auto house = gfx::Image::fromSVG({reinterpret_cast<const uint8_t*>(svg.data()), svg.size()}, 2);
  ASSERT_TRUE(house);
  auto window = whiteWindow(64, 64);
  window->setScale(2);
  auto view = std::make_shared<ImageView>(gfx::Rect{16, 16, 32, 32});
  view->setImage(house);
  window->addSubview(view);
  auto image = window->snapshot();
  test::expectMatchesGolden(*image, "svg-image.png");
  // Pixel (65, 80) is point (32.5, 40), or (16.5, 24) in the picture: inside the last rectangle,
  // which is painted over the larger one before it.
  expectColor(image->colorAt(65, 80),
              Color::fromRGBA(0xf3 / 255.0, 0xc2 / 255.0, 0x42 / 255.0), 0.05);
}

}  // namespace
}  // namespace ui
