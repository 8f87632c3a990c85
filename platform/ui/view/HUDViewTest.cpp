/*
 * Exercises the panel in a 400 by 300 window: timed fades and delayed hides, touches, bezel
 * layout, lookup of stacked panels, the spinner and finally drawn pixels. The tests move time by
 * advancing the environment's clock, so a check can land in the middle of a fade without really
 * waiting. The panels come from showHUDAddedTo() and are then changed through their setters;
 * frames are read after a forced layout or a snapshot, since a setter alone need not have placed
 * the pieces yet.
 */
#include "ui/view/HUDView.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ui/control/Button.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// The environment is declared before the window, so it exists before any view can start a timer
// and is destroyed after the window.
struct HUDFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
};

TEST(HUDViewTest, FadesInThenHidesItselfAfterTheDelay) {
  HUDFixture f;
  auto hud = HUDView::showHUDAddedTo(f.window, true);
  hud->setMode(HUDMode::kText);
  hud->detailsLabel()->setText("网络已断开");
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  EXPECT_TRUE(hud->isShown());
  EXPECT_EQ(hud->frame(), f.window->bounds());

  // Half of the 0.3 s fade puts the alpha near 0.5; the wide bounds leave room for the timer's
  // step size. The next advance brings the total to 0.45 s, past the end, where the alpha must be
  // exactly 1.
  f.env.fastForwardBy(HUDView::kAnimationDuration / 2);
  EXPECT_GT(hud->alpha(), 0.3);
  EXPECT_LT(hud->alpha(), 0.7);
  f.env.fastForwardBy(HUDView::kAnimationDuration);
  EXPECT_EQ(hud->alpha(), 1);

  // The delay runs to 1.5 s. At 1.4 s nothing has changed; at 1.6 s the panel is about 0.1 s into
  // its fade, so it no longer counts as shown but is still in the window. Another 0.3 s passes the
  // end of the fade near 1.8 s, and only then do removal and completion happen.
  hud->hideAnimated(true, 1.5);
  f.env.fastForwardBy(1.4);
  EXPECT_TRUE(hud->isShown());
  EXPECT_EQ(hud->alpha(), 1);
  f.env.fastForwardBy(0.2);
  EXPECT_FALSE(hud->isShown());
  EXPECT_EQ(hud->superview(), f.window);  // still fading out
  f.env.fastForwardBy(HUDView::kAnimationDuration);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(HUDView::allHUDsForView(*f.window).empty());
}

TEST(HUDViewTest, ShowingAgainCancelsAPendingHide) {
  HUDFixture f;
  auto hud = HUDView::showHUDAddedTo(f.window, false);
  // The hide is due at 1 s and the panel is shown again at 0.5 s. Waiting 3 s more goes well past
  // the old deadline, so a delay timer left running would be caught here.
  hud->hideAnimated(true, 1);
  f.env.fastForwardBy(0.5);
  hud->showAnimated(false);
  f.env.fastForwardBy(3);
  EXPECT_TRUE(hud->isShown());
  EXPECT_EQ(hud->superview(), f.window);

  // Without animation it goes at once; a second hide does nothing more.
  int completions = 0;
  hud->setCompletionBlock([&] { ++completions; });
  hud->hideAnimated(false);
  hud->hideAnimated(false);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_EQ(completions, 1);
}

TEST(HUDViewTest, BlocksTouchesToTheViewsBelowUnlessInteractionIsOff) {
  HUDFixture f;
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{10, 10, 100, 40});
  int taps = 0;
  button->addAction([&](Control&, const Event*) { ++taps; }, kControlEventTouchUpInside);
  f.window->addSubview(button);
  testing::EventDriver driver(f.window);

  auto hud = HUDView::showHUDAddedTo(f.window, false);
  // The point lies inside the button but far from the centre of the window, so it is the whole
  // panel, not just the bezel, that has to stop the touch.
  driver.tap({50, 30});
  EXPECT_EQ(taps, 0);
  hud->setUserInteractionEnabled(false);
  f.env.fastForwardBy(1);
  driver.tap({50, 30});
  EXPECT_EQ(taps, 1);

  // Once hidden, even a panel that stays takes no touches.
  hud->setUserInteractionEnabled(true);
  // Panels from showHUDAddedTo() leave the window when hidden. Turning that off keeps this one
  // above the button, and with interaction on again only its hidden state can let the tap through.
  hud->setRemoveFromSuperviewOnHide(false);
  hud->hideAnimated(false);
  EXPECT_EQ(hud->superview(), f.window);
  f.env.fastForwardBy(1);
  driver.tap({50, 30});
  EXPECT_EQ(taps, 2);
}

TEST(HUDViewTest, AToastLetsEveryTouchThroughWhileItShows) {
  HUDFixture f;
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{10, 10, 100, 40});
  int taps = 0;
  button->addAction([&](Control&, const Event*) { ++taps; }, kControlEventTouchUpInside);
  f.window->addSubview(button);
  testing::EventDriver driver(f.window);

  // Shown with animation and no time advanced afterwards, so the tap arrives while the fade has
  // barely begun.
  auto hud = HUDView::showHUDAddedTo(f.window, true);
  hud->setMode(HUDMode::kText);
  hud->detailsLabel()->setText("已切换");
  // Under the bezel as well as beside it, the moment it shows.
  hud->layoutIfNeeded();
  // The layout just forced gives the bezel its real frame. Its rectangle is converted out of the
  // panel's coordinates because it becomes the frame of a button that sits directly in the window.
  const gfx::Rect bezel = hud->bezelView()->convertRect(hud->bezelView()->bounds(), nullptr);
  button->setFrame(bezel);
  driver.tap(bezel.center());
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(hud->isShown());

  // The same panel turned into a spinner blocks again.
  hud->setMode(HUDMode::kIndeterminate);
  // The count stays at 1: the button still lies under the bezel, so only the change of mode can
  // have stopped this tap.
  driver.tap(bezel.center());
  EXPECT_EQ(taps, 1);
}

TEST(HUDViewTest, BezelHoldsItsPiecesWithinMarginsSizesAndOffset) {
  HUDFixture f;
  auto hud = HUDView::showHUDAddedTo(f.window, false);
  auto icon = std::make_shared<View>(gfx::Rect{0, 0, 28, 28});
  hud->setCustomView(icon);
  hud->setMode(HUDMode::kCustomView);
  hud->detailsLabel()->setText("保存成功");
  hud->layoutIfNeeded();

  // The title has no text and must take no room, so the stack is the 28 point icon, a gap of 4 and
  // the details label. With the default margin of 20 on both sides the height is 28 + 4 + the
  // label's height + 40, rounded up. The width follows the details label because it is wider than
  // the icon. That rounding is why positions are compared within half a point.
  gfx::Rect bezel = hud->bezelView()->frame();
  gfx::Rect details = hud->detailsLabel()->frame();
  EXPECT_TRUE(hud->activityIndicator()->isHidden());
  EXPECT_TRUE(hud->label()->isHidden());
  EXPECT_GT(details.width(), 28);
  EXPECT_EQ(bezel.width(), std::ceil(details.width() + 2 * hud->margin()));
  EXPECT_EQ(bezel.height(), std::ceil(28 + HUDView::kPadding + details.height() + 40));
  EXPECT_NEAR(bezel.midX(), 200, 0.5);
  EXPECT_NEAR(bezel.midY(), 150, 0.5);
  EXPECT_NEAR(icon->frame().midX(), bezel.midX(), 0.5);
  EXPECT_NEAR(icon->frame().minY(), bezel.minY() + 20, 0.5);
  EXPECT_NEAR(details.minY(), icon->frame().maxY() + HUDView::kPadding, 0.5);

  hud->setSquare(true);
  // The minimum width of 150 exceeds what the content needs. The square setting then raises the
  // height to 150 too, although the minimum height is only 20.
  hud->setMinSize({150, 20});
  hud->layoutIfNeeded();
  bezel = hud->bezelView()->frame();
  EXPECT_EQ(bezel.width(), 150);
  EXPECT_EQ(bezel.height(), 150);

  // An offset past the edge stops a margin inside it.
  hud->setOffset({0, 1000});
  hud->layoutIfNeeded();
  // With the default margin the bezel's bottom edge stops at 300 - 20 = 280.
  EXPECT_EQ(hud->bezelView()->frame().maxY(), 300 - hud->margin());
}

TEST(HUDViewTest, FindsAndHidesTheTopmostShownPanel) {
  HUDFixture f;
  EXPECT_FALSE(HUDView::hideHUDForView(f.window, false));
  auto first = HUDView::showHUDAddedTo(f.window, false);
  auto second = HUDView::showHUDAddedTo(f.window, false);
  // Panels are listed in the order they were added, back to front, so the second is the topmost
  // one.
  EXPECT_EQ(HUDView::allHUDsForView(*f.window),
            (std::vector<std::shared_ptr<HUDView>>{first, second}));
  EXPECT_EQ(HUDView::HUDForView(*f.window), second);
  // An animated hide leaves the second panel in the window until its fade ends, so the lookup has
  // to skip it by state rather than by absence.
  EXPECT_TRUE(HUDView::hideHUDForView(f.window, true));
  // While the second fades out, the first is the one shown.
  EXPECT_EQ(HUDView::HUDForView(*f.window), first);
  EXPECT_TRUE(HUDView::hideHUDForView(f.window, false));
  EXPECT_EQ(HUDView::HUDForView(*f.window), nullptr);
  // One second outlasts the 0.3 s fade of the second panel; the first went at once.
  f.env.fastForwardBy(1);
  EXPECT_TRUE(HUDView::allHUDsForView(*f.window).empty());
}

TEST(HUDViewTest, SpinnerTurnsOnlyWhileShownInItsMode) {
  HUDFixture f;
  auto hud = HUDView::showHUDAddedTo(f.window, false);
  EXPECT_TRUE(hud->activityIndicator()->isAnimating());
  hud->setMode(HUDMode::kText);
  EXPECT_FALSE(hud->activityIndicator()->isAnimating());
  // Returning to the spinner mode first makes the last check depend on hiding, not on the text
  // mode set above.
  hud->setMode(HUDMode::kIndeterminate);
  hud->hideAnimated(false);
  EXPECT_FALSE(hud->activityIndicator()->isAnimating());
}

TEST(HUDViewTest, DrawsTheBezelAndChineseText) {
  HUDFixture f;
  // At scale 1 a pixel matches a point, so frames can be used directly as image coordinates below.
  f.window->setScale(1);
  f.window->setBackgroundColor(gfx::Color::kWhite);
  auto hud = HUDView::showHUDAddedTo(f.window, false);
  hud->setMode(HUDMode::kText);
  // A solid bezel avoids the translucent backing of the blurred style, which would keep the
  // sampled colour from being plain black.
  hud->setBezelStyle(HUDBackgroundStyle::kSolidColor);
  hud->setBezelColor(gfx::Color::kBlack);
  hud->setContentColor(gfx::Color::kWhite);
  hud->detailsLabel()->setFont(gfx::Font::system(12));
  hud->detailsLabel()->setText("网络已断开");
  auto image = f.window->snapshot();
  gfx::Rect bezel = hud->bezelView()->frame();
  // Six points in from the corner clears the default corner radius of 5 and is still inside the
  // margin of 20, where no text is drawn.
  test::expectColor(
      image->colorAt(static_cast<int>(bezel.minX()) + 6, static_cast<int>(bezel.minY()) + 6),
      gfx::Color::kBlack);
  test::expectColor(image->colorAt(2, 2), gfx::Color::kWhite);
  gfx::Rect text = hud->detailsLabel()->frame();
  // Counts pixels brighter than half white inside the details label. The bezel is black, so they
  // can only come from the glyphs; asking for more than 40 over five characters proves that text
  // was drawn without fixing its exact shapes.
  int lit = 0;
  for (int y = static_cast<int>(text.minY()); y < text.maxY(); ++y) {
    for (int x = static_cast<int>(text.minX()); x < text.maxX(); ++x) {
      if (image->colorAt(x, y).white() > 0.5) ++lit;
    }
  }
  EXPECT_GT(lit, 40);
}

}  // namespace
}  // namespace ui
