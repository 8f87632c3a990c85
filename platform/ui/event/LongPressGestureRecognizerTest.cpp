/*
 * Checks when a long press begins, which states it reports and where it places itself. The fixture
 * attaches one recognizer to the window and records its state and location on every report. Tests
 * advance time through the task environment, so the press timer runs without real waiting. Several
 * gestures go through the same recognizer in a test, which also shows that it starts afresh after
 * ending or failing.
 */
#include "ui/event/LongPressGestureRecognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using ::testing::IsEmpty;
using State = GestureRecognizerState;

class LongPressTest : public ::testing::Test {
 protected:
  LongPressTest() {
    press->addTarget([this](GestureRecognizer& r) {
      // Both lists grow together, so an entry in one matches the entry at the same index in the
      // other.
      states.push_back(r.state());
      locations.push_back(r.locationInView(nullptr));
    });
    window->addGestureRecognizer(press);
  }

  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  EventDriver driver{window};
  std::shared_ptr<LongPressGestureRecognizer> press =
      std::make_shared<LongPressGestureRecognizer>();
  std::vector<State> states;
  std::vector<gfx::Point> locations;
};

TEST_F(LongPressTest, BeginsAfterTheDurationUnlessTheFingerWandersOrLifts) {
  press->setMinimumPressDuration(0.65);
  auto finger = driver.touchDown({100, 100});
  env.fastForwardBy(0.3);
  driver.touchMove(finger, {108, 100});  // within the allowable movement
  // 0.3 + 0.34 = 0.64 seconds, just short of the 0.65 required; the next step of 0.02 passes it.
  env.fastForwardBy(0.34);
  EXPECT_THAT(states, IsEmpty());
  env.fastForwardBy(0.02);
  EXPECT_THAT(states, ElementsAre(State::kBegan));
  driver.touchMove(finger, {300, 300});  // any distance once begun
  driver.touchUp(finger);
  EXPECT_THAT(states, ElementsAre(State::kBegan, State::kChanged, State::kEnded));
  EXPECT_EQ(locations.back(), gfx::Point(300, 300));

  states.clear();
  finger = driver.touchDown({100, 100});
  // 11 points from the landing point, one more than the default limit of 10.
  driver.touchMove(finger, {111, 100});
  env.fastForwardBy(1);
  driver.touchUp(finger);
  driver.longPress({100, 100}, 0.6);  // lifted too early
  // Waits past the duration again, so a timer left over from the lifted press would show up as a
  // report.
  env.fastForwardBy(1);
  EXPECT_THAT(states, IsEmpty());
}

// With no duration and no movement limit it reports a finger from landing to lifting: the way
// on-screen mouse buttons use it.
TEST_F(LongPressTest, ZeroDurationReportsTheTouchFromTheStart) {
  press->setMinimumPressDuration(0);
  press->setAllowableMovement(std::numeric_limits<double>::infinity());
  auto finger = driver.touchDown({100, 100});
  // Begins within the touch-down itself, with no time advanced.
  EXPECT_THAT(states, ElementsAre(State::kBegan));
  driver.touchMove(finger, {250, 100});
  driver.touchUp(finger);
  EXPECT_THAT(states, ElementsAre(State::kBegan, State::kChanged, State::kEnded));

  states.clear();
  finger = driver.touchDown({100, 100});
  driver.cancelAll();
  // A gesture that has begun reports the cancellation; one still waiting would fail instead.
  EXPECT_THAT(states, ElementsAre(State::kBegan, State::kCancelled));
}

TEST_F(LongPressTest, NeedsTheRequiredFingers) {
  press->setNumberOfTouchesRequired(2);
  auto first = driver.touchDown({100, 100});
  env.fastForwardBy(1);
  EXPECT_THAT(states, IsEmpty());
  auto second = driver.touchDown({200, 100});
  // The default half second counts from the second finger. The full second that the first one
  // spent alone does not shorten it.
  env.fastForwardBy(0.5);
  EXPECT_THAT(states, ElementsAre(State::kBegan));
  EXPECT_EQ(locations.back(), gfx::Point(150, 100));  // the centroid
  driver.touchUp(second);
  EXPECT_THAT(states, ElementsAre(State::kBegan, State::kEnded));
  driver.touchUp(first);

  states.clear();
  // Three fingers exceed the required two, so the gesture fails at once instead of using two of
  // them.
  driver.touchesUp(driver.touchesDown({{100, 100}, {150, 100}, {200, 100}}));
  env.fastForwardBy(1);
  EXPECT_THAT(states, IsEmpty());
}

}  // namespace
}  // namespace ui
