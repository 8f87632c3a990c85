#include "ui/event/PanGestureRecognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/EventDispatcher.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using ::testing::IsEmpty;
using State = GestureRecognizerState;

struct Step {
  State state;
  gfx::Point translation;
  bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* os) {
  *os << int(s.state) << "@(" << s.translation.x << "," << s.translation.y << ")";
}

class PanTest : public ::testing::Test {
 protected:
  PanTest() {
    window->addSubview(view);
    pan->addTarget([this](GestureRecognizer&) {
      steps.push_back({pan->state(), pan->translationInView(view.get())});
    });
    view->addGestureRecognizer(pan);
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::shared_ptr<View> view = std::make_shared<View>(gfx::Rect{0, 0, 400, 400});
  EventDriver driver{window};
  std::shared_ptr<PanGestureRecognizer> pan = std::make_shared<PanGestureRecognizer>();
  std::vector<Step> steps;
};

TEST_F(PanTest, TranslationAndVelocityFollowTheFingerInTheViewsCoordinates) {
  gfx::Point endVelocity;
  pan->addTarget([&](GestureRecognizer&) {
    if (pan->state() == State::kEnded) endVelocity = pan->velocityInView(nullptr);
  });
  driver.drag({100, 100}, {200, 150}, 10, 0.1);
  ASSERT_EQ(steps.size(), 11u);  // began at the first step (over 10 points), then changes
  EXPECT_EQ(steps.front(), (Step{State::kBegan, {10, 5}}));
  EXPECT_EQ(steps.back(), (Step{State::kEnded, {100, 50}}));
  EXPECT_NEAR(endVelocity.x, 1000, 1e-6);
  EXPECT_NEAR(endVelocity.y, 500, 1e-6);

  // The same drag over a view drawn at twice the size is half as far in its coordinates; a
  // finger held still before lifting leaves no velocity.
  steps.clear();
  view->setTransform(gfx::AffineTransform::scale(2, 2));
  auto finger = driver.touchDown({100, 100});
  driver.touchMove(finger, {200, 100});
  env.fastForwardBy(0.5);
  EXPECT_EQ(pan->velocityInView(view.get()), gfx::Point(0, 0));
  driver.touchUp(finger);
  EXPECT_EQ(steps.back(), (Step{State::kEnded, {50, 0}}));
}

TEST_F(PanTest, SetTranslationRebasesTheGesture) {
  // The usual incremental use: apply the step, then zero the translation.
  std::vector<gfx::Point> deltas;
  pan->addTarget([&](GestureRecognizer&) {
    deltas.push_back(pan->translationInView(view.get()));
    pan->setTranslation({0, 0}, view.get());
  });
  driver.drag({100, 100}, {100, 160}, 3);
  EXPECT_THAT(deltas, ElementsAre(gfx::Point(0, 20), gfx::Point(0, 20), gfx::Point(0, 20),
                                  gfx::Point(0, 0)));
}

TEST_F(PanTest, FingerCountsBoundTheGestureWithoutMakingTheTranslationJump) {
  pan->setMinimumNumberOfTouches(2);
  driver.drag({100, 100}, {200, 100});
  EXPECT_THAT(steps, IsEmpty());

  // Two fingers moving together begin it; a finger landing or lifting on the way leaves the
  // translation where it was.
  pan->setMinimumNumberOfTouches(1);
  pan->setMaximumNumberOfTouches(2);
  auto fingers = driver.touchesDown({{100, 100}, {100, 200}});
  driver.touchesMove({{fingers[0], {120, 100}}, {fingers[1], {120, 200}}});
  auto third = driver.touchDown({300, 300});  // beyond the maximum: ignored
  driver.touchMove(third, {390, 390});
  driver.touchUp(fingers[1]);
  driver.touchMove(fingers[0], {130, 100});
  driver.touchesUp({fingers[0], third});
  EXPECT_THAT(steps, ElementsAre(Step{State::kBegan, {20, 0}}, Step{State::kChanged, {30, 0}},
                                 Step{State::kEnded, {30, 0}}));
}

TEST_F(PanTest, ScrollsFromTheWheelAndTheTrackpadByAllowedType) {
  // A scroll-only pan, as for a mouse over a surface that takes fingers itself.
  pan->setMaximumNumberOfTouches(0);
  pan->setAllowedTouchTypes({TouchType::kIndirectPointer});
  pan->setAllowedScrollTypesMask(kScrollTypeMaskDiscrete);
  driver.drag({100, 100}, {200, 100});
  driver.pointerMove({100, 100});
  driver.pointerDown();
  driver.pointerMove({200, 100});
  driver.pointerUp();
  EXPECT_THAT(steps, IsEmpty());

  driver.scrollWheel({100, 100}, 3);
  driver.scrollWheel({100, 100}, -1);
  driver.scrollContinuous({100, 100}, {0, 4});
  env.fastForwardBy(1);
  double d = EventDispatcher::kWheelNotchDistance;
  EXPECT_THAT(steps, ElementsAre(Step{State::kBegan, {0, d}}, Step{State::kChanged, {0, 2 * d}},
                                 Step{State::kChanged, {0, 3 * d}}, Step{State::kEnded, {0, 3 * d}},
                                 Step{State::kBegan, {0, -d}}, Step{State::kEnded, {0, -d}}));

  // A trackpad gesture runs until it has been still for a moment.
  steps.clear();
  pan->setAllowedScrollTypesMask(kScrollTypeMaskContinuous);
  driver.scrollWheel({100, 100}, 1);
  driver.scrollContinuous({100, 100}, {0, 4});
  env.fastForwardBy(EventDispatcher::kContinuousScrollEndDelay / 2);
  driver.scrollContinuous({100, 100}, {0, 2.5});
  env.fastForwardBy(EventDispatcher::kContinuousScrollEndDelay * 0.9);
  EXPECT_EQ(steps.size(), 2u);
  env.fastForwardBy(EventDispatcher::kContinuousScrollEndDelay * 0.2);
  EXPECT_THAT(steps, ElementsAre(Step{State::kBegan, {0, 4}}, Step{State::kChanged, {0, 6.5}},
                                 Step{State::kEnded, {0, 6.5}}));
}

}  // namespace
}  // namespace ui
