/*
 * Drives view animations in virtual time and checks what is drawn, what the model holds and what
 * the completions report. Each test builds a Scene, starts animations on its box, moves the clock
 * with fastForwardBy() and compares presentation values with hand-computed points on the curve.
 * Interrupted animations and empty or zero-length blocks post their completions, so those tests
 * let the loop turn before they look at `done`.
 */
#include "ui/view/ViewAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/test/ExpectGeometry.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using test::expectRect;

// A window with one box, and the completions the test's animations reported.
struct Scene {
  // Declared first, so it is set up before the window and torn down after it.
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 200, 100});
  // Its centre starts at (10, 10), from which the expected positions below are worked out.
  std::shared_ptr<View> box = std::make_shared<View>(gfx::Rect{0, 0, 20, 20});
  std::vector<bool> done;

  Scene() {
    box->setBackgroundColor(gfx::Color::kRed);
    window->addSubview(box);
  }
  std::function<void(bool)> record() {
    // Holds a pointer to the Scene, so the callback may run only while the Scene is alive.
    return [this](bool finished) { done.push_back(finished); };
  }
  Layer::AnimatableValues shown() const { return box->layer()->presentationValues(); }
};

TEST(ViewAnimationTest, PresentationMovesUnderFastForwardWhileTheModelIsFinal) {
  Scene s;
  View::animate(
      1, 0, kAnimationOptionCurveLinear,
      [&] {
        s.box->setFrame({100, 40, 40, 60});
        s.box->setAlpha(0);
      },
      s.record());
  // The model has the final values as soon as animate() returns, while the drawn ones have not
  // moved yet.
  EXPECT_EQ(s.box->frame(), (gfx::Rect{100, 40, 40, 60}));
  EXPECT_EQ(s.box->alpha(), 0);
  expectRect(s.box->layer()->presentationFrame(), {0, 0, 20, 20});
  EXPECT_EQ(s.shown().opacity, 1);

  s.env.fastForwardBy(0.5);
  // The centre goes from (10, 10) to (120, 70) and the size from 20x20 to 40x60. Half-way that is
  // (65, 40) and 30x40, hence an origin of (50, 20).
  expectRect(s.box->layer()->presentationFrame(), {50, 20, 30, 40}, 1e-6);
  EXPECT_NEAR(s.shown().opacity, 0.5, 1e-6);
  EXPECT_TRUE(s.done.empty());
  EXPECT_TRUE(ViewAnimation::isAnimating(*s.box->layer()));

  s.env.fastForwardBy(0.6);
  // After 1.1 seconds the animation is over and no property is overridden any more.
  EXPECT_EQ(s.box->layer()->presentationMask(), 0u);
  EXPECT_EQ(s.box->layer()->presentationFrame(), s.box->frame());
  EXPECT_EQ(s.done, std::vector<bool>{true});
  // More time must not run the completion again.
  s.env.fastForwardBy(2);
  EXPECT_EQ(s.done.size(), 1u);
}

TEST(ViewAnimationTest, ATakeoverStartsWhereTheOldOneWasAndEndsItUnfinished) {
  Scene s;
  View::animate(
      1, 0, kAnimationOptionCurveLinear,
      [&] {
        s.box->setCenter({110, 10});
      },
      s.record());
  s.env.fastForwardBy(0.5);
  EXPECT_NEAR(s.shown().position.x, 60, 1e-6);

  std::vector<bool> second;
  View::animate(
      1, 0, kAnimationOptionCurveLinear | kAnimationOptionBeginFromCurrentState,
      [&] {
        s.box->setCenter({10, 10});
      },
      [&](bool finished) { second.push_back(finished); });
  EXPECT_NEAR(s.shown().position.x, 60, 1e-6);  // no jump
  // The interrupted completion was posted, not called, so the loop has to turn first.
  s.env.runUntilIdle();
  EXPECT_EQ(s.done, std::vector<bool>{false});
  s.env.fastForwardBy(0.5);
  // Half-way from 60, where the takeover began, to 10.
  EXPECT_NEAR(s.shown().position.x, 35, 1e-6);
  s.env.fastForwardBy(0.6);
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_EQ(s.done.size(), 1u);

  // Removing the animations, or setting the value outright, also ends them unfinished.
  View::animate(
      1, [&] { s.box->setAlpha(0.2); }, s.record());
  View::animate(
      1,
      [&] {
        s.box->setCenter({50, 50});
      },
      s.record());
  s.env.fastForwardBy(0.3);
  s.box->removeAllAnimations();
  EXPECT_EQ(s.box->layer()->presentationMask(), 0u);
  View::animate(
      1,
      [&] {
        s.box->setCenter({90, 50});
      },
      s.record());
  s.box->setCenter({0, 0});
  s.env.fastForwardBy(0.1);
  // The first false comes from the takeover, two from removeAllAnimations(), which ended two
  // separate blocks, and the last from setCenter() outside a block.
  EXPECT_EQ(s.done, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(s.shown().position, (gfx::Point{0, 0}));
}

TEST(ViewAnimationTest, ZeroDurationAppliesAtOnceAndCompletesOnTheNextTurn) {
  Scene s;
  View::animate(
      0, [&] { s.box->setAlpha(0.25); }, s.record());
  EXPECT_EQ(s.box->alpha(), 0.25);
  EXPECT_EQ(s.box->layer()->presentationMask(), 0u);
  EXPECT_TRUE(s.done.empty());  // callers may rely on the change being made before it runs
  s.env.runUntilIdle();
  EXPECT_EQ(s.done, std::vector<bool>{true});

  // A block that changes nothing completes the same way.
  View::animate(
      1, [] {}, s.record());
  s.env.runUntilIdle();
  EXPECT_EQ(s.done, (std::vector<bool>{true, true}));
}

// The animation runs from 0.6 to 1.0. At 0.5, t is (0.5 - 0.6) / 0.4 = -0.25 and the old value
// must still show; at 0.8, t is 0.5.
TEST(ViewAnimationTest, DelayHoldsTheOldValueThenTheCurveApplies) {
  Scene s;
  View::animate(
      0.4, 0.6, kAnimationOptionCurveEaseIn, [&] { s.box->setAlpha(0); }, s.record());
  s.env.fastForwardBy(0.5);
  EXPECT_EQ(s.shown().opacity, 1);
  s.env.fastForwardBy(0.3);  // half-way through the duration
  EXPECT_NEAR(s.shown().opacity, 1 - TimingFunction::easeIn().progress(0.5), 0.02);
  s.env.fastForwardBy(0.3);
  EXPECT_EQ(s.done, std::vector<bool>{true});
}

TEST(ViewAnimationTest, LayoutInsideTheBlockAnimatesConstrainedFrames) {
  Scene s;
  std::shared_ptr<layout::ViewConstraint> left;
  s.box->makeConstraints([&](layout::ConstraintMaker& make) {
    left = make.left.equalTo(s.window);
    make.top.equalTo(s.window);
    make.size.equalTo(gfx::Size{20, 20});
  });
  s.window->layoutIfNeeded();
  View::animate(
      1, 0, kAnimationOptionCurveLinear,
      [&] {
        left->setOffset(100);
        // Layout has to run inside the block. Left to a later pass, the frame would change with no
        // transaction open to record it.
        s.window->layoutIfNeeded();
      },
      s.record());
  EXPECT_EQ(s.box->frame().minX(), 100);
  s.env.fastForwardBy(0.25);
  // A quarter of the way from 0 to 100.
  EXPECT_NEAR(s.box->layer()->presentationFrame().minX(), 25, 1e-6);
  s.env.fastForwardBy(1);
  EXPECT_EQ(s.done, std::vector<bool>{true});
}

TEST(ViewAnimationTest, SpringsOvershootAndSettle) {
  Scene s;
  double furthest = 0;
  View::animateWithSpring(
      0.65, 0, 0.3, 0, 0,
      [&] {
        s.box->setCenter({110, 10});
      },
      s.record());
  // Sixty steps of 0.01 stop at 0.6, short of the 0.65 duration, so the samples are taken while
  // the spring still moves.
  for (int i = 0; i < 60; ++i) {
    s.env.fastForwardBy(0.01);
    furthest = std::max(furthest, s.shown().position.x);
  }
  // x is 10 + 100k, so this asks for a k above 1.005.
  EXPECT_GT(furthest, 110.5);
  s.env.fastForwardBy(0.1);
  // Exact, because the ended animation leaves the model value on show.
  EXPECT_EQ(s.shown().position.x, 110);
  EXPECT_EQ(s.done, std::vector<bool>{true});
}

TEST(ViewAnimationTest, TransformsTurnAndColoursFadeWithoutDetours) {
  Scene s;
  // Set outside a block, so the fade starts from no colour.
  s.box->setBackgroundColor(std::nullopt);
  View::animate(1, 0, kAnimationOptionCurveLinear, [&] {
    s.box->setTransform(gfx::AffineTransform::rotation(std::numbers::pi / 2));
    s.box->setBackgroundColor(gfx::Color::kBlue);
    // A change made on the layer itself is recorded too, since the observer listens to layers.
    s.box->layer()->setCornerRadius(10);
  });
  s.env.fastForwardBy(0.5);
  // A quarter turn half-way is an eighth of a turn at full size, not a shrunken blend.
  const gfx::AffineTransform expected = gfx::AffineTransform::rotation(std::numbers::pi / 4);
  // Blending the matrices would give a = b = 0.5, a scale of about 0.71.
  const gfx::AffineTransform shown = s.shown().transform;
  for (auto [a, b] : {std::pair{shown.a, expected.a},
                      {shown.b, expected.b},
                      {shown.c, expected.c},
                      {shown.d, expected.d}}) {
    EXPECT_NEAR(a, b, 1e-6);
  }
  ASSERT_TRUE(s.shown().backgroundColor);
  EXPECT_NEAR(s.shown().backgroundColor->blue(), 1, 1e-6);  // blue fading in, not grey
  EXPECT_NEAR(s.shown().backgroundColor->alpha(), 0.5, 1e-6);
  EXPECT_NEAR(s.shown().cornerRadius, 5, 1e-6);
}

TEST(ViewAnimationTest, RenderingDrawsThePresentationAndTouchesWaitUnlessAllowed) {
  Scene s;
  s.window->setBackgroundColor(gfx::Color::kWhite);
  s.window->snapshot();
  View::animate(1, 0, kAnimationOptionCurveLinear, [&] { s.box->setCenter({150, 10}); });
  s.env.fastForwardBy(0.5);
  auto image = s.window->snapshot();
  ASSERT_TRUE(image);
  // The centre is at 10 + 140 * 0.5 = 80, so the box covers x from 70 to 90.
  test::expectColor(image->colorAt(80, 10), gfx::Color::kRed);     // where it is drawn now
  test::expectColor(image->colorAt(150, 10), gfx::Color::kWhite);  // where the model has it
  test::expectColor(image->colorAt(10, 10), gfx::Color::kWhite);   // where it started
  EXPECT_NE(s.window->hitTest({150, 10}, nullptr), s.box);         // moving, so untouchable

  s.env.fastForwardBy(0.6);
  image = s.window->snapshot();
  test::expectColor(image->colorAt(150, 10), gfx::Color::kRed);
  test::expectColor(image->colorAt(80, 10), gfx::Color::kWhite);
  EXPECT_EQ(s.window->hitTest({150, 10}, nullptr), s.box);

  View::animate(1, 0, kAnimationOptionAllowUserInteraction, [&] { s.box->setAlpha(0.5); });
  // This animation is still running when the Scene goes; followMainLoop() drops such leftovers
  // once it meets another main loop.
  EXPECT_EQ(s.window->hitTest({150, 10}, nullptr), s.box);
}

}  // namespace
}  // namespace ui
