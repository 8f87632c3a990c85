/*
 * Plays two-finger gestures through an event driver and checks the scale, states and velocity the
 * recognizer reports. The fixture puts one recognizer on a window and logs its state and scale
 * each time its action fires, so a test drives a gesture and then reads the logs. Tests that need
 * more add a second target to the same recognizer.
 */
#include "ui/event/PinchGestureRecognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using testing::EventDriver;
using State = GestureRecognizerState;

class PinchTest : public ::testing::Test {
 protected:
  PinchTest() {
    pinch->addTarget([this](GestureRecognizer&) {
      states.push_back(pinch->state());
      scales.push_back(pinch->scale());
    });
    window->addGestureRecognizer(pinch);
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  // Needs window already built, so it must stay declared after it: members are constructed in
  // declaration order.
  EventDriver driver{window};
  std::shared_ptr<PinchGestureRecognizer> pinch = std::make_shared<PinchGestureRecognizer>();
  std::vector<State> states;
  std::vector<double> scales;
};

TEST_F(PinchTest, ScaleIsTheFingerDistanceOverTheDistanceAtLanding) {
  struct Case {
    double from, to;
  } cases[] = {{100, 200}, {100, 50}, {80, 300}};
  for (auto& c : cases) {
    // The logs outlive a gesture; uncleared, front() would still be the first case's kBegan.
    states.clear();
    scales.clear();
    driver.pinch({200, 200}, c.from, c.to, 4);
    ASSERT_FALSE(scales.empty());
    EXPECT_EQ(states.front(), State::kBegan);
    EXPECT_EQ(states.back(), State::kEnded);
    EXPECT_DOUBLE_EQ(scales.back(), c.to / c.from) << c.from << "->" << c.to;
  }
}

TEST_F(PinchTest, VelocityIsScalePerSecond) {
  double velocity = 0;
  pinch->addTarget([&](GestureRecognizer&) {
    if (pinch->state() == State::kChanged) velocity = pinch->velocity();
  });
  driver.pinch({200, 200}, 100, 200, 10, 0.1);  // doubles in a tenth of a second
  // The scale goes from 1 to 2 in 0.1 seconds, which is 10 per second.
  EXPECT_NEAR(velocity, 10, 1e-6);
}

TEST_F(PinchTest, SetScaleRebasesAndExtraFingersAreIgnored) {
  // Applying each step and resetting the scale to 1 multiplies out to the whole pinch.
  double product = 1;
  pinch->addTarget([&](GestureRecognizer&) {
    product *= pinch->scale();
    pinch->setScale(1);
  });
  auto fingers = driver.touchesDown({{150, 200}, {250, 200}});
  auto third = driver.touchDown({200, 300});
  // The distance goes 100, 120, 160, 200, so the factors are 1.2, 4/3 and 1.25, whose product is
  // 2.
  for (double half : {60, 80, 100}) {
    driver.touchesMove({{fingers[0], {200 - half, 200}},
                        {fingers[1], {200 + half, 200}},
                        {third, {200, 300 + half}}});
  }
  driver.touchesUp({fingers[0], fingers[1], third});
  EXPECT_THAT(product, DoubleNear(2.0, 1e-12));

  // A lone finger waits for a second one and measures from when it lands.
  states.clear();
  scales.clear();
  pinch->setScale(1);
  auto first = driver.touchDown({100, 200});
  driver.touchMove(first, {50, 200});
  // The first finger is at x 50 by now, so the starting distance is 100 and the next move makes it
  // 200.
  auto second = driver.touchDown({150, 200});
  driver.touchMove(second, {250, 200});
  driver.touchesUp({first, second});
  EXPECT_THAT(states, ElementsAre(State::kBegan, State::kEnded));
}

}  // namespace
}  // namespace ui
