/*
 * Checks the toggle with driven touches and with direct calls, inside a window. Time is moved by
 * hand to run the slide's timer, and the fixture records the state seen at each value change, so a
 * test can tell both how often the switch reported and what a handler would have read.
 */
#include "ui/control/Switch.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// The environment is declared first, so it exists before the views and outlives them.
struct SwitchFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 300, 200});
  std::shared_ptr<Switch> toggle = std::make_shared<Switch>(gfx::Rect{10, 10, 51, 31});
  testing::EventDriver driver{window};
  std::vector<bool> changes;

  SwitchFixture() {
    window->addSubview(toggle);
    toggle->addAction(
        [this](Control& c, const Event*) { changes.push_back(static_cast<Switch&>(c).isOn()); },
        kControlEventValueChanged);
  }
};

TEST(SwitchTest, TapFlipsSlidesAndReportsOnce) {
  SwitchFixture f;
  f.driver.tap({30, 25});
  EXPECT_TRUE(f.toggle->isOn());
  EXPECT_EQ(f.changes, (std::vector<bool>{true}));
  // The thumb slides over the animation's length, then rests at the on end.
  EXPECT_EQ(f.toggle->thumbPosition(), 0);
  // With ticks every 1/60 s the seventh is the last before 0.125 s; it puts the thumb near 0.45,
  // well inside the bounds checked.
  f.env.fastForwardBy(Switch::kAnimationDuration / 2);
  EXPECT_GT(f.toggle->thumbPosition(), 0.2);
  EXPECT_LT(f.toggle->thumbPosition(), 0.8);
  f.env.fastForwardBy(Switch::kAnimationDuration);
  EXPECT_EQ(f.toggle->thumbPosition(), 1);

  f.driver.tap({30, 25});
  EXPECT_EQ(f.changes, (std::vector<bool>{true, false}));
  f.env.fastForwardBy(1);
  EXPECT_EQ(f.toggle->thumbPosition(), 0);
}

TEST(SwitchTest, CodeMovesTheThumbWithoutReporting) {
  SwitchFixture f;
  // Without the animated argument the thumb jumps, so no time needs to pass.
  f.toggle->setOn(true);
  EXPECT_EQ(f.toggle->thumbPosition(), 1);
  f.toggle->setOn(false, true);
  EXPECT_FALSE(f.toggle->isOn());
  f.env.fastForwardBy(1);
  EXPECT_EQ(f.toggle->thumbPosition(), 0);
  EXPECT_TRUE(f.changes.empty());
}

TEST(SwitchTest, NoFlipWhenTheTouchLeavesOrTheSwitchIsDisabled) {
  SwitchFixture f;
  // Lifted far outside: a cancelled tap.
  f.driver.drag({30, 25}, {290, 190}, 3);
  EXPECT_FALSE(f.toggle->isOn());
  f.toggle->setEnabled(false);
  f.driver.tap({30, 25});
  EXPECT_FALSE(f.toggle->isOn());
  EXPECT_TRUE(f.changes.empty());
}

TEST(SwitchTest, DrawsTheOnTintBehindTheThumb) {
  SwitchFixture f;
  f.window->setScale(1);
  f.window->setBackgroundColor(gfx::Color::kWhite);
  f.toggle->setOnTintColor(gfx::Color::kRed);
  // Off, the thumb covers the left end; on, the tint shows there and the thumb covers the right.
  auto off = f.window->snapshot();
  // In window coordinates the thumb spans x 12 to 39 when off and 32 to 59 when on, so 16 and 46
  // each lie under it in just one state.
  test::expectColor(off->colorAt(16, 25), gfx::Color::kWhite);
  f.toggle->setOn(true);
  auto on = f.window->snapshot();
  test::expectColor(on->colorAt(16, 25), gfx::Color::kRed);
  test::expectColor(on->colorAt(46, 25), gfx::Color::kWhite);
}

}  // namespace
}  // namespace ui
