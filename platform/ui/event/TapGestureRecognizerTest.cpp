/*
 * Plays scripted finger gestures into a window and checks how often a tap recognizer's action ran.
 * One window, driver and recognizer serve the whole table, so each case also depends on the
 * recognizer having come back to its starting state after the case before it. A case sets the
 * required touches and taps, plays its gesture, lets time pass, then compares the count and the
 * state.
 */
#include "ui/event/TapGestureRecognizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::EventDriver;

TEST(TapGestureRecognizerTest, CountsFingersAndTaps) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  EventDriver driver(window);
  int recognized = 0;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognized; });
  window->addGestureRecognizer(tap);

  struct Case {
    const char* name;
    size_t touchesRequired;
    int tapsRequired;
    std::function<void()> gesture;
    // 0 means the gesture must be refused; 1 means the action runs once for the whole gesture, not
    // once per finger or tap.
    int expected;
  } cases[] = {
      {"two fingers together", 2, 1,
       [&] {
         driver.touchesUp(driver.touchesDown({{100, 100}, {150, 100}}));
       },
       1},
      {"two fingers landing and lifting one by one", 2, 1,
       [&] {
         auto a = driver.touchDown({100, 100});
         auto b = driver.touchDown({150, 100});
         driver.touchUp(a);
         driver.touchUp(b);
       },
       1},
      {"one finger of two", 2, 1,
       [&] {
         driver.tap({100, 100});
       },
       0},
      {"three fingers of two", 2, 1,
       [&] {
         driver.touchesUp(driver.touchesDown({{100, 100}, {150, 100}, {200, 100}}));
       },
       0},
      {"two taps of one finger each, two needed", 1, 2,
       [&] {
         driver.tap({100, 100}, 2);
       },
       1},
      {"finger slides 11 points", 1, 1,
       [&] {
         // 11 points of travel must fail while the next case's 10 must pass, which fixes the
         // movement limit from both sides.
         driver.drag({100, 100}, {111, 100}, 1);
       },
       0},
      {"finger slides 10 points", 1, 1,
       [&] {
         driver.drag({100, 100}, {110, 100}, 1);
       },
       1},
      {"second tap of a double slides", 1, 2,
       [&] {
         driver.tap({100, 100});
         driver.drag({100, 100}, {130, 100}, 1);
       },
       0},
      {"triple tap", 1, 3,
       [&] {
         driver.tap({100, 100}, 3);
       },
       1},
  };
  for (auto& c : cases) {
    // The counter is shared by the cases, so it starts again from zero here.
    recognized = 0;
    tap->setNumberOfTouchesRequired(c.touchesRequired);
    tap->setNumberOfTapsRequired(c.tapsRequired);
    c.gesture();
    env.fastForwardBy(1);
    EXPECT_EQ(recognized, c.expected) << c.name;
    EXPECT_EQ(tap->state(), GestureRecognizerState::kPossible) << c.name;
  }
}

}  // namespace
}  // namespace ui
