/*
 * Drives a window's event dispatcher with synthetic fingers, pointer buttons and keys, and checks
 * what the views hear. The recording views append to one shared log, so a test sees the order of
 * calls across views as well as within one. calls() flattens the log into short strings; tests
 * read the entries themselves where touch identity, locations or button masks matter. Tests with
 * several steps clear the log in between, so indices count from the last clear. Where time matters
 * it is moved forward through the task environment, without sleeping.
 */
#include "ui/event/EventDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/LongPressGestureRecognizer.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/RecordingView.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using testing::RecordingView;
using testing::TouchCall;

// Takes touches only inside the circle that fills its bounds.
class RoundView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  // Works in the view's own coordinates, and the rim counts as inside. In a view 100 wide the
  // radius is 50, so the local point (3, 3) is out: it lies about 66 from the centre (50, 50).
  bool pointInside(gfx::Point p, const Event*) override {
    return p.distanceTo(bounds().center()) <= bounds().width() / 2;
  }
};

// A layer of its own that never takes a touch itself, only its children do (an overlay's root).
class PassThroughView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  // The normal search runs first, so a hit on a child passes through unchanged. Only a search that
  // ends at this view itself becomes null, which lets the views beneath be asked.
  std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override {
    auto hit = View::hitTest(point, event);
    return hit.get() == this ? nullptr : hit;
  }
};

// Gives each test a 400 by 400 window, the shared log and a driver. Members are initialised in the
// order declared: the task environment must exist before anything that may use time, and the
// window before the driver built from it.
class EventDispatcherTest : public ::testing::Test {
 protected:
  // Without a parent the view goes straight into the window, so its frame is then in window
  // coordinates. Views added later lie in front of earlier siblings.
  std::shared_ptr<RecordingView> add(std::string name, gfx::Rect frame,
                                     std::shared_ptr<View> parent = nullptr) {
    auto view = std::make_shared<RecordingView>(std::move(name), frame, &log);
    (parent ? parent : window)->addSubview(view);
    return view;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (auto& call : log) {
      // Indexed by the numeric value of TouchPhase, so the order here must match the enum. The
      // number appended below counts the touches handed over in that call, not all touches of the
      // event.
      static const char* kPhases[] = {"began", "moved", "stationary", "ended", "cancelled"};
      out.push_back(call.view + " " + kPhases[int(call.phase)] + " " +
                    std::to_string(call.touches.size()));
    }
    return out;
  }

  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::vector<TouchCall> log;
  EventDriver driver{window};
};

TEST_F(EventDispatcherTest, HitTestingSkipsHiddenTransparentAndInertViewsAndAsksPointInside) {
  auto back = add("back", {0, 0, 200, 100});
  auto front = add("front", {100, 0, 100, 100});
  add("hidden", {0, 100, 100, 100})->setHidden(true);
  add("faint", {100, 100, 100, 100})->setAlpha(0.009);
  // Together with "faint" this pins the limit: an alpha of 0.009 is skipped, 0.01 is still hit.
  add("dim", {200, 100, 100, 100})->setAlpha(0.01);
  auto inert = add("inert", {0, 200, 100, 100});
  inert->setUserInteractionEnabled(false);
  // Fills its inert parent, yet the case at (50, 250) expects no hit: switching off interaction
  // takes the whole subtree out.
  add("inertChild", {0, 0, 100, 100}, inert);
  auto round = std::make_shared<RoundView>("round", gfx::Rect{100, 200, 100, 100}, &log);
  window->addSubview(round);
  auto scrolled = add("scrolled", {200, 200, 100, 100});
  // The content starts at y 100 in a view whose bounds start at y 50, so it shows 50 below the top
  // edge, from window y 250 to 300. Hence (250, 260) hits it and (250, 210) hits only the scrolled
  // view.
  scrolled->setBounds({0, 50, 100, 100});  // content shifted up by 50
  add("content", {0, 100, 100, 50}, scrolled);

  struct Case {
    gfx::Point point;
    const char* expected;  // "" when only the window is hit
  } cases[] = {
      {{150, 50}, "front"},    {{50, 50}, "back"},       {{50, 150}, ""},       {{150, 150}, ""},
      {{250, 150}, "dim"},     {{50, 250}, ""},          {{150, 250}, "round"}, {{103, 203}, ""},
      {{250, 260}, "content"}, {{250, 210}, "scrolled"}, {{399.5, 399.5}, ""},
  };
  for (auto& c : cases) {
    log.clear();
    driver.tap(c.point);
    // The window records nothing, so an empty log means no recording view was hit. Otherwise the
    // first entry names the view that got the touch.
    std::string hit = log.empty() ? "" : log.front().view;
    EXPECT_EQ(hit, c.expected) << c.point.x << "," << c.point.y;
  }
}

TEST_F(EventDispatcherTest, ANilHitTestPassesTheTouchToTheSiblingsBelow) {
  auto below = add("below", {0, 0, 200, 200});
  auto overlay = std::make_shared<PassThroughView>("overlay", gfx::Rect{0, 0, 200, 200}, &log);
  window->addSubview(overlay);
  add("button", {10, 10, 50, 50}, overlay);
  // Lands on the overlay but not on its button, so it falls through to the view below; the next
  // tap, at (20, 20), is inside the button.
  driver.tap({100, 100});
  driver.tap({20, 20});
  EXPECT_THAT(calls(), ElementsAre("below began 1", "below ended 1", "button began 1",
                                   "button ended 1"));
}

TEST_F(EventDispatcherTest, ATouchStaysWithTheViewItBeganIn) {
  auto a = add("a", {0, 0, 100, 100});
  auto b = add("b", {100, 0, 100, 100});
  auto finger = driver.touchDown({50, 50});
  // The finger is now over b, which must hear nothing. Only the coordinates follow: x 150 in the
  // window is 50 in b, whose frame starts at 100.
  driver.touchMove(finger, {150, 60});
  driver.touchUp(finger);
  EXPECT_THAT(calls(), ElementsAre("a began 1", "a moved 1", "a ended 1"));

  // The log shares the live touch object, so although this is the entry of the move, its values
  // are those after the lift.
  const Touch& touch = *log[1].touches[0];
  EXPECT_EQ(touch.view(), a);
  EXPECT_EQ(touch.locationInView(a.get()), gfx::Point(150, 60));
  EXPECT_EQ(touch.locationInView(b.get()), gfx::Point(50, 60));
  EXPECT_EQ(touch.previousLocationInView(nullptr), gfx::Point(150, 60));  // lifted where it was
  EXPECT_EQ(log[1].touches[0], log[0].touches[0]);  // one object from landing to lifting
}

TEST_F(EventDispatcherTest, TouchesOfOneFrameArriveTogetherInTheOrderTheyBegan) {
  auto pad = add("pad", {0, 0, 200, 200});
  pad->setMultipleTouchEnabled(true);
  auto other = add("other", {200, 0, 200, 200});
  auto fingers = driver.touchesDown({{10, 10}, {100, 100}});
  auto third = driver.touchDown({300, 100});
  ASSERT_THAT(calls(), ElementsAre("pad began 2", "other began 1"));
  Touch* first = log[0].touches[0].get();
  Touch* second = log[0].touches[1].get();

  // The host lists the second finger first; the event keeps the order they landed in.
  log.clear();
  driver.touchesMove({{fingers[1], {110, 100}}, {fingers[0], {20, 10}}});
  ASSERT_THAT(calls(), ElementsAre("pad moved 2"));
  EXPECT_EQ(log[0].touches[0].get(), first);
  EXPECT_EQ(log[0].touches[1].get(), second);
  // The resting third finger belongs to the event too, last because it landed last, although no
  // view is called for it.
  ASSERT_EQ(log[0].allTouches.size(), 3u);
  EXPECT_EQ(log[0].allTouches[2]->phase(), TouchPhase::kStationary);

  // A lift and a move of different fingers in one frame share one event that still holds the
  // lifting touch.
  log.clear();
  // Sent straight to the dispatcher so that one frame can mix phases.
  std::vector<EventDispatcher::TouchInput> frame = {
      {third, TouchPhase::kMoved, {310, 100}},
      {fingers[0], TouchPhase::kEnded, {20, 10}},
  };
  driver.dispatcher().sendTouches(frame);
  // Moves go out before lifts.
  ASSERT_THAT(calls(), ElementsAre("other moved 1", "pad ended 1"));
  EXPECT_EQ(log[0].allTouches, log[1].allTouches);
  EXPECT_EQ(log[0].allTouches.size(), 3u);
  EXPECT_EQ(log[1].touches[0]->phase(), TouchPhase::kEnded);
}

TEST_F(EventDispatcherTest, EveryPhaseOfAFingerSurvivesOneBatchAndMovesMerge) {
  add("v", {0, 0, 200, 200});
  // Both phases arrive in one batch; keeping just the latest state of each finger would lose the
  // tap.
  std::vector<EventDispatcher::TouchInput> quickTap = {
      {7, TouchPhase::kBegan, {10, 10}},
      {7, TouchPhase::kEnded, {10, 10}},
  };
  driver.dispatcher().sendTouches(quickTap);
  EXPECT_THAT(calls(), ElementsAre("v began 1", "v ended 1"));

  log.clear();
  driver.dispatcher().sendTouches(
      std::vector<EventDispatcher::TouchInput>{{8, TouchPhase::kBegan, {10, 10}}});
  std::vector<EventDispatcher::TouchInput> moves = {
      {8, TouchPhase::kMoved, {20, 10}},
      {8, TouchPhase::kMoved, {30, 10}},
      {8, TouchPhase::kMoved, {40, 10}},
  };
  driver.dispatcher().sendTouches(moves);
  ASSERT_THAT(calls(), ElementsAre("v began 1", "v moved 1"));
  // The merged move ends at the last sample, and its previous location is where the finger was
  // before the batch, (10, 10), not the sample before, (30, 10).
  EXPECT_EQ(log[1].touches[0]->locationInView(nullptr), gfx::Point(40, 10));
  EXPECT_EQ(log[1].touches[0]->previousLocationInView(nullptr), gfx::Point(10, 10));
}

TEST_F(EventDispatcherTest, SingleTouchViewsTakeOneFingerAndExclusiveViewsBlockOthers) {
  auto single = add("single", {0, 0, 200, 200});
  auto fingers = driver.touchesDown({{10, 10}, {50, 50}});
  driver.touchesMove({{fingers[0], {12, 10}}, {fingers[1], {52, 50}}});
  driver.touchesUp(fingers);
  EXPECT_THAT(calls(), ElementsAre("single began 1", "single moved 1", "single ended 1"));
  EXPECT_EQ(log[0].allTouches.size(), 2u);  // the other finger is still part of the event

  auto exclusive = add("exclusive", {200, 0, 200, 200});
  exclusive->setExclusiveTouch(true);
  // Exclusion works both ways: a touch in the exclusive view keeps later ones from its neighbour,
  // and a touch already in the neighbour keeps the exclusive view from getting one.
  for (bool exclusiveFirst : {true, false}) {
    log.clear();
    auto a = driver.touchDown(exclusiveFirst ? gfx::Point{300, 100} : gfx::Point{100, 100});
    auto b = driver.touchDown(exclusiveFirst ? gfx::Point{100, 100} : gfx::Point{300, 100});
    driver.touchesUp({a, b});
    std::string only = exclusiveFirst ? "exclusive" : "single";
    EXPECT_THAT(calls(), ElementsAre(only + " began 1", only + " ended 1")) << exclusiveFirst;
  }
}

TEST_F(EventDispatcherTest, PointerButtonsAreIndirectTouchesCarryingTheirButtonMask) {
  auto view = add("v", {0, 0, 400, 400});
  // Buttons are touches, so without this the view would take button 1 and not hear of button 2
  // while it is held.
  view->setMultipleTouchEnabled(true);
  // Motion with no button held is hover, which goes to recognizers only, so the log stays empty
  // here.
  driver.pointerMove({100, 100});
  driver.pointerDown(1);
  driver.pointerDown(2);
  driver.pointerMove({120, 100});
  driver.pointerUp(2);
  driver.pointerUp(1);
  driver.pointerDown(3);
  driver.pointerUp(3);
  ASSERT_THAT(calls(), ElementsAre("v began 1", "v began 1", "v moved 2", "v ended 1", "v ended 1",
                                   "v began 1", "v ended 1"));
  std::vector<unsigned> masks;
  for (auto& call : log) masks.push_back(call.buttonMask);
  // Presses report every button held; releases the button released.
  EXPECT_THAT(masks, ElementsAre(0x1, 0x3, 0x3, 0x2, 0x1, 0x4, 0x4));
  EXPECT_EQ(log[0].touches[0]->type(), TouchType::kIndirectPointer);
  EXPECT_EQ(log[2].touches[0]->locationInView(view.get()), gfx::Point(120, 100));
  EXPECT_EQ(driver.dispatcher().pointerButtonMask(), 0u);
}

TEST_F(EventDispatcherTest, QuickTapsNearbyCountUp) {
  add("v", {0, 0, 400, 400});
  // Counts 1, 2, 3. The tap 0.2 later and 10 away makes 4; waiting past the interval starts again
  // at 1, and so does the distance to (300, 300).
  driver.tap({100, 100}, 3);
  env.fastForwardBy(0.2);
  driver.tap({110, 100});  // still quick and close enough
  env.fastForwardBy(EventDispatcher::kMultipleTapInterval + 0.01);
  driver.tap({110, 100});
  driver.tap({300, 300});  // quick but far
  std::vector<int> counts;
  for (auto& call : log) {
    if (call.phase == TouchPhase::kBegan) counts.push_back(call.touches[0]->tapCount());
  }
  EXPECT_THAT(counts, ElementsAre(1, 2, 3, 4, 1, 1));
}

TEST_F(EventDispatcherTest, AViewLeavingTheWindowLosesItsTouch) {
  auto leaving = add("leaving", {0, 0, 200, 200});
  add("staying", {200, 0, 200, 200});
  auto a = driver.touchDown({100, 100});
  auto b = driver.touchDown({300, 100});
  // The cancel must reach the removed view before the other finger's move goes out, and the later
  // lift of its own finger must reach nobody.
  leaving->removeFromSuperview();
  driver.touchMove(b, {310, 100});
  driver.touchUp(a);
  driver.touchUp(b);
  EXPECT_THAT(calls(), ElementsAre("leaving began 1", "staying began 1", "leaving cancelled 1",
                                   "staying moved 1", "staying ended 1"));
  EXPECT_EQ(driver.dispatcher().activeTouchCount(), 0u);
}

// A view that also records presses.
class KeyView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  // Kept apart from the shared log, so that calls() lists touches alone.
  std::vector<std::string> presses;
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const Presses& p, const PressesEvent&) override { presses.push_back("began"); }
  void pressesEnded(const Presses& p, const PressesEvent&) override { presses.push_back("ended"); }
  void pressesCancelled(const Presses& p, const PressesEvent&) override {
    presses.push_back("cancelled");
  }
};

TEST_F(EventDispatcherTest, CancellingAllInputEndsEveryTouchPressAndGesture) {
  auto keys = std::make_shared<KeyView>("keys", gfx::Rect{0, 0, 200, 400}, &log);
  window->addSubview(keys);
  keys->setMultipleTouchEnabled(true);
  auto other = add("other", {200, 0, 200, 400});
  ASSERT_TRUE(keys->becomeFirstResponder());
  std::vector<GestureRecognizerState> pressStates;
  auto press = std::make_shared<LongPressGestureRecognizer>(
      [&](GestureRecognizer& r) { pressStates.push_back(r.state()); });
  // Otherwise the long press would cancel the touch in `other` on recognizing, before the log is
  // cleared, and cancelling all input would have nothing left to report there.
  press->setCancelsTouchesInView(false);
  other->addGestureRecognizer(press);

  driver.touchesDown({{50, 50}, {60, 60}});
  auto held = driver.touchDown({300, 300});
  env.fastForwardBy(0.6);  // the long press on `other` begins
  driver.pointerMove({100, 200});
  driver.pointerDown(1);
  Key a = EventDriver::keyForCharacter('a');
  driver.keyDown(a);
  log.clear();

  driver.cancelAll();
  // Fingers are cancelled in one event and button touches in another, so "keys" is called twice,
  // with 2 touches and then 1, rather than once with 3.
  EXPECT_THAT(calls(), ElementsAre("keys cancelled 2", "other cancelled 1", "keys cancelled 1"));
  EXPECT_THAT(keys->presses, ElementsAre("began", "cancelled"));
  EXPECT_THAT(pressStates,
              ElementsAre(GestureRecognizerState::kBegan, GestureRecognizerState::kCancelled));
  EXPECT_EQ(driver.dispatcher().activeTouchCount(), 0u);
  EXPECT_EQ(driver.dispatcher().pointerButtonMask(), 0u);
  EXPECT_EQ(driver.dispatcher().pressedKeyCount(), 0u);

  // What the host reports afterwards for the old fingers and keys goes nowhere.
  log.clear();
  driver.touchUp(held);
  // The held mask is already clear, so this is an up of a button not held and is ignored.
  driver.pointerUp(1);
  driver.keyUp(a);
  EXPECT_TRUE(log.empty());
  EXPECT_THAT(keys->presses, ElementsAre("began", "cancelled"));
  // And new input works as before.
  driver.tap({300, 300});
  EXPECT_THAT(calls(), ElementsAre("other began 1", "other ended 1"));
}

}  // namespace
}  // namespace ui
