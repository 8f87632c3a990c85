// The overlay's controls under real touches: sticks, direction controls, the mouse region, the
// key bubble's look and the cursor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/Bundle.h"
#include "gfx/Font.h"
#include "gfx/TextLayout.h"
#include "stream/overlay/VirtualJoystickView.h"
#include "stream/overlay/VirtualMouseCursor.h"
#include "stream/overlay/VirtualMouseRegionView.h"
#include "stream/overlay/VirtualRuntimeActionButton.h"
#include "stream/overlay/VirtualRuntimeDirectionControlView.h"
#include "stream/overlay/testing/GamepadOverlayFixture.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"

namespace farview {
namespace {

using overlay_testing::PadState;
using overlay_testing::planItem;
using overlay_testing::planWith;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Pair = std::pair<int, int>;
using Args = std::vector<std::vector<int64_t>>;

// Test points are given as fractions of a control's half side, so the cases don't depend on the
// size the layout gives the control.
class ControlsTest : public overlay_testing::GamepadOverlayFixture {
 protected:
  // A point at (dx, dy) times the half side from a control's centre.
  gfx::Point offsetFrom(const std::string& identifier, double dx, double dy) {
    auto view = control(identifier);
    // The shorter side sets the scale for both axes, so equal dx and dy stay a true 45° even on an
    // oblong control.
    double r = std::min(view->bounds().width(), view->bounds().height()) / 2;
    gfx::Point c = centreOf(identifier);
    return {c.x + dx * r, c.y + dy * r};
  }
};

// ---------------------------------------------------------------------------------------------
// Sticks

TEST(StickValueTest, SquareClampDeadZoneAndTruncation) {
  // Points are in view coordinates, where y grows downward, while a stick value's y grows upward.
  // The expected y is therefore the negated offset: 65 lies 15 below the centre and gives -15 / 50
  // = -0.3 of full travel.
  struct Case {
    gfx::Point point;
    std::pair<int16_t, int16_t> value;
  };
  // With the radius of 50 passed below, one point is 2 % of the travel: 55 is 5 / 50 = 0.1, and
  // 0.1 × 32766 = 3276.6.
  const gfx::Point c{50, 50};
  const Case cases[] = {
      {{5000, -5000}, {32766, 32766}},  // far top-right: the square's corner
      {{52.5, 50}, {0, 0}},             // 5 % of the radius is inside the dead zone
      {{45.1, 50}, {0, 0}},             // 9.8 % too
      {{55, 50}, {3276, 0}},            // 10 % is out of it: 3276.6 truncated
      {{35, 65}, {-9829, -9829}},       // towards zero, not down: -9829.8 gives -9829
      {{50, 0}, {0, 32766}},            // up is positive
  };
  for (const Case& t : cases) {
    EXPECT_EQ(VirtualJoystickView::stickValueForPoint(t.point, c, 50), t.value)
        << t.point.x << "," << t.point.y;
  }
}

TEST_F(ControlsTest, AStickSendsEachMoveAndCentresOnLiftOrCancel) {
  // Both sticks are on screen, so the expected states, which set rx and ry alone, would expose a
  // mix-up between left and right.
  show(
      planWith({planItem("stick_left", 0.05, 0.4, "", 1), planItem("stick_right", 0.6, 0.4, "", 1)})
          .get());
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "lifted");
    // The record is emptied for each round, so the second round's expectation starts from nothing
    // as the first one does.
    transport_.clearCalls();
    auto finger = driver_->touchDown(centreOf("stick_right"));
    EXPECT_THAT(padEvents(), IsEmpty()) << "a touch-down alone sends nothing";
    driver_->touchMove(finger, {5000, -5000});
    // The earlier move lands far outside and clamps to the corner. This one is 0.3 of the radius
    // to the right: 0.3 × 32766 = 9829.8, truncated to 9829, with y back at 0.
    driver_->touchMove(finger, offsetFrom("stick_right", 0.3, 0));
    cancel ? driver_->touchCancel(finger) : driver_->touchUp(finger);
    EXPECT_THAT(padEvents(),
                ElementsAre(PadState{.rx = 32766, .ry = 32766}, PadState{.rx = 9829}, PadState{}));
    auto stick = panel_->rightSticker();
    // The knob has to be back at the stick's centre however the touch ended, on a cancel as well
    // as on a lift.
    EXPECT_EQ(stick->stickImgView()->center(), stick->currentCenter());
    // A second between the rounds keeps the next touch-down out of the hundred-millisecond window,
    // where it would click the stick and add a state.
    env_.fastForwardBy(1);
  }
}

TEST_F(ControlsTest, ASecondTouchWithinAHundredMillisecondsClicksTheStick) {
  show(planWith({planItem("stick_left", 0.05, 0.4, "", 1)}).get());
  // The window is open at its upper end: a gap of 0.099 s still clicks, exactly 0.1 s no longer
  // does.
  for (double gap : {0.099, 0.1}) {
    SCOPED_TRACE(gap);
    driver_->tap(centreOf("stick_left"));
    // The first tap's lift leaves a state of its own in the record. It is dropped here so that the
    // second touch is judged alone; the clock doesn't move by this.
    transport_.clearCalls();
    env_.fastForwardBy(gap);
    auto finger = driver_->touchDown(centreOf("stick_left"));
    driver_->touchUp(finger);
    if (gap < 0.1) {
      // A click puts one extra state, with the 0x40 flag, before the neutral one that ends the
      // touch. Without a click the neutral state stands alone.
      EXPECT_THAT(padEvents(), ElementsAre(PadState{.buttons = 0x40}, PadState{}));
    } else {
      EXPECT_THAT(padEvents(), ElementsAre(PadState{}));
    }
    // Without this pause the next round's first tap would itself count as a second touch.
    env_.fastForwardBy(1);
  }
}

// ---------------------------------------------------------------------------------------------
// Direction controls

TEST_F(ControlsTest, APadHoldsOneKeyAndARockerTwo) {
  // The arrow pad sits on whole points, so that 45° is exact.
  show(planWith({planItem("direction_arrow_1", 0.25, 0), planItem("direction_wasd_1", 0.6, 0.1),
                 planItem("rocker_wasd_1", 0.05, 0.5), planItem("rocker_arrow_1", 0.5, 0.5)})
           .get());
  // Cosine and sine of 30°, so that (0.8k, 0.8s) is a point at 0.8 of the half side, clearly
  // nearer the horizontal axis than the vertical one.
  const double k = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  struct Case {
    const char* identifier;
    double dx, dy;
    std::vector<Pair> keys;
  };
  // A pair is a key code and an action, 3 for down and 4 for up, so a tap on a pad gives the same
  // code twice. Codes 37 to 40 are left, up, right and down; 87, 65, 83 and 68 are W, A, S and D.
  // A positive dy points down the screen, hence 40 and 83.
  const Case cases[] = {
      {"direction_arrow_1", 0.75, 0.75, {{40, 3}, {40, 4}}},        // 45°: the vertical key
      {"direction_arrow_1", 0.8 * k, 0.8 * s, {{39, 3}, {39, 4}}},  // 30°: the horizontal one
      {"direction_arrow_1", 0, -0.8, {{38, 3}, {38, 4}}},
      {"direction_arrow_1", -0.8, 0, {{37, 3}, {37, 4}}},
      {"direction_wasd_1", 0, -0.8, {{87, 3}, {87, 4}}},
      {"direction_wasd_1", 0, 0.8, {{83, 3}, {83, 4}}},
      {"direction_wasd_1", -0.8, 0, {{65, 3}, {65, 4}}},
      {"direction_wasd_1", 0.8, 0, {{68, 3}, {68, 4}}},
      {"direction_wasd_1", 0.1, 0.1, {}},  // inside the threshold
      {"rocker_arrow_1", 0.7, 0.7, {{39, 3}, {40, 3}, {39, 4}, {40, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.identifier) + " " + std::to_string(c.dx) + "," +
                 std::to_string(c.dy));
    transport_.clearCalls();
    driver_->tap(offsetFrom(c.identifier, c.dx, c.dy));
    EXPECT_EQ(keyEvents(), c.keys);
  }

  // Up-left then straight up: left and up go down, then only left comes up.
  transport_.clearCalls();
  // The offset (-0.7, -0.7) is a diagonal, so the rocker presses 65 for left and then 87 for up.
  auto finger = driver_->touchDown(offsetFrom("rocker_wasd_1", -0.7, -0.7));
  driver_->touchMove(finger, offsetFrom("rocker_wasd_1", 0, -0.8));
  // No second event for 87: a direction that stays wanted across a move keeps its key down, and
  // only the one that dropped out is released.
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{65, 3}, Pair{87, 3}, Pair{65, 4}));
  // The knob stays inside the rocker however far the finger goes.
  driver_->touchMove(finger, {2000, -2000});
  auto rocker =
      std::static_pointer_cast<VirtualRuntimeDirectionControlView>(control("rocker_wasd_1"));
  gfx::Rect b = rocker->bounds();
  gfx::Point knob = rocker->knobView()->center();
  // Half the difference between the rocker's shorter side and the knob's width, where the knob's
  // rim meets the rocker's edge. At least four points of travel remain when the knob nearly fills
  // the rocker.
  double limit =
      std::max(4.0, (std::min(b.width(), b.height()) - rocker->knobView()->bounds().width()) / 2);
  EXPECT_NEAR(std::hypot(knob.x - b.midX(), knob.y - b.midY()), limit, 1e-6);
  driver_->touchUp(finger);
  // The lift has to release whatever the last, far-off move left pressed, and the knob returns to
  // the middle.
  EXPECT_TRUE(held().empty()) << held().describe();
  EXPECT_EQ(rocker->knobView()->center(), (gfx::Point{b.midX(), b.midY()}));
}

// ---------------------------------------------------------------------------------------------
// Mouse region

TEST_F(ControlsTest, OutsideTheAreaTouchesPassThroughUnlessClicksAreBlocked) {
  // With no controls in the plan, nothing but the mouse region can take the touches below.
  show(planWith({}).get());
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking);
    panel_->applyDisableGameClick(blocking);
    // The count runs on over both rounds, so each compares with its own starting value and not
    // with zero.
    int before = stream_->began;
    transport_.clearCalls();
    // 0.4 × 844 = 337.6 is a start outside the mouse area. Unblocked, the touch goes through to
    // the stream view and raises its count by one; blocked, it stops at the region.
    driver_->drag({0.4 * 844, 200}, {0.4 * 844 + 50, 250});
    EXPECT_EQ(stream_->began, before + (blocking ? 0 : 1));
    // Blocking swallows the touch and doesn't turn it into mouse input, so the transport stays
    // silent in both rounds.
    EXPECT_THAT(transport_.calls(), IsEmpty());
  }
  // Full screen: every touch is a mouse drag.
  panel_->applyDisableGameClick(false);
  panel_->applyVirtualMouseControlArea(0);
  int before = stream_->began;
  driver_->drag({100, 200}, {110, 200}, 1);
  EXPECT_EQ(stream_->began, before);
  // Ten points are below the cap of 30 for one move, so the whole distance arrives in a single
  // message.
  EXPECT_EQ(argsOf("vivuv_send_relative_mouse_pos"), (Args{{10, 0}}));
}

TEST_F(ControlsTest, DragModesHoldTheirButtonUntilLiftOrASecondFinger) {
  show(planWith({}).get());
  panel_->applyVirtualMouseMoveMode(1);
  driver_->tap({700, 200});
  // A pair is an action and a button: 7 presses and 8 releases. Mode 1 holds button 1, and a plain
  // tap already gives the press and its release.
  EXPECT_EQ(argsOf("vivuv_send_mouse_button"), (Args{{7, 1}, {8, 1}}));

  transport_.clearCalls();
  // The mode changes between gestures, while no button is held; mode 2 holds button 3.
  panel_->applyVirtualMouseMoveMode(2);
  auto first = driver_->touchDown({700, 200});
  auto second = driver_->touchDown({600, 100});  // lands on the region: release at once
  EXPECT_EQ(argsOf("vivuv_send_mouse_button"), (Args{{7, 3}, {8, 3}}));
  driver_->touchUp(second);
  // The first finger is still down but its gesture is over, so its move sends no motion and its
  // lift no second release. The total stays at the two calls checked above.
  driver_->touchMove(first, {720, 220});
  driver_->touchUp(first);
  EXPECT_EQ(transport_.calls().size(), 2u) << "no new gesture until a touch begins alone";
}

TEST_F(ControlsTest, ASecondFingerOnAControlEndsTheDragAtTheNextMove) {
  show(planWith({planItem("key_e", 0.05, 0.05, "E")}).get());
  panel_->applyVirtualMouseMoveMode(1);
  auto drag = driver_->touchDown({700, 200});
  auto key = driver_->touchDown(centreOf("key_e"));
  // The second finger lands on the key, so the region gets no touch-down for it, and the drag's
  // button is still held at this point.
  EXPECT_EQ(argsOf("vivuv_send_mouse_button"), (Args{{7, 1}}));
  driver_->touchMove(drag, {710, 200});
  EXPECT_EQ(argsOf("vivuv_send_mouse_button"), (Args{{7, 1}, {8, 1}}));
  // The move that ends the drag is used up by doing so: its ten points aren't sent as motion.
  EXPECT_THAT(argsOf("vivuv_send_relative_mouse_pos"), IsEmpty());
  driver_->touchesUp({drag, key});
  // The key went down with the second finger, so lifting both must leave neither a key nor a
  // button behind.
  EXPECT_TRUE(held().empty()) << held().describe();
}

TEST_F(ControlsTest, MovesAreCappedScaledAndRounded) {
  auto plan = planWith({});
  // Different values for the two axes show that x and y are scaled separately.
  plan->setMouseXSensitivity(2.0f);
  plan->setMouseYSensitivity(1.0f);
  show(plan.get());
  auto finger = driver_->touchDown({500, 100});
  driver_->touchMove(finger, {600, 100.4});     // x: 100 counts as 30, times 2; y: 0.4 is lost
  driver_->touchMove(finger, {600, 100.8});     // and is not carried over: 0.4 again
  driver_->touchMove(finger, {599.75, 101.5});  // -0.5 and +0.7 round away from zero
  driver_->touchUp(finger);
  // Three moves give two messages, because the middle one rounds to (0, 0) and isn't sent. Had
  // fractions been kept, 0.4 + 0.4 = 0.8 would have produced a 1 there. The last move is -0.25 × 2
  // = -0.5, rounded to -1, and 0.7, rounded to 1.
  EXPECT_EQ(argsOf("vivuv_send_relative_mouse_pos"), (Args{{60, 0}, {-1, 1}}));
}

// ---------------------------------------------------------------------------------------------
// The key bubble

TEST_F(ControlsTest, ImagesAndMouseControlsShowTheirIconKeysABubble) {
  auto icon = planItem("mouse_left", 0.1, 0.1);
  icon->setImageName("ic_key_mouse_left");
  icon->setDisplayStyle(VirtualControlDisplayStyleMouse);
  // The blanks around the letter are deliberate: the label is expected to show the trimmed "E".
  auto text = planItem("key_e", 0.5, 0.1, "  E ");
  show(planWith({icon, text}).get());
  auto iconButton = std::static_pointer_cast<VirtualRuntimeActionButton>(control("mouse_left"));
  auto textButton = std::static_pointer_cast<VirtualRuntimeActionButton>(control("key_e"));
  // The frames compared below are set by a layout pass, so it has to run first.
  window_->layoutIfNeeded();
  EXPECT_TRUE(iconButton->showsIcon());
  EXPECT_FALSE(iconButton->iconView()->isHidden());
  EXPECT_EQ(iconButton->iconView()->frame(), iconButton->bounds());
  EXPECT_TRUE(iconButton->bubbleView()->isHidden());
  ASSERT_TRUE(iconButton->iconView()->image());
  // Kept so that the press can be shown to swap the image and the lift to bring back the very same
  // pixels, not merely a similar picture.
  auto unpressed = *iconButton->iconView()->image();

  EXPECT_FALSE(textButton->showsIcon());
  EXPECT_TRUE(textButton->iconView()->isHidden());
  EXPECT_EQ(textButton->contentTitleLabel()->text(), "E");
  // The bubble is the largest circle that fits in the button: as wide as the shorter side, with a
  // corner radius of half that.
  double side = std::min(textButton->bounds().width(), textButton->bounds().height());
  EXPECT_EQ(textButton->bubbleView()->frame().width(), side);
  EXPECT_EQ(textButton->bubbleView()->layer()->cornerRadius(), side / 2);

  // Pressed: brighter bubble and border, the "_pressed" icon.
  EXPECT_EQ(textButton->bubbleView()->backgroundColor(), gfx::Color::fromWhite(0.06, 0.72));
  EXPECT_EQ(textButton->bubbleView()->layer()->borderColor(), gfx::Color::fromWhite(1, 0.32));
  // Two fingers press both controls together, so one control's pressed look can't depend on the
  // other being free.
  auto fingers = driver_->touchesDown({centreOf("mouse_left"), centreOf("key_e")});
  EXPECT_EQ(textButton->bubbleView()->backgroundColor(), gfx::Color::fromWhite(0.96, 0.28));
  EXPECT_EQ(textButton->bubbleView()->layer()->borderColor(), gfx::Color::fromWhite(1, 0.54));
  ASSERT_TRUE(iconButton->iconView()->image());
  EXPECT_FALSE(iconButton->iconView()->image()->sharesPixelsWith(unpressed));
  driver_->touchesUp(fingers);
  EXPECT_TRUE(iconButton->iconView()->image()->sharesPixelsWith(unpressed));
}

TEST(TitleFitTest, ALongTitleShrinksInHalfPointStepsButNotBelowTheSmallestRate) {
  ui::testing::ScopedApplication app;
  // Rate 20 supplies the size to start from and rate 1 the lower bound; the fitted size has to end
  // between the two.
  double start = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(20);
  double floor = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(1);
  auto item = VirtualControlItem::itemWithIdentifier("key_long", 0, std::nullopt, {0, 0, 0.1, 0.1});
  gfx::Size side = VirtualControlLayoutBuilder::resolvedSizeForControlItem(*item, 20);
  // Twelve percent of the width, rounded to a whole point and held between 3 and 10. A width of 60
  // gives 7.2, so 7 on either side, and leaves a text box of 46.
  double inset = std::clamp<double>(std::round(float(side.width * 0.12)), 3, 10);
  gfx::Size box{side.width - 2 * inset, side.width - 2 * inset};

  double fitted =
      VirtualRuntimeActionButton::fittedTitleFontSize("Abcdefghijkl", box, start, floor);
  EXPECT_LT(fitted, start);
  EXPECT_GE(fitted, floor);
  // The remainder is zero when the size came down in half points: from 16 to 12.5, for example, is
  // 3.5, or seven steps.
  EXPECT_DOUBLE_EQ(std::fmod(start - fitted, 0.5), 0.0) << fitted;
  // In a box too small for anything it stops at the floor.
  EXPECT_EQ(VirtualRuntimeActionButton::fittedTitleFontSize("Abcdefghijkl", {4, 4}, start, floor),
            floor);
  // A short title keeps the rate's size; a start below the floor becomes the floor.
  EXPECT_EQ(VirtualRuntimeActionButton::fittedTitleFontSize("E", box, start, floor), start);
  EXPECT_EQ(VirtualRuntimeActionButton::fittedTitleFontSize("E", box, floor - 1, floor), floor);
}

// A short Chinese title is not broken with its last character alone on the second line
// ("切换窗 / 口"): it shrinks a little more, onto one line or an even break.
TEST(TitleFitTest, AShortChineseTitleLeavesNoCharacterAlone) {
  ui::testing::ScopedApplication app;
  const double floor = VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(1);
  auto item = VirtualControlItem::itemWithIdentifier("hotkey", 0, std::nullopt, {0, 0, 0.1, 0.1});
  // The available width and the starting size both change with the rate, so a bad break may appear
  // at one rate and not at its neighbours.
  for (int64_t rate = 1; rate <= 20; ++rate) {
    SCOPED_TRACE(rate);
    const gfx::Size side = VirtualControlLayoutBuilder::resolvedSizeForControlItem(*item, rate);
    const double inset = std::clamp<double>(std::round(float(side.width * 0.12)), 3, 10);
    const double width = side.width - 2 * inset;
    const double size = VirtualRuntimeActionButton::fittedTitleFontSize(
        "切换窗口", {width, width}, VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(rate),
        floor);
    if (size <= floor) continue;  // nothing smaller to try
    const gfx::Font font = gfx::Font::system(size, gfx::FontWeight::kSemibold);
    const int lines = gfx::TextLayout("切换窗口", {.maxWidth = width, .font = font}).lineCount();
    const int headLines = gfx::TextLayout("切换窗", {.maxWidth = width, .font = font}).lineCount();
    // Two lines for the title while its first three characters fit on one means that the break
    // falls before the fourth, which then stands alone. With an even break of two and two, the
    // three-character head needs two lines as well, and the check passes.
    EXPECT_FALSE(lines == 2 && headLines == 1) << size << " pt in " << width;
  }
}

// ---------------------------------------------------------------------------------------------
// The cursor

TEST(VirtualMouseCursorTest, TheArrowComesFromTheBundleThenTheResourcesThenAPlaceholder) {
  namespace fs = std::filesystem;
  ui::testing::ScopedApplication app;
  base::test::ScopedTempContainer temp;
  // The drawn size identifies a file: the lookups below are told apart by the dimensions of the
  // image they return.
  auto write = [](const fs::path& path, int w, int h) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w
                        << "\" height=\"" << h << "\"><rect width=\"" << w << "\" height=\"" << h
                        << "\"/></svg>";
  };
  // Three resource roots: one with an arrow both in the bundle and beside it, one with the loose
  // arrow alone, and one with neither.
  fs::path both = temp.root() / "both", top = temp.root() / "top", none = temp.root() / "none";
  write(both / "DodiVava.bundle" / "cursor_arrow.svg", 10, 15);
  write(both / "cursor_arrow.svg", 20, 30);
  write(top / "cursor_arrow.svg", 20, 30);
  // The helper creates the folders of the other two roots as it writes; the empty root has to be
  // made by hand.
  fs::create_directories(none);
  EXPECT_EQ(VirtualMouseCursor::loadCursorImage(*base::Bundle::bundleWithPath(both)).size(),
            gfx::Size(10, 15));
  EXPECT_EQ(VirtualMouseCursor::loadCursorImage(*base::Bundle::bundleWithPath(top)).size(),
            gfx::Size(20, 30));
  // With no file to find, the result is still an image, a 12 by 12 placeholder, so callers have
  // something to show.
  EXPECT_EQ(VirtualMouseCursor::loadCursorImage(*base::Bundle::bundleWithPath(none)).size(),
            gfx::Size(12, 12));

  // The shipped arrow; the view never takes a touch and follows the host's image.
  VirtualMouseCursor cursor;
  EXPECT_EQ(cursor.frame().size, VirtualMouseCursor::loadCursorImage().size());
  EXPECT_FALSE(cursor.isUserInteractionEnabled());
  auto host = VirtualMouseCursor::createDebugPlaceholderImage();
  // The host's rectangle sets both position and size, so the cursor gives up the size it took from
  // the shipped arrow.
  cursor.updateCursorImage(host, {40, 50, 24, 24});
  cursor.layoutIfNeeded();
  EXPECT_EQ(cursor.frame(), (gfx::Rect{40, 50, 24, 24}));
  // The image view is placed in the cursor's own coordinates, so its origin is zero while the
  // cursor itself sits at (40, 50).
  EXPECT_EQ(cursor.cursorImageView()->frame(), (gfx::Rect{0, 0, 24, 24}));
  EXPECT_TRUE(cursor.cursorImageView()->image()->sharesPixelsWith(host));
}

}  // namespace
}  // namespace farview
