/*
 * Exercises a control from two sides: the action pairs registered on it and the touches that make
 * it send events. The action tests register closures or weakly held targets, send event masks by
 * hand and compare what ran. The tracking tests feed touch points either straight into the
 * tracking calls or through a window with a simulated event driver, then compare the events and
 * the highlight that result. Tests that depend on time create a task environment first and move
 * its clock by hand, so throttling and repeated taps don't depend on real time.
 */
#include "ui/control/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

struct Recorder {
  // The log lives in the target itself, so the test reads through its own pointer what the member
  // function form of addTarget called.
  std::vector<std::string> log;
  void tapped(Control&) { log.push_back("tapped"); }
};

TEST(ControlActionTest, PairsRunInOrderAndDeadTargetsAreSkipped) {
  auto control = std::make_shared<Control>();
  std::vector<std::string> log;
  auto target = std::make_shared<int>(0);
  auto recorder = std::make_shared<Recorder>();
  // One pair registered for two events. The later send of both events at once expects a single
  // "first", so a pair runs once per delivery however many of its bits match.
  control->addAction([&](Control&, const Event*) { log.push_back("first"); },
                     kControlEventTouchUpInside | kControlEventValueChanged);
  control->addTarget(
      target, [&](Control&, const Event*) { log.push_back("target"); }, kControlEventTouchUpInside);
  control->addTarget(recorder, &Recorder::tapped, kControlEventTouchUpInside);
  control->addAction([&](Control&, const Event*) { log.push_back("value"); },
                     kControlEventValueChanged);

  control->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "target"}));
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"tapped"}));

  log.clear();
  // This drops the test's last reference to the target. The pair must then be skipped, which works
  // only if the control does not keep its targets alive.
  target.reset();
  // Four pairs match the mask: "first" runs once, the pair with the dead target is passed over,
  // the recorder logs its second "tapped" and "value" runs last.
  control->sendActionsForControlEvents(kControlEventTouchUpInside | kControlEventValueChanged);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "value"}));
  EXPECT_EQ(recorder->log.size(), 2u);

  // Removing a target's events leaves its other pairs and everyone else's alone.
  control->removeTarget(recorder.get(), kControlEventTouchUpInside);
  // The recorder's pair is gone, yet both bits remain because the "first" pair still listens to
  // the two of them.
  EXPECT_EQ(control->allControlEvents(), kControlEventTouchUpInside | kControlEventValueChanged);
  // A null target matches pairs whatever their target. Taking value changes away empties the
  // "value" pair, while "first" keeps its touch-up bit and so still runs below.
  control->removeTarget(nullptr, kControlEventValueChanged);
  log.clear();
  control->sendActionsForControlEvents(kControlEventAllEvents);
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  EXPECT_EQ(recorder->log.size(), 2u);
}

// An app-wide filter sits in sendAction: here, a throttle that lets one action through per half
// second, seeing every pair on its own.
class ThrottledControl : public Control {
 public:
  // Far enough in the past that the first action passes whatever the clock's starting value in the
  // test.
  double last = -1e9;
  int dropped = 0;
  // Overriding this one call is enough to filter deliveries, since the control routes each
  // matching pair through it. An action runs only if the base version is called.
  void sendAction(const Action& action, const std::shared_ptr<void>& target,
                  const Event* event) override {
    double now = base::Clock::now();
    if (now - last < 0.5) {
      ++dropped;
      return;
    }
    // Moved forward only for an action that passes. Dropped actions leave it alone, so a steady
    // stream of them cannot hold the throttle shut.
    last = now;
    Control::sendAction(action, target, event);
  }
};

TEST(ControlActionTest, SendActionSeesEachPairAndCanDropIt) {
  // The throttle reads base::Clock, so the test relies on this environment to hold time still
  // between the sends and to advance it on demand.
  base::test::TaskEnvironment env;
  auto control = std::make_shared<ThrottledControl>();
  int runs = 0;
  control->addAction([&](Control&, const Event*) { ++runs; }, kControlEventTouchUpInside);
  control->addAction([&](Control&, const Event*) { ++runs; }, kControlEventTouchUpInside);
  // Both pairs arrive at the same moment: the first passes and sets the time, the second is 0
  // seconds later and is dropped.
  control->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(control->dropped, 1);
  env.fastForwardBy(0.4);
  control->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(runs, 1);
  // Now 0.6 seconds have gone by since the action that passed, as the drops at 0.4 did not restart
  // the wait. One of the two pairs gets through again, which makes two runs.
  env.fastForwardBy(0.2);
  control->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(runs, 2);
}

// The pairs of one delivery are fixed when it starts, whatever the actions do to the control.
TEST(ControlActionTest, ActionsMayRemovePairsAndTheControlItself) {
  auto parent = std::make_shared<View>();
  auto control = std::make_shared<Control>();
  parent->addSubview(control);
  std::weak_ptr<Control> weak = control;
  int after = 0;
  control->addAction(
      [&](Control& c, const Event*) {
        // Clears the whole list while it is being delivered, including the pair now running. The
        // second action must still run, so the delivery cannot walk the live list.
        c.removeTarget(nullptr, kControlEventAllEvents);
        c.removeFromSuperview();
      },
      kControlEventTouchUpInside);
  control->addAction([&](Control&, const Event*) { ++after; }, kControlEventTouchUpInside);
  control->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(control->allControlEvents(), 0u);
  // The parent let go of the control inside the action, so this is the last reference the test
  // knows of. The weak pointer expiring shows that neither the delivery nor the pairs kept the
  // control alive.
  control.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(ControlTrackingTest, TouchPathsProduceTheirEvents) {
  // The control is 100 x 40; a touch counts as inside up to 70 points beyond it.
  struct Step {
    // Selects the tracking call made for the step. A cancel carries no position, so its point is
    // left empty and is not read.
    char kind;  // b(egan), m(oved), e(nded), c(ancelled)
    gfx::Point at;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // A union of bits, so a case checks which events were sent but not their order or how often.
    uint32_t events;
    bool highlightedAtEnd;
  };
  // Points are in the control's own coordinates. In the slide case the finger lifts at (160, 100),
  // 60 points past both the right and the bottom edge. That is about 85 points from the corner in
  // a straight line, so the slop has to be measured per axis. Leaving the slop sends both a drag
  // outside and an exit, and coming back sends both a drag inside and an enter.
  const Case cases[] = {
      {"tap",
       {{'b', {50, 20}}, {'e', {50, 20}}},
       kControlEventTouchDown | kControlEventTouchUpInside | kControlEventPrimaryActionTriggered,
       false},
      {"slide within the slop",
       {{'b', {50, 20}}, {'m', {150, 20}}, {'e', {160, 100}}},
       kControlEventTouchDown | kControlEventTouchDragInside | kControlEventTouchUpInside |
           kControlEventPrimaryActionTriggered,
       false},
      {"drag out and release",
       {{'b', {50, 20}}, {'m', {50, 200}}, {'e', {50, 200}}},
       kControlEventTouchDown | kControlEventTouchDragOutside | kControlEventTouchDragExit |
           kControlEventTouchUpOutside,
       false},
      {"drag out and back",
       {{'b', {50, 20}}, {'m', {300, 20}}, {'m', {60, 20}}, {'e', {60, 20}}},
       kControlEventTouchDown | kControlEventTouchDragOutside | kControlEventTouchDragExit |
           kControlEventTouchDragInside | kControlEventTouchDragEnter | kControlEventTouchUpInside |
           kControlEventPrimaryActionTriggered,
       false},
      {"held outside",
       {{'b', {50, 20}}, {'m', {300, 20}}},
       kControlEventTouchDown | kControlEventTouchDragOutside | kControlEventTouchDragExit,
       false},
      {"held inside",
       {{'b', {50, 20}}, {'m', {55, 25}}},
       kControlEventTouchDown | kControlEventTouchDragInside,
       true},
      {"cancelled",
       {{'b', {50, 20}}, {'c', {}}},
       kControlEventTouchDown | kControlEventTouchCancel,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto control = std::make_shared<Control>(gfx::Rect{0, 0, 100, 40});
    uint32_t seen = 0;
    control->addAction([&](Control&, const Event*) { seen |= kControlEventTouchDown; },
                       kControlEventTouchDown);
    // Registers one action per single bit, so that each event leaves its own mark in the mask. The
    // loop variable is captured by value because it has moved on by the time the action runs.
    // Touch down is skipped, having its own action above.
    for (uint32_t e = 1; e <= kControlEventPrimaryActionTriggered; e <<= 1) {
      if (e == kControlEventTouchDown) continue;
      control->addAction([&seen, e](Control&, const Event*) { seen |= e; }, e);
    }
    for (const auto& step : c.steps) {
      if (step.kind == 'b') control->trackingBegan(step.at);
      if (step.kind == 'm') control->trackingMoved(step.at);
      if (step.kind == 'e') control->trackingEnded(step.at);
      if (step.kind == 'c') control->trackingCancelled();
      // Checked right after the touch begins, because later steps may clear the highlight before
      // the final check.
      if (step.kind == 'b') {
        EXPECT_TRUE(control->isHighlighted());
      }
    }
    // Comparing the whole mask catches an unexpected event as well as a missing one.
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(control->isHighlighted(), c.highlightedAtEnd);
  }
}

TEST(ControlTrackingTest, DisabledControlsIgnoreTouches) {
  auto control = std::make_shared<Control>(gfx::Rect{0, 0, 100, 40});
  int events = 0;
  // Listening to all events with a counter shows both that the cancel was sent and that nothing
  // follows while the control is disabled.
  control->addAction([&](Control&, const Event*) { ++events; }, kControlEventAllEvents);
  control->trackingBegan({10, 10});
  control->setEnabled(false);  // mid-touch: the touch is cancelled
  EXPECT_FALSE(control->isTracking());
  EXPECT_FALSE(control->isHighlighted());
  EXPECT_EQ(events, 2);  // down, cancel
  control->trackingBegan({10, 10});
  control->trackingEnded({10, 10});
  EXPECT_EQ(events, 2);
  // Equality rather than a mask test, so a leftover highlighted or selected bit would fail too.
  EXPECT_EQ(control->state(), unsigned(kControlStateDisabled));
  // A disabled control gives no hit even inside its bounds. Enabling it again below makes the same
  // point find it.
  EXPECT_EQ(control->hitTest({10, 10}, nullptr), nullptr);
  control->setEnabled(true);
  control->setSelected(true);
  EXPECT_EQ(control->hitTest({10, 10}, nullptr), control);
  EXPECT_EQ(control->state(), unsigned(kControlStateSelected));
}

TEST(ControlTrackingTest, RealTouchesDriveTheTracking) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  auto control = std::make_shared<Control>(gfx::Rect{100, 100, 100, 40});
  window->addSubview(control);
  std::vector<uint32_t> seen;
  // Here the order matters, so the events go into a list. Drag events are left out to keep the
  // expected lists short.
  for (uint32_t e :
       {kControlEventTouchDown, kControlEventTouchDownRepeat, kControlEventTouchUpInside,
        kControlEventTouchUpOutside, kControlEventTouchCancel}) {
    control->addAction(
        [&seen, e](Control&, const Event* event) {
          // These deliveries start from a driven touch, so the event has to reach the action
          // rather than be lost on the way through tracking.
          EXPECT_NE(event, nullptr);
          seen.push_back(e);
        },
        e);
  }
  testing::EventDriver driver(window);
  // Set before the first gesture, so that time passing inside the driver's gestures also moves the
  // clock of the environment.
  driver.setTimeAdvancer([&](double s) { env.fastForwardBy(s); });

  driver.tap({150, 120});
  EXPECT_EQ(seen, (std::vector<uint32_t>{kControlEventTouchDown, kControlEventTouchUpInside}));

  // Later touches come too late to count as repeated taps.
  env.fastForwardBy(1);
  seen.clear();
  auto finger = driver.touchDown({150, 120});
  EXPECT_TRUE(control->isHighlighted());
  // The control ends at y 140 in the window, so this point lies 210 points below it, well past the
  // 70 points of slop.
  driver.touchMove(finger, {150, 350});  // beyond the slop
  EXPECT_FALSE(control->isHighlighted());
  driver.touchUp(finger);
  EXPECT_EQ(seen, (std::vector<uint32_t>{kControlEventTouchDown, kControlEventTouchUpOutside}));

  env.fastForwardBy(1);
  seen.clear();
  // The second press reports a plain touch down and then the repeat, so an action that listens for
  // touch down alone still hears both taps.
  driver.tap({150, 120}, 2);
  EXPECT_EQ(seen, (std::vector<uint32_t>{kControlEventTouchDown, kControlEventTouchUpInside,
                                         kControlEventTouchDown, kControlEventTouchDownRepeat,
                                         kControlEventTouchUpInside}));

  env.fastForwardBy(1);
  seen.clear();
  finger = driver.touchDown({150, 120});
  driver.touchCancel(finger);
  EXPECT_EQ(seen, (std::vector<uint32_t>{kControlEventTouchDown, kControlEventTouchCancel}));
}

}  // namespace
}  // namespace ui
