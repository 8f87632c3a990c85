/*
 * Drives the overlay panel with synthetic touches, layout passes and a test clock, then checks
 * what reaches the recording transport and how the controls look. The fixture supplies the panel,
 * the touch driver, the transport log and the clock; a test first calls show() with a plan, or
 * with null for the default set, and then aims touches at the controls the panel built. Two views
 * of the traffic are used: ordered event lists for exact sequences, and held() for what is still
 * down. The log accumulates, so tests clear it between cases whose events must not mix. The
 * closing tests combine held input with rebuilds, hiding and teardown, first step by step and then
 * as seeded random walks.
 */
#include "stream/overlay/VirtualGamepadPanelViewController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "stream/input/StreamControllerEvent.h"
#include "stream/overlay/testing/GamepadOverlayFixture.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"

namespace farview {
namespace {

using overlay_testing::PadState;
using overlay_testing::planItem;
using overlay_testing::planWith;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Pair = std::pair<int, int>;

// Compares with a tolerance of 1e-9 because the frames are products of normalized fractions and
// view sizes, where exact equality of doubles would be fragile. The text in `what` tells apart
// failures raised from loops.
void expectSameFrame(const gfx::Rect& actual, const gfx::Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9) << what;
  EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9) << what;
  EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
  EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

class PanelTest : public overlay_testing::GamepadOverlayFixture {
 protected:
  // The order is that of the map, sorted by identifier and not by plan position, so callers
  // compare without regard to order.
  std::vector<std::string> identifiers() {
    std::vector<std::string> out;
    for (const auto& [id, view] : panel_->resolvedControlViewMap()) out.push_back(id);
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Building the controls

TEST_F(PanelTest, BuildsWhatThePlanHoldsAndLeavesOutWhatCannotWork) {
  auto nanFrame = planItem("key_nan", 0.5, 0.5, "N");
  nanFrame->setNormalizedFrame({std::numeric_limits<double>::quiet_NaN(), 0.5, 0.1, 0.1});
  auto emptyFrame = planItem("key_empty", 0.5, 0.5, "E");
  emptyFrame->setSizeRate(0);
  emptyFrame->setNormalizedFrame({0.5, 0.5, 0, 0});
  auto firstQ = planItem("key_q", 0.1, 0.1, "Q");
  auto secondQ = planItem("key_q", 0.6, 0.6, "W");
  // The two A items differ in place, (0.1, 0.5) and (0.7, 0.2), so the frame alone tells which one
  // the panel used.
  auto firstA = planItem("button_a", 0.1, 0.5);
  auto lastA = planItem("button_a", 0.7, 0.2);
  auto renamed = planItem("key_renamed", 0.3, 0.3, "跳跃");
  // The title names no key, so the code can only come from this detail text.
  renamed->setDetailText("SPACE");

  struct Case {
    const char* what;
    VirtualControlItemList items;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"a stick and a mouse button only",
       {planItem("stick_left", 0.1, 0.5, "", VirtualControlKindStick),
        planItem("mouse_left", 0.8, 0.5)},
       {"mouse_left", "stick_left"}},
      {"a word that names no key", {planItem("key_word", 0.5, 0.5, "Jump")}, {}},
      {"a renamed key keeps its code in the detail text", {renamed}, {"key_renamed"}},
      {"kind 1 with an id that is no stick or rocker",
       {planItem("key_x", 0.5, 0.5, "X", VirtualControlKindStick)},
       {}},
      // The geometry gives a frame without a size the default size, so only the non-finite one
      // is left out.
      {"non-finite and empty frames", {nanFrame, emptyFrame}, {"key_empty"}},
      {"duplicate key: the first wins", {firstQ, secondQ}, {"key_q"}},
      {"duplicate button: laid out from the last", {firstA, lastA}, {"button_a"}},
      {"an empty list", {}, {}},
  };
  // These cases check only which identifiers got a view. Which of two duplicates won does not show
  // here, because both carry the same identifier; the blocks after the loop settle that by frame
  // and by the key sent.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = planWith(c.items);
    show(plan.get());
    EXPECT_THAT(identifiers(), UnorderedElementsAreArray(c.expected));
    // The stick accessor and the view map must agree in both directions: a plan with a stick sets
    // both, and the next plan without one must clear the accessor left from the earlier build.
    EXPECT_EQ(panel_->leftSticker() != nullptr, control("stick_left") != nullptr);
    // No case contains button_b, so a lookup for an absent button must give null.
    EXPECT_EQ(panel_->buttonForIdentifier("button_b"), nullptr);
  }

  // The first Q is the one shown: it sends Q, at the first item's place.
  show(planWith({firstQ, secondQ}).get());
  expectSameFrame(control("key_q")->frame(),
                  VirtualControlLayoutBuilder::resolvedFrameForItem(firstQ.get(), {0, 0, 844, 390}),
                  "first Q");
  // Key events are pairs of key code and action, 3 for down and 4 for up. Q is 81; had the second
  // item won, its W would have sent 87.
  driver_->tap(centreOf("key_q"));
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{81, 3}, Pair{81, 4}));

  // Buttons resolve duplicates the other way round from keys: the last item decides the place, so
  // A is expected at (0.7, 0.2).
  show(planWith({firstA, lastA}).get());
  expectSameFrame(control("button_a")->frame(),
                  VirtualControlLayoutBuilder::resolvedFrameForItem(lastA.get(), {0, 0, 844, 390}),
                  "last A");

  // The events of the Q tap are still in the log and would otherwise come before the space key's
  // 32.
  transport_.clearCalls();
  show(planWith({renamed}).get());
  driver_->tap(centreOf("key_renamed"));
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{32, 3}, Pair{32, 4}));
}

TEST_F(PanelTest, NoPlanShowsTheSixteenDefaultControlsWhereTheDefaultSetPlacesThem) {
  show(nullptr);
  gfx::Rect bounds{0, 0, 844, 390};
  auto expected = VirtualControlLayoutBuilder::defaultControlItemsForBounds(bounds);
  // Sixteen is the fourteen buttons listed in the gamepad button test plus the two sticks. The
  // equal counts, together with the lookup of each expected identifier below, rule out extra
  // controls. Both are ASSERTs because the rest is meaningless without them.
  ASSERT_EQ(expected.size(), 16u);
  ASSERT_EQ(panel_->resolvedControlViewMap().size(), 16u);
  for (const auto& item : expected) {
    auto view = control(item->identifier());
    ASSERT_TRUE(view) << item->identifier();
    expectSameFrame(view->frame(),
                    VirtualControlLayoutBuilder::resolvedFrameForItem(item.get(), bounds),
                    item->identifier());
  }
  EXPECT_TRUE(panel_->leftSticker() && panel_->rightSticker());
  EXPECT_TRUE(panel_->rightSticker()->isRightStick());
  EXPECT_FALSE(panel_->leftSticker()->isRightStick());
  // The region lies under every control.
  EXPECT_EQ(panel_->view()->subviews().front(), panel_->regionMouseView());
}

// ---------------------------------------------------------------------------------------------
// Actions

TEST_F(PanelTest, EveryGamepadButtonPressesAndReleasesItsFlagOrTrigger) {
  show(nullptr);
  struct Case {
    const char* identifier;
    PadState pressed;
  };
  // Fields not named in a state are zero. The triggers are analog values and set no button flag,
  // so a press of L2 is leftTrigger 255 with buttons 0.
  const Case cases[] = {
      {"button_a", {.buttons = 0x1000}},   {"button_b", {.buttons = 0x2000}},
      {"button_x", {.buttons = 0x4000}},   {"button_y", {.buttons = 0x8000}},
      {"dpad_down", {.buttons = 0x2}},     {"dpad_right", {.buttons = 0x8}},
      {"dpad_up", {.buttons = 0x1}},       {"dpad_left", {.buttons = 0x4}},
      {"button_l1", {.buttons = 0x100}},   {"button_r1", {.buttons = 0x200}},
      {"button_l2", {.leftTrigger = 255}}, {"button_r2", {.rightTrigger = 255}},
      {"button_start", {.buttons = 0x10}}, {"button_select", {.buttons = 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    transport_.clearCalls();
    auto finger = driver_->touchDown(centreOf(c.identifier));
    auto button = panel_->buttonForIdentifier(c.identifier);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->backgroundColor(), gfx::Color::kRed);
    driver_->touchUp(finger);
    EXPECT_EQ(button->backgroundColor(), gfx::Color::kClear);
    // Exactly two updates are allowed: the pressed state, then a fully neutral one. A repeated
    // update, or a flag left over from the button before, fails here.
    EXPECT_THAT(padEvents(), ElementsAre(c.pressed, PadState{}));
  }
}

TEST_F(PanelTest, PlanButtonsSendKeysMouseButtonsWheelNotchesAndHotkeys) {
  auto hotkey = planItem("hotkey_copy", 0.5, 0.7, "复制");
  // The combination is read from the detail text, and the spaces around its ends and around the
  // plus sign must not matter.
  hotkey->setDetailText(" Ctrl + C ");
  // The identifier mouse_left_1 carries a number after the button name and must still act as the
  // left button, as its row in the table expects.
  auto plan =
      planWith({planItem("key_e", 0.1, 0.1, "E"), planItem("mouse_left_1", 0.3, 0.1),
                planItem("mouse_right", 0.5, 0.1), planItem("mouse_middle", 0.7, 0.1),
                planItem("mouse_scroll_up", 0.1, 0.5), planItem("mouse_scroll_down", 0.3, 0.5),
                planItem("mouse_switch", 0.5, 0.5), hotkey});
  show(plan.get());
  struct Case {
    const char* identifier;
    const char* function;
    std::vector<std::vector<int64_t>> sent;
  };
  // Each inner list is the arguments of one call. Keys send code, action and modifiers; mouse
  // buttons send 7 for press or 8 for release, then 1 for left, 2 for middle or 3 for right; the
  // wheel sends one signed notch, +1 up and -1 down.
  const Case cases[] = {
      {"key_e", "vivuv_send_keyboard_event", {{69, 3, 0}, {69, 4, 0}}},
      {"mouse_left_1", "vivuv_send_mouse_button", {{7, 1}, {8, 1}}},
      {"mouse_right", "vivuv_send_mouse_button", {{7, 3}, {8, 3}}},
      {"mouse_middle", "vivuv_send_mouse_button", {{7, 2}, {8, 2}}},
      {"mouse_scroll_up", "vivuv_send_scroll_clicks", {{1}}},
      {"mouse_scroll_down", "vivuv_send_scroll_clicks", {{-1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    transport_.clearCalls();
    // A long hold sends nothing more: no repeats, one notch.
    driver_->longPress(centreOf(c.identifier), 2.0);
    EXPECT_EQ(argsOf(c.function), c.sent);
    // The total over all functions must match too, which catches a control that sends the right
    // calls plus something of another kind.
    EXPECT_EQ(transport_.calls().size(), c.sent.size());
  }

  // The switch control sends nothing to the host, yet it still answers the finger with one light
  // tap. The tap counter is reset because the long presses above may have added to it.
  transport_.clearCalls();
  taps_.reset();
  driver_->tap(centreOf("mouse_switch"));
  EXPECT_THAT(transport_.calls(), IsEmpty());
  EXPECT_EQ(taps_.count(ui::ImpactFeedbackStyle::kLight), 1);

  driver_->tap(centreOf("hotkey_copy"));
  // The clock is moved on before reading, so a sequence spread over time has a second to finish.
  env_.fastForwardBy(1.0);
  auto keys = transport_.calls("vivuv_send_keyboard_event");
  // An ASSERT, since the lines below index into the list and would read past its end if events
  // were missing.
  ASSERT_EQ(keys.size(), 4u);
  // Ctrl (17) goes down first and comes up last, with C (67) pressed in between. Modifier value 2
  // goes with both Ctrl events, the release included.
  EXPECT_EQ(keys[0].args, (std::vector<int64_t>{17, 3, 2}));
  EXPECT_EQ(keys[1].args[0], 67);
  EXPECT_EQ(keys[3].args, (std::vector<int64_t>{17, 4, 2}));
}

TEST_F(PanelTest, SeveralFingersHoldSeveralControlsAndEachLetsGoOfItsOwn) {
  show(planWith({planItem("key_e", 0.1, 0.1, "E"), planItem("button_a", 0.5, 0.5),
                 planItem("mouse_left", 0.8, 0.1), planItem("key_q", 0.3, 0.6, "Q")})
           .get());
  // The fingers come back in the order of the points, so fingers[0] holds E, [1] gamepad A, [2]
  // the left mouse button and [3] Q.
  auto fingers = driver_->touchesDown(
      {centreOf("key_e"), centreOf("button_a"), centreOf("mouse_left"), centreOf("key_q")});
  EXPECT_EQ(held().keys, (std::set<int>{69, 81}));
  EXPECT_EQ(held().mouseButtons, (std::set<int>{1}));
  EXPECT_EQ(held().controllers, (std::set<int>{0}));
  // Lifting the first finger may drop only E (69). Q (81) is held by another finger and must
  // survive, and the same holds for the mouse button when A is let go next.
  driver_->touchUp(fingers[0]);
  EXPECT_EQ(held().keys, (std::set<int>{81}));
  driver_->touchUp(fingers[1]);
  EXPECT_TRUE(held().controllers.empty());
  driver_->touchesUp({fingers[2], fingers[3]});
  EXPECT_TRUE(held().empty()) << held().describe();
}

TEST_F(PanelTest, HapticTapsFollowTheSwitchAndComeFromButtonsAndPadsOnly) {
  show(planWith({planItem("key_e", 0.1, 0.1, "E"), planItem("button_a", 0.3, 0.2),
                 planItem("direction_wasd_1", 0.5, 0.3), planItem("stick_left", 0.1, 0.5, "", 1)})
           .get());
  driver_->tap(centreOf("key_e"));
  driver_->tap(centreOf("button_a"));
  driver_->tap(centreOf("direction_wasd_1"));
  driver_->tap(centreOf("stick_left"));
  driver_->tap({800, 30});  // the region
  // Three of the five taps count: the key, the gamepad button and the direction pad. The stick and
  // the mouse region stay silent, and the equal total shows that no other feedback style was used
  // instead.
  EXPECT_EQ(taps_.count(ui::ImpactFeedbackStyle::kLight), 3);
  EXPECT_EQ(taps_.total(), 3);

  // The switch must reach controls that are already built, as the same ones are tapped again
  // without another show().
  panel_->applyImpactFeedbackEnabled(false);
  taps_.reset();
  driver_->tap(centreOf("key_e"));
  driver_->tap(centreOf("direction_wasd_1"));
  EXPECT_EQ(taps_.total(), 0);
}

// ---------------------------------------------------------------------------------------------
// Options, opacity and auto-hide

TEST_F(PanelTest, OptionValuesAreClampedAndNonFiniteOnesTakeTheirDefault) {
  struct Case {
    double in, alpha;
  };
  // The low end is a floor and not an off switch: 0 becomes 0.2, so the controls cannot be made
  // invisible this way. 1.7 is cut to 1.0, and NaN takes 1.0 and not the floor.
  for (Case c : {Case{0, 0.2}, {0.2, 0.2}, {0.5, 0.5}, {1.7, 1.0}, {NAN, 1.0}}) {
    EXPECT_DOUBLE_EQ(VirtualGamepadPanelViewController::clampedButtonAlpha(c.in), c.alpha) << c.in;
  }
  struct Sens {
    float own, multiplier;
    double expected;
  };
  // The first row has no sensitivity of its own, so the multiplier 5 is taken and clamped to 3.0.
  // With NaN as its own value the multiplier 2 is used as it is; when neither value is usable the
  // factor is 1. The low bound is written 0.1f because, widened to double, it is about
  // 0.1000000015, too far from the double 0.1 for EXPECT_DOUBLE_EQ.
  for (Sens s : {Sens{0, 5, 3.0},
                 {0.05f, 1, 0.1f},
                 {2, 1, 2},
                 {0, 0, 1},
                 {-1, -1, 1},
                 {NAN, 2, 2},
                 {NAN, NAN, 1},
                 {0.1f, 1, 0.1f}}) {
    EXPECT_DOUBLE_EQ(
        VirtualGamepadPanelViewController::sensitivityForPlanValue(s.own, s.multiplier), s.expected)
        << s.own << " / " << s.multiplier;
  }
  // The same rule checked on its way from plan to region, one axis at a time: X has no value of
  // its own and takes the multiplier 5, cut to 3.0, while Y's own 0.05 wins over that multiplier
  // and is raised to the floor.
  auto plan = planWith({});
  plan->setMouseXSensitivity(0);
  plan->setMouseSpeedMultiplier(5);
  plan->setMouseYSensitivity(0.05f);
  show(plan.get());
  EXPECT_DOUBLE_EQ(panel_->regionMouseView()->sensitivityX(), 3.0);
  EXPECT_DOUBLE_EQ(panel_->regionMouseView()->sensitivityY(), 0.1f);
}

TEST_F(PanelTest, ControlsShowAtTheirItemAlphaTimesTheOverlayAlpha) {
  auto half = planItem("key_e", 0.1, 0.1, "E");
  // Item alpha is a percentage, so 50 counts as 0.5. The overlay alpha 0 set below is first raised
  // to 0.2, which gives 0.5 * 0.2 = 0.1 for this key and 1.0 * 0.2 = 0.2 for the other.
  half->setAlpha(50);
  show(planWith({half, planItem("key_q", 0.5, 0.1, "Q")}).get());
  panel_->applyButtonAlpha(0);
  EXPECT_DOUBLE_EQ(panel_->currentButtonAlpha(), 0.2);
  EXPECT_DOUBLE_EQ(control("key_e")->alpha(), 0.1);
  EXPECT_DOUBLE_EQ(control("key_q")->alpha(), 0.2);
  // The region's look never changes.
  EXPECT_DOUBLE_EQ(panel_->regionMouseView()->alpha(), 1.0);
}

TEST_F(PanelTest, AutoHideHidesFollowingControlsAfterThreeQuietSeconds) {
  auto stays = planItem("key_q", 0.5, 0.1, "Q");
  stays->setFollowAutoHide(false);
  show(planWith({planItem("key_e", 0.1, 0.1, "E"), stays}).get());
  // Switching the option on starts the countdown by itself, without a touch. The steps of 2.9 and
  // 0.2 seconds straddle the 3.0 second delay.
  panel_->applyAutoHideEnabled(true);
  env_.fastForwardBy(2.9);
  EXPECT_FALSE(control("key_e")->isHidden());
  env_.fastForwardBy(0.2);
  EXPECT_TRUE(panel_->controlsHidden());
  EXPECT_TRUE(control("key_e")->isHidden());
  // controlsHidden() describes the panel as a whole; an item that does not follow auto-hide stays
  // visible even while it is true.
  EXPECT_FALSE(control("key_q")->isHidden());

  // A hidden control takes no touch: with area 1 the left half passes through to the stream.
  gfx::Point e = centreOf("key_e");
  // The middle of the 844 wide panel is 422. The key has to lie left of it, or the mouse region
  // would take the tap and show the controls again.
  ASSERT_LT(e.x, 422);
  int before = stream_->began;
  driver_->tap(e);
  EXPECT_THAT(keyEvents(), IsEmpty());
  EXPECT_EQ(stream_->began, before + 1);
  // A touch that passes through to the stream does not count as use of the panel, so it must not
  // bring the controls back.
  EXPECT_TRUE(control("key_e")->isHidden());

  // A touch on the region shows them again.
  driver_->tap({800, 300});
  EXPECT_FALSE(control("key_e")->isHidden());
  // The region touch also starts a new countdown, so the controls hide again without any further
  // action.
  env_.fastForwardBy(3.1);
  EXPECT_TRUE(control("key_e")->isHidden());
}

TEST_F(PanelTest, AHeldControlKeepsTheControlsShown) {
  show(planWith({planItem("key_e", 0.1, 0.1, "E"), planItem("key_q", 0.5, 0.1, "Q")}).get());
  panel_->applyAutoHideEnabled(true);
  auto finger = driver_->touchDown(centreOf("key_e"));
  // Ten seconds is more than three full delays. The hold has to block hiding for its whole length,
  // not just postpone it once, and it protects the untouched Q as well.
  env_.fastForwardBy(10);
  EXPECT_FALSE(panel_->controlsHidden());
  EXPECT_FALSE(control("key_q")->isHidden());
  driver_->touchUp(finger);
  // The quiet time counts from the release: 3.1 seconds later the controls are hidden. The event
  // list then shows that neither the long hold nor the hiding added a key event.
  env_.fastForwardBy(3.1);
  EXPECT_TRUE(control("key_q")->isHidden());
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{69, 3}, Pair{69, 4}));
}

TEST_F(PanelTest, OnlyANewSizeRebuilds) {
  show(nullptr);
  int builds = panel_->rebuildCount();
  auto a = control("button_a");
  // Forces a layout pass at an unchanged size. Rebuilding here would drop held input on each pass,
  // so both the count and the identity of the button must stay the same.
  panel_->view()->setNeedsLayout();
  window_->layoutIfNeeded();
  EXPECT_EQ(panel_->rebuildCount(), builds);
  EXPECT_EQ(control("button_a"), a);

  window_->setFrame({0, 0, 1280, 720});
  window_->layoutIfNeeded();
  // A second pass at the new size shows that the size was remembered: the count goes up by one for
  // the resize, not once per pass.
  panel_->view()->setNeedsLayout();
  window_->layoutIfNeeded();
  EXPECT_EQ(panel_->rebuildCount(), builds + 1);
  EXPECT_NE(control("button_a"), a);
  EXPECT_EQ(panel_->regionMouseView()->frame(), (gfx::Rect{0, 0, 1280, 720}));
  expectSameFrame(control("button_a")->frame(),
                  VirtualControlLayoutBuilder::resolvedFrameForItem(
                      panel_->resolvedControlItemMap().at("button_a").get(), {0, 0, 1280, 720}),
                  "A after the resize");
}

// ---------------------------------------------------------------------------------------------
// Nothing left held

TEST_F(PanelTest, RebuildHideAndTeardownLetGoOfEverythingOnce) {
  auto items = VirtualControlItemList{
      planItem("key_e", 0.05, 0.05, "E"),     planItem("mouse_left", 0.2, 0.05),
      planItem("direction_wasd_1", 0.3, 0.3), planItem("button_a", 0.6, 0.1),
      planItem("button_l2", 0.75, 0.1),       planItem("stick_left", 0.05, 0.55, "", 1)};
  auto plan = planWith(items);
  // The four events that must let go of held input. Teardown destroys the panel, so the following
  // round depends on show() providing one again.
  enum Way { kRebuild, kHide, kTeardown, kControllerSupport };
  for (Way way : {kRebuild, kHide, kTeardown, kControllerSupport}) {
    SCOPED_TRACE(way);
    show(plan.get());
    panel_->applyVirtualMouseMoveMode(1);
    auto fingers = driver_->touchesDown(
        {centreOf("key_e"), centreOf("mouse_left"),
         pointIn("direction_wasd_1", {5, control("direction_wasd_1")->bounds().height() / 2}),
         centreOf("button_a"), centreOf("button_l2"), centreOf("stick_left")});
    // Touching the stick at its centre is not enough to deflect it, so the finger is dragged to
    // the corner of its frame.
    driver_->touchMove(fingers[5], pointIn("stick_left", {0, 0}));
    auto region = driver_->touchDown({800, 300});
    // These ASSERTs make sure that input really is held before the release is tested; otherwise
    // the emptiness check below would pass without proving anything. 65 comes from the direction
    // pad and 69 from E.
    ASSERT_EQ(held().keys, (std::set<int>{65, 69}));
    ASSERT_EQ(held().controllers, (std::set<int>{0}));
    ASSERT_EQ(held().mouseButtons, (std::set<int>{1})) << "the region's press is a second finger";
    size_t padEventsBefore = padEvents().size();
    switch (way) {
      case kRebuild:
        // Applying the very same plan again still counts as a rebuild and must release what is
        // held.
        panel_->applyKeyboardPlan(plan.get());
        break;
      case kHide:
        panel_->suspendTransientState();
        break;
      case kTeardown:
        panel_->view()->removeFromSuperview();
        panel_.reset();
        break;
      case kControllerSupport:
        panel_->setControllerSupport(support_);
        break;
    }
    EXPECT_TRUE(held().empty()) << held().describe();
    // Gamepad A, L2 and the stick are all active, yet they must be cleared together in one update,
    // so the host sees no half-released states in between.
    EXPECT_EQ(padEvents().size(), padEventsBefore + 1) << "one controller update";
    // The fingers' late lifts and cancels send nothing more.
    size_t calls = transport_.calls().size();
    // The driver still has these fingers down although their controls have already let go. Ending
    // them now must not send a second release.
    driver_->touchesUp(fingers);
    driver_->touchCancel(region);
    EXPECT_EQ(transport_.calls().size(), calls);
    if (way == kHide) {
      // Nothing is pressed during the slide-out, until the panel is shown again.
      driver_->tap(centreOf("key_e"));
      EXPECT_EQ(transport_.calls().size(), calls);
      panel_->prepareForDisplay();
      driver_->tap(centreOf("key_e"));
      // Two more calls, key down and key up, show that touches are accepted again after
      // prepareForDisplay().
      EXPECT_EQ(transport_.calls().size(), calls + 2);
    }
  }
}

TEST_F(PanelTest, RandomWalksNeverLeaveAnythingHeld) {
  auto planA = planWith(
      {planItem("key_e", 0.05, 0.05, "E"), planItem("mouse_left", 0.2, 0.05),
       planItem("direction_wasd_1", 0.3, 0.3), planItem("rocker_arrow_1", 0.05, 0.5),
       planItem("button_a", 0.6, 0.1), planItem("button_r2", 0.75, 0.1),
       planItem("stick_right", 0.55, 0.55, "", 1), planItem("mouse_scroll_up", 0.4, 0.05)});
  auto planB = planWith({planItem("key_q", 0.1, 0.1, "Q"), planItem("mouse_right", 0.3, 0.1),
                         planItem("stick_left", 0.05, 0.5, "", 1), planItem("button_b", 0.6, 0.3)});
  // Fixed seeds make a failing walk repeatable, but only with the same standard library and
  // compiler: the sequence of uniform_real_distribution and the order in which the two coordinates
  // are drawn are not fixed by the language.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    show(planA.get());
    // Over seeds 1 to 4 the move mode takes 1, 2, 0, 1 and the control area 1, 0, 1, 0, so each
    // value in use is walked at least once.
    panel_->applyVirtualMouseMoveMode(seed % 3);
    panel_->applyVirtualMouseControlArea(seed % 2);
    bool shown = true;
    bool usingA = true;
    std::vector<ui::testing::EventDriver::FingerId> fingers;
    auto anywhere = [&] {
      // The bounds are read on each call because the walk resizes the window.
      gfx::Rect b = window_->bounds();
      return gfx::Point(std::uniform_real_distribution<double>(0, b.width())(random),
                        std::uniform_real_distribution<double>(0, b.height())(random));
    };
    auto onAControl = [&] {
      auto& map = panel_->resolvedControlViewMap();
      // With an empty map the remainder below would divide by zero.
      if (map.empty()) return anywhere();
      auto it = map.begin();
      std::advance(it, random() % map.size());
      gfx::Rect f = it->second->frame();
      // The fraction runs from 0 to 0.99, so the point can lie on the left or top edge but not on
      // the right or bottom one. For a control 50 wide the largest offset is 49.5.
      return gfx::Point(f.minX() + f.width() * (random() % 100) / 100.0,
                        f.minY() + f.height() * (random() % 100) / 100.0);
    };
    auto expectNothingHeld = [&](const char* after, int step) {
      EXPECT_TRUE(held().empty()) << after << " at step " << step << ": " << held().describe();
    };
    for (int step = 0; step < 500; ++step) {
      // Ten equal chances: touching down and moving get two each, while lift, cancel, resize, plan
      // switch, show or hide, and time get one each. Most steps therefore build up held input
      // before something interrupts it.
      switch (random() % 10) {
        case 0:
        case 1:
          if (fingers.size() < 4)
            fingers.push_back(driver_->touchDown(random() % 4 ? onAControl() : anywhere()));
          break;
        case 2:
        case 3:
          if (!fingers.empty()) driver_->touchMove(fingers[random() % fingers.size()], anywhere());
          break;
        case 4:
          if (!fingers.empty()) {
            size_t i = random() % fingers.size();
            driver_->touchUp(fingers[i]);
            // An ended finger leaves the list at once, so no later step moves or ends it again.
            fingers.erase(fingers.begin() + i);
          }
          break;
        case 5:
          if (!fingers.empty()) {
            size_t i = random() % fingers.size();
            driver_->touchCancel(fingers[i]);
            fingers.erase(fingers.begin() + i);
          }
          break;
        case 6: {
          bool wide = random() % 2;
          int builds = panel_->rebuildCount();
          window_->setFrame({0, 0, wide ? 1280.0 : 844.0, wide ? 720.0 : 390.0});
          window_->layoutIfNeeded();
          // The drawn size may equal the present one. Nothing is rebuilt then and fingers may
          // rightly keep holding, so the check applies only when the count changed.
          if (panel_->rebuildCount() != builds) expectNothingHeld("resize", step);
          break;
        }
        case 7:
          usingA = !usingA;
          // The fingers stay in the list across the switch, so later moves and lifts reach
          // controls that have already been replaced. The same goes for hiding and resizing.
          panel_->applyKeyboardPlan(usingA ? planA.get() : planB.get());
          expectNothingHeld("plan switch", step);
          break;
        case 8:
          if (shown) {
            panel_->suspendTransientState();
            expectNothingHeld("hide", step);
          } else {
            panel_->prepareForDisplay();
          }
          shown = !shown;
          break;
        case 9:
          // Steps of 0 to 0.2 seconds let timed work run partway between touches.
          env_.fastForwardBy(0.05 * (random() % 5));
          break;
      }
    }
    for (auto finger : fingers) driver_->touchUp(finger);
    // Gives any timed sequence still running a second to finish before the check.
    env_.fastForwardBy(1);
    expectNothingHeld("the end", 500);
    panel_.reset();
    expectNothingHeld("teardown", 500);

    // Every release answers a press of its own.
    std::set<int> keys, buttons;
    // Replays the whole log of this seed from empty sets. held() shows only the final state; this
    // also catches a second press without a release and a release without a press along the way.
    // Note the argument order: keys carry the code first and the action second, mouse buttons the
    // action first.
    for (const auto& call : transport_.calls()) {
      if (call.function == "vivuv_send_keyboard_event") {
        int code = int(call.args[0]);
        if (call.args[1] == 3) {
          EXPECT_TRUE(keys.insert(code).second) << "second down " << code;
        } else if (call.args[1] == 4) {
          EXPECT_EQ(keys.erase(code), 1u) << "up without down " << code;
        }
      } else if (call.function == "vivuv_send_mouse_button") {
        int button = int(call.args[1]);
        if (call.args[0] == 7) {
          EXPECT_TRUE(buttons.insert(button).second) << "second press";
        } else if (call.args[0] == 8) {
          EXPECT_EQ(buttons.erase(button), 1u) << "release without press";
        }
      }
    }
    // The next seed starts its replay from empty sets, so the log has to start empty as well.
    transport_.clearCalls();
  }
}

}  // namespace
}  // namespace farview
