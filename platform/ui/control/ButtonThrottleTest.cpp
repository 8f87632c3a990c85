// The button's action throttle and its hit-area insets, driven through real taps on a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/test/TaskEnvironment.h"
#include "ui/control/Button.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// A window with a driver for taps, and a log of the names of buttons whose action got through. The
// environment is declared first, so it is built before the window and the driver and destroyed
// after them. The callbacks capture the fixture's address, so it must stay where it was built.
struct ThrottleFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 300, 100});
  testing::EventDriver driver{window};
  std::vector<std::string> delivered;
  double now = 0;  // seconds since the fixture began

  ThrottleFixture() {
    // Time the driver lets pass during a gesture moves the same test clock that tapAt() moves.
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  std::shared_ptr<Button> addButton(const std::string& name, gfx::Rect frame) {
    auto button = std::make_shared<Button>(ButtonType::kCustom, frame);
    window->addSubview(button);
    button->addAction([this, name](Control&, const Event*) { delivered.push_back(name); },
                      kControlEventTouchUpInside);
    return button;
  }
  // Times are absolute, and the clock moves by the difference from the previous call, so calls
  // must come in rising order: 0.3 and then 0.6 advances it by 0.3. The frame's centre serves as a
  // window position because addButton() puts buttons directly in the window.
  void tapAt(double time, const Button& button) {
    env.fastForwardBy(time - now);
    now = time;
    driver.tap(button.frame().center());
  }
};

TEST(ButtonThrottleTest, DropsActionsWithinHalfASecondOfTheLastDeliveredOne) {
  struct Case {
    std::vector<double> taps;
    std::vector<bool> delivered;
  };
  // In the last case 0.49 is too early, 0.98 is measured from 0 and passes, and 1.0 comes just
  // 0.02 after that delivery and is dropped.
  const Case cases[] = {
      {{0, 0.3, 0.6}, {true, false, true}},
      {{0, 0.5}, {true, true}},  // exactly the interval is enough
      // A dropped tap does not extend the wait: 0.55 counts from 0, not from 0.4.
      {{0, 0.4, 0.55}, {true, false, true}},
      {{0, 0.49, 0.98, 1.0}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no earlier delivery leaves a wait behind.
    ThrottleFixture f;
    auto button = f.addButton("a", {10, 10, 80, 40});
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.taps.size(); ++i) {
      f.tapAt(c.taps[i], *button);
      if (c.delivered[i]) expected.push_back("a");
      EXPECT_EQ(f.delivered, expected) << "tap at " << c.taps[i] << "s";
    }
  }
}

// B's first tap comes 0.1 after A's delivery, so a time shared between buttons would drop it. The
// second taps fall 0.2 after their own button's first and are dropped.
TEST(ButtonThrottleTest, ButtonsAreThrottledIndependently) {
  ThrottleFixture f;
  auto a = f.addButton("A", {10, 10, 80, 40});
  auto b = f.addButton("B", {110, 10, 80, 40});
  f.tapAt(0, *a);
  f.tapAt(0.1, *b);
  f.tapAt(0.2, *a);
  f.tapAt(0.3, *b);
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"A", "B"}));
}

// One lift sends to both pairs in the order they were added. The first delivery starts the wait,
// so the second pair falls inside it on every tap.
TEST(ButtonThrottleTest, OneTapDeliversOnlyTheFirstOfTwoPairs) {
  ThrottleFixture f;
  auto button = f.addButton("first", {10, 10, 80, 40});
  button->addAction([&](Control&, const Event*) { f.delivered.push_back("second"); },
                    kControlEventTouchUpInside);
  f.tapAt(0, *button);
  f.tapAt(0.6, *button);
  EXPECT_EQ(f.delivered, (std::vector<std::string>{"first", "first"}));
}

TEST(ButtonThrottleTest, AButtonWithTheThrottleOffDeliversEveryActionAndLeavesNoWait) {
  ThrottleFixture f;
  auto key = f.addButton("k", {10, 10, 80, 40});
  key->setThrottlesActions(false);
  f.tapAt(0, *key);
  f.tapAt(0.1, *key);
  f.tapAt(0.2, *key);
  EXPECT_EQ(f.delivered.size(), 3u);
  // Unthrottled deliveries were not recorded, so the first throttled one goes through at once.
  key->setThrottlesActions(true);
  // Had the tap at 0.2 been recorded, this one would be only 0.05 after it and be dropped. It
  // passes as the fourth delivery and starts the wait that stops the tap at 0.3.
  f.tapAt(0.25, *key);
  f.tapAt(0.3, *key);
  EXPECT_EQ(f.delivered.size(), 4u);
}

// Moves wall time only, the way setting the system clock does.
class SteppedWallClock : public base::Clock::Source {
 public:
  // The wrapped source is not owned and must outlive this object.
  explicit SteppedWallClock(base::Clock::Source* inner) : inner_(inner) {}
  double now() override { return inner_->now(); }
  double wallTime() override { return inner_->wallTime() + step; }
  void sleepFor(double seconds) override { inner_->sleepFor(seconds); }
  std::shared_ptr<void> holdWhileSleeping() override { return inner_->holdWhileSleeping(); }
  double step = 0;

 private:
  base::Clock::Source* inner_;
};

TEST(ButtonThrottleTest, SettingTheSystemClockBackDoesNotLeaveButtonsDead) {
  ThrottleFixture f;
  SteppedWallClock clock(base::Clock::source());
  base::Clock::Source* previous = base::Clock::setSource(&clock);
  auto button = f.addButton("a", {10, 10, 80, 40});
  f.tapAt(0, *button);
  // One hour back. A wait measured in wall time would see the next tap about an hour before the
  // last delivery and go on dropping taps until the clock caught up.
  clock.step = -3600;
  f.tapAt(0.6, *button);
  f.tapAt(1.2, *button);
  // The stepped clock lives on the stack, so the earlier source has to be back in place before the
  // test returns.
  base::Clock::setSource(previous);
  EXPECT_EQ(f.delivered.size(), 3u);
}

TEST(ButtonHitAreaTest, InsetsMoveTheEdgesOfTheTouchArea) {
  auto button = std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{0, 0, 40, 40});
  EXPECT_FALSE(button->pointInside({-5, 20}, nullptr));

  button->setHitTestEdgeInsets(gfx::EdgeInsets::uniform(-10));
  // With every edge moved out by 10, the area runs from -10 to 50 both ways: -5 and 49 are in, -11
  // is out.
  EXPECT_TRUE(button->pointInside({-5, 20}, nullptr));
  EXPECT_TRUE(button->pointInside({49, 49}, nullptr));
  EXPECT_FALSE(button->pointInside({-11, 20}, nullptr));

  // Disabled or hidden, the button answers for its bounds as any view does.
  button->setEnabled(false);
  EXPECT_FALSE(button->pointInside({-5, 20}, nullptr));
  EXPECT_TRUE(button->pointInside({5, 20}, nullptr));
  button->setEnabled(true);
  button->setHidden(true);
  EXPECT_FALSE(button->pointInside({-5, 20}, nullptr));
  button->setHidden(false);

  button->setHitTestEdgeInsets({10, 10, 0, 0});
  // Only the top and left edges move in, so the area runs from 10 to 40 both ways.
  EXPECT_FALSE(button->pointInside({5, 20}, nullptr));
  EXPECT_TRUE(button->pointInside({15, 39}, nullptr));
}

TEST(ButtonHitAreaTest, ATapJustOutsideAnEnlargedButtonActsOnIt) {
  ThrottleFixture f;
  auto button = f.addButton("a", {100, 30, 40, 40});
  f.driver.tap({95, 50});
  EXPECT_TRUE(f.delivered.empty());
  button->setHitTestEdgeInsets(gfx::EdgeInsets::uniform(-10));
  // The tap is 5 outside the frame but within the enlarged edge at 90. It can follow at once
  // because the first tap delivered nothing and so started no wait.
  f.driver.tap({95, 50});
  EXPECT_EQ(f.delivered, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace ui
