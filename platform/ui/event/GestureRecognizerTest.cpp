/*
 * Plays simulated touches, pointer moves and taps into a window and checks, in order, what the
 * recognizers' targets and the views under them hear. The fixture puts one recording view in a
 * window and keeps two logs: attach() makes each recognizer append its name and state to events,
 * while the view fills touches, which viewCalls() turns into text. Time is simulated too, so a
 * test moves the clock itself to let a hold or a double-tap wait run out. Both logs grow until
 * cleared, so tests with several gestures empty the one they compare before each.
 */
#include "ui/event/GestureRecognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/event/LongPressGestureRecognizer.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/PinchGestureRecognizer.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/RecordingView.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using ::testing::IsEmpty;
using testing::RecordingView;
using testing::TouchCall;
using State = GestureRecognizerState;

// The return after the switch gives a value outside the listed cases a printable text, so a
// comparison shows "?" and the function never runs off its end.
const char* stateName(State state) {
  switch (state) {
    case State::kPossible:
      return "possible";
    case State::kBegan:
      return "began";
    case State::kChanged:
      return "changed";
    case State::kEnded:
      return "ended";
    case State::kCancelled:
      return "cancelled";
    case State::kFailed:
      return "failed";
  }
  return "?";
}

class GestureTest : public ::testing::Test {
 protected:
  GestureTest() {
    window->addSubview(view);
    // Whatever time the driver lets pass inside a gesture comes from the same clock the tests
    // fast-forward, so there is one timeline for both.
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  // Attaches `recognizer` to `target` (the test view by default); its targets log "name state".
  template <class R>
  std::shared_ptr<R> attach(const std::string& name, std::shared_ptr<R> recognizer,
                            std::shared_ptr<View> target = nullptr) {
    recognizer->setName(name);
    // Name and state are read when the target is called, not when it is attached, so each entry
    // shows the state that call was made for.
    recognizer->addTarget(
        [this](GestureRecognizer& r) { events.push_back(r.name() + " " + stateName(r.state())); });
    (target ? target : view)->addGestureRecognizer(recognizer);
    return recognizer;
  }
  std::vector<std::string> viewCalls() const {
    // Indexed by the numeric value of the touch phase, so the texts must stay in the order of the
    // TouchPhase enumerators.
    static const char* kPhases[] = {"began", "moved", "stationary", "ended", "cancelled"};
    std::vector<std::string> out;
    // One entry per call, not per touch: a call that carries two touches still gives a single
    // line.
    for (auto& call : touches) out.push_back(std::string("view ") + kPhases[int(call.phase)]);
    return out;
  }

  // Members are built in this order and destroyed in reverse. env comes first so that its clock
  // outlives the rest, touches precedes view, which takes its address, and window precedes driver,
  // which is built from it.
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::vector<TouchCall> touches;
  std::shared_ptr<RecordingView> view =
      std::make_shared<RecordingView>("view", gfx::Rect{0, 0, 400, 400}, &touches);
  std::vector<std::string> events;
  EventDriver driver{window};
};

// Logs the state a recognizer is in when the view hears of a touch.
class OrderView : public View {
 public:
  OrderView(std::vector<std::string>* log) : View({0, 0, 400, 400}), log_(log) {}
  void touchesBegan(const Touches&, const Event&) override { log_->push_back("view began"); }
  void touchesEnded(const Touches&, const Event&) override { log_->push_back("view ended"); }

 private:
  std::vector<std::string>* log_;
};

class SpyRecognizer : public GestureRecognizer {
 public:
  explicit SpyRecognizer(std::vector<std::string>* log) : log_(log) {}

 protected:
  void touchesBegan(const Touches&, const Event&) override { log_->push_back("recognizer began"); }
  void touchesEnded(const Touches&, const Event&) override {
    log_->push_back("recognizer ended");
    // Failing at the lift means this recognizer never claims the touch, so the view gets its own
    // "ended" and not a cancel. Left undecided, it would hold the lift back from the view, as the
    // double-tap test below shows.
    setState(State::kFailed);
  }

 private:
  std::vector<std::string>* log_;
};

TEST_F(GestureTest, RecognizersSeeTouchesBeforeTheViews) {
  std::vector<std::string> order;
  auto target = std::make_shared<OrderView>(&order);
  // Added after the fixture's view and covering the same 400 by 400 area, this view is the one the
  // tap reaches.
  window->addSubview(target);
  // On the window, not on the view itself: a superview's recognizers see the touch first too.
  window->addGestureRecognizer(std::make_shared<SpyRecognizer>(&order));
  driver.tap({10, 10});
  EXPECT_THAT(order,
              ElementsAre("recognizer began", "view began", "recognizer ended", "view ended"));
}

// One view carries a tap, a long press and a pan; what the finger does within what time picks
// exactly one of them.
TEST_F(GestureTest, TapLongPressAndPanAreToldApartByTimeAndMovement) {
  attach("tap", std::make_shared<TapGestureRecognizer>());
  attach("press", std::make_shared<LongPressGestureRecognizer>());
  attach("pan", std::make_shared<PanGestureRecognizer>());
  struct Step {
    // The wait passes before the finger moves to its point, so {0.5, {100, 100}} is a half-second
    // hold that ends in a move to where the finger already is.
    double wait;
    gfx::Point to;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after landing at (100, 100); then the finger lifts
    // A slip to (106, 104) is about 7.2 points and still a tap. In "dragged" the 5-point step
    // changes nothing and the one to 115, 15 points out, begins the pan. In "held then dragged"
    // the press has already begun when the finger travels 60 points, so the move is reported as a
    // change of the press and the pan stays silent.
    std::vector<std::string> expected;
  } cases[] = {
      {"quick tap", {{0.3, {100, 100}}}, {"tap ended"}},
      {"tap with a small slip", {{0.1, {106, 104}}}, {"tap ended"}},
      {"just too short to press", {{0.49, {100, 100}}}, {"tap ended"}},
      {"held", {{0.5, {100, 100}}}, {"press began", "press ended"}},
      {"held then dragged",
       {{0.6, {100, 100}}, {0.05, {160, 100}}},
       {"press began", "press changed", "press ended"}},
      {"dragged", {{0.02, {105, 100}}, {0.02, {115, 100}}}, {"pan began", "pan ended"}},
      {"dragged later", {{0.3, {130, 100}}}, {"pan began", "pan ended"}},
  };
  for (auto& c : cases) {
    events.clear();
    auto finger = driver.touchDown({100, 100});
    for (auto& step : c.steps) {
      env.fastForwardBy(step.wait);
      driver.touchMove(finger, step.to);
    }
    driver.touchUp(finger);
    // The extra second lets timers still pending after the lift run out, so a late callback shows
    // up in its own case and does not leak into the next one.
    env.fastForwardBy(1);
    EXPECT_EQ(events, c.expected) << c.name;
  }
}

class Simultaneous : public GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&,
                                                      GestureRecognizer&) override {
    return true;
  }
};

TEST_F(GestureTest, RecognizersOnTheSameTouchesBlockEachOtherUnlessAllowedTogether) {
  auto pan = attach("pan", std::make_shared<PanGestureRecognizer>());
  auto pinch = attach("pinch", std::make_shared<PinchGestureRecognizer>());
  // One finger still, the other moving away: the centroid moves (a pan) and the fingers part (a
  // pinch) in the same frame. The pan, asked first, wins and the pinch fails.
  auto spread = [&] {
    auto fingers = driver.touchesDown({{150, 200}, {250, 200}});
    // The first finger stays at x 150, so each 25-point step shifts the centroid by 12.5 (200,
    // 212.5, 225, 237.5) and widens the gap from 100 to 125, 150 and 175. Three moves give one
    // "began" and two "changed".
    for (double x : {275, 300, 325}) driver.touchMove(fingers[1], {x, 200});
    driver.touchesUp(fingers);
  };
  spread();
  EXPECT_THAT(events, ElementsAre("pan began", "pan changed", "pan changed", "pan ended"));

  events.clear();
  auto delegate = std::make_shared<Simultaneous>();
  pinch->setDelegate(delegate);  // one side's consent is enough
  spread();
  EXPECT_THAT(events, ElementsAre("pan began", "pinch began", "pan changed", "pinch changed",
                                  "pan changed", "pinch changed", "pan ended", "pinch ended"));

  // Recognizers on different fingers of different views never compete.
  events.clear();
  // Without the consenting delegate the default blocking applies again, so the two pans below
  // recognize together because their fingers and views differ.
  pinch->setDelegate(nullptr);
  auto left = std::make_shared<View>(gfx::Rect{0, 0, 200, 400});
  auto right = std::make_shared<View>(gfx::Rect{200, 0, 200, 400});
  view->addSubview(left);
  view->addSubview(right);
  attach("left", std::make_shared<PanGestureRecognizer>(), left);
  attach("right", std::make_shared<PanGestureRecognizer>(), right);
  // A superview's recognizers also see touches on its subviews, so the old pair has to go or it
  // would compete with the two new pans.
  view->removeGestureRecognizer(pan);
  view->removeGestureRecognizer(pinch);
  auto fingers = driver.touchesDown({{100, 100}, {300, 100}});
  // Each finger moves just once, so each pan goes from began to ended with no change between them.
  driver.touchesMove({{fingers[0], {100, 150}}, {fingers[1], {300, 150}}});
  driver.touchesUp(fingers);
  EXPECT_THAT(events, ElementsAre("left began", "right began", "left ended", "right ended"));
}

TEST_F(GestureTest, ASingleTapWaitsForTheDoubleTapToFail) {
  auto doubleTap = attach("double", std::make_shared<TapGestureRecognizer>());
  doubleTap->setNumberOfTapsRequired(2);
  auto single = attach("single", std::make_shared<TapGestureRecognizer>());
  // From here on a completed single tap is held back until the double tap has failed.
  single->requireGestureRecognizerToFail(doubleTap);

  driver.tap({100, 100});
  EXPECT_THAT(events, IsEmpty());
  // The two waits bracket the limit: 0.01 s short of it nothing is reported, and 0.02 s later it
  // is exceeded by 0.01 s, the double tap has failed and the single tap comes through.
  env.fastForwardBy(TapGestureRecognizer::kMaximumTapInterval - 0.01);
  EXPECT_THAT(events, IsEmpty());
  env.fastForwardBy(0.02);
  EXPECT_THAT(events, ElementsAre("single ended"));

  events.clear();
  driver.tap({100, 100});
  env.fastForwardBy(0.2);
  // Landing 0.2 s later and 2 points away still counts as the second tap. The double tap
  // recognizes, so the single tap that waited on it is never reported.
  driver.tap({102, 100});
  env.fastForwardBy(1);
  EXPECT_THAT(events, ElementsAre("double ended"));

  // A second tap that comes too late is two single taps.
  events.clear();
  driver.tap({100, 100});
  // Half a second is longer than the allowed interval, so the first tap is settled as a single one
  // before the next lands and starts a new count.
  env.fastForwardBy(0.5);
  driver.tap({100, 100});
  env.fastForwardBy(1);
  EXPECT_THAT(events, ElementsAre("single ended", "single ended"));
}

TEST_F(GestureTest, CancelsTouchesInViewAndDelaysDecideWhatTheViewHears) {
  auto pan = attach("pan", std::make_shared<PanGestureRecognizer>());
  // With delaysBegan the landing is held until the pan decides: a drag it wins leaves the view
  // with nothing, while a tap fails it and the view then gets both began and ended. With cancels
  // off, the view hears all three 10-point steps although the pan recognized.
  struct Case {
    bool cancels, delaysBegan;
    bool drag;  // else a tap, which the pan fails
    std::vector<std::string> view;
  } cases[] = {
      {true, false, true, {"view began", "view cancelled"}},  // the first 10-pt step begins it
      {false, false, true, {"view began", "view moved", "view moved", "view moved", "view ended"}},
      {true, true, true, {}},
      {true, true, false, {"view began", "view ended"}},
      {true, false, false, {"view began", "view ended"}},
  };
  for (auto& c : cases) {
    touches.clear();
    pan->setCancelsTouchesInView(c.cancels);
    pan->setDelaysTouchesBegan(c.delaysBegan);
    if (c.drag) {
      driver.drag({100, 100}, {130, 100}, 3);
    } else {
      driver.tap({100, 100});
    }
    EXPECT_EQ(viewCalls(), c.view) << c.cancels << c.delaysBegan << c.drag;
    // Held and cancelled touches must be gone from the dispatcher as well once the finger is up,
    // whatever the view was told.
    EXPECT_EQ(driver.dispatcher().activeTouchCount(), 0u);
  }
}

TEST_F(GestureTest, ALiftIsHeldFromTheViewUntilAWaitingRecognizerDecides) {
  auto doubleTap = attach("double", std::make_shared<TapGestureRecognizer>());
  doubleTap->setNumberOfTapsRequired(2);
  driver.tap({100, 100});
  EXPECT_THAT(viewCalls(), ElementsAre("view began"));
  env.fastForwardBy(1);  // the double tap gives up; the view hears the lift now
  EXPECT_THAT(viewCalls(), ElementsAre("view began", "view ended"));

  touches.clear();
  driver.tap({100, 100});
  driver.tap({100, 100});
  EXPECT_THAT(events, ElementsAre("double ended"));
  // Both taps' touches are cancelled once it recognizes: the first one's lift was still held.
  EXPECT_THAT(viewCalls(), ElementsAre("view began", "view began", "view cancelled"));
  // Since viewCalls() shows one line per call, the count is checked separately: the single cancel
  // carries the touches of both taps.
  EXPECT_EQ(touches.back().touches.size(), 2u);
}

// Answers are read from the fields at each question, so a test can change the delegate's mind
// between two gestures of the same recognizer.
class Vetoing : public GestureRecognizerDelegate {
 public:
  bool begin = true;
  bool receive = true;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) override {
    return receive;
  }
};

TEST_F(GestureTest, DelegateTouchTypesAndEnabledGateARecognizer) {
  auto pan = attach("pan", std::make_shared<PanGestureRecognizer>());
  auto delegate = std::make_shared<Vetoing>();
  pan->setDelegate(delegate);

  delegate->begin = false;
  driver.drag({100, 100}, {150, 100});
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(pan->state(), State::kPossible);  // reset once the finger lifted

  delegate->begin = true;
  delegate->receive = false;
  driver.drag({100, 100}, {150, 100});
  EXPECT_THAT(events, IsEmpty());
  EXPECT_EQ(touches.back().phase, TouchPhase::kEnded);  // the view had the touch to itself

  delegate->receive = true;
  // Now the same finger drag is ignored, and only a pointer with its button down can drive the
  // pan.
  pan->setAllowedTouchTypes({TouchType::kIndirectPointer});
  driver.drag({100, 100}, {150, 100});
  EXPECT_THAT(events, IsEmpty());
  // This first move just places the pointer. The 50-point move after the press begins the pan and
  // the release ends it.
  driver.pointerMove({100, 100});
  driver.pointerDown();
  driver.pointerMove({150, 100});
  driver.pointerUp();
  EXPECT_THAT(events, ElementsAre("pan began", "pan ended"));

  // Switched off mid-gesture: cancelled, and nothing more until switched on again.
  events.clear();
  pan->setAllowedTouchTypes({TouchType::kDirect});
  auto finger = driver.touchDown({100, 100});
  driver.touchMove(finger, {150, 100});
  pan->setEnabled(false);
  driver.touchMove(finger, {200, 100});
  driver.touchUp(finger);
  // Switching it on again must not revive the old gesture, so the log stays at two entries.
  pan->setEnabled(true);
  EXPECT_THAT(events, ElementsAre("pan began", "pan cancelled"));

  // Taken off its view mid-gesture: the same.
  events.clear();
  finger = driver.touchDown({100, 100});
  driver.touchMove(finger, {150, 100});
  view->removeGestureRecognizer(pan);
  driver.touchUp(finger);
  EXPECT_THAT(events, ElementsAre("pan began", "pan cancelled"));
  EXPECT_EQ(pan->view(), nullptr);
}

// Views may set themselves up in their constructors, recognizers included.
class SelfTapping : public View {
 public:
  // No shared_ptr owns the view while its constructor runs, so the recognizer cannot be given one
  // here; the callback asks for the view only when a tap arrives. It captures a plain this because
  // the view owns the recognizer.
  SelfTapping() : View({0, 0, 100, 100}) {
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& r) {
      tappedAt = r.locationInView(this);
      viewOfRecognizer = r.view().get();
    }));
  }
  // A point outside the view's bounds, so a tap that never arrived cannot pass for a real
  // location.
  gfx::Point tappedAt{-1, -1};
  View* viewOfRecognizer = nullptr;
};

TEST_F(GestureTest, ARecognizerAddedInItsViewsConstructorWorks) {
  auto self = std::make_shared<SelfTapping>();
  self->setFrame({50, 50, 100, 100});
  window->addSubview(self);
  driver.tap({60, 70});
  // The tap at (60, 70) less the view's origin at (50, 50) gives (10, 20), which also shows that
  // the frame set after construction is the one used.
  EXPECT_EQ(self->tappedAt, gfx::Point(10, 20));
  EXPECT_EQ(self->viewOfRecognizer, self.get());
}

TEST_F(GestureTest, TargetsHeldWeaklyAndRemovedTargetsAreNotCalled) {
  struct Target {
    int calls = 0;
    void tapped(TapGestureRecognizer&) { ++calls; }
  };
  auto tap = std::make_shared<TapGestureRecognizer>();
  auto target = std::make_shared<Target>();
  tap->addTarget(target, &Target::tapped);
  int plain = 0;
  auto id = tap->addTarget([&](GestureRecognizer&) { ++plain; });
  view->addGestureRecognizer(tap);
  driver.tap({10, 10});
  tap->removeTarget(id);
  std::weak_ptr<Target> weak = target;
  // Drops the test's only strong reference. The next tap must then skip both the dead target and
  // the removed one: plain stays at 1, and the expired weak pointer proves the recognizer did not
  // keep the target alive.
  target.reset();
  driver.tap({10, 10});
  EXPECT_EQ(plain, 1);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace ui
