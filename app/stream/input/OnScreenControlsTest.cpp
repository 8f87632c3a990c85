/*
 * Drives the on-screen pad through simulated touches and checks both what reaches the transport
 * and how the layers look. Each test calls build(), which makes a window, a host view and a pad
 * for one screen size, idiom and level, then clears the recorded calls so that setup traffic is
 * not counted. Touches go from the driver through the window to the host view, which offers them
 * to the pad first. What the pad sends is read back from the recording transport, so the helpers
 * that read it depend on when the recording was last cleared.
 */
#include "stream/input/OnScreenControls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/HeldInputTracker.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/input/ControllerSupport.h"
#include "stream/session/TransportLibrary.h"
#include "ui/app/Device.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ferrolink::testing::HeldInputTracker;
using ferrolink::testing::RecordingTransport;
using O = OnScreenControls;

// The host view: the pad sees every touch first; what it does not take is noted as passed on.
class HostView : public ui::View {
 public:
  // The button test holds A and a trigger at the same time, so the view has to accept more than
  // one finger.
  explicit HostView(gfx::Rect frame) : ui::View(frame) { setMultipleTouchEnabled(true); }
  void touchesBegan(const ui::Touches& t, const ui::Event&) override {
    // The count goes up once per handler call that the pad declines, not once per touch, so a
    // plain tap outside the pad adds two.
    if (!controls->handleTouchDownEvent(t)) ++passedOn;
  }
  void touchesMoved(const ui::Touches& t, const ui::Event&) override {
    if (!controls->handleTouchMovedEvent(t)) ++passedOn;
  }
  void touchesEnded(const ui::Touches& t, const ui::Event&) override {
    if (!controls->handleTouchUpEvent(t)) ++passedOn;
  }
  void touchesCancelled(const ui::Touches& t, const ui::Event&) override {
    if (!controls->handleTouchCancelledEvent(t)) ++passedOn;
  }
  // The view owns the pad while the pad keeps only a weak reference back, so the two form no
  // ownership cycle. The touch handlers use this without a check, so it must be set before the
  // first touch arrives.
  std::unique_ptr<OnScreenControls> controls;
  int passedOn = 0;
};

class OnScreenControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting before and after each test keeps stored settings from leaking between tests.
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    support_ = ControllerSupport::initWithConfig({}, nullptr);
  }
  void TearDown() override {
    support_->cleanup();
    base::KeyValueStore::resetForTesting();
  }

  // A landscape host view `width` x `height` on a phone or a tablet.
  void build(double width, double height, bool pad, int64_t level = O::kLevelComplex) {
    // The idiom and the screen bounds are set before the pad is created, so it finds them in place
    // when it lays itself out.
    app_.device().setUserInterfaceIdiom(pad ? ui::UserInterfaceIdiom::kPad
                                            : ui::UserInterfaceIdiom::kPhone);
    ui::Screen::mainScreen()->setBounds({0, 0, width, height});
    window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, width, height});
    host_ = std::make_shared<HostView>(gfx::Rect{0, 0, width, height});
    host_->setBackgroundColor(gfx::Color::fromWhite(0.2));
    window_->addSubview(host_);
    host_->controls = OnScreenControls::initWithView(host_, support_);
    host_->controls->setLevel(level);
    host_->controls->show();
    driver_ = std::make_unique<ui::testing::EventDriver>(window_);
    driver_->setTimeAdvancer([this](double s) { env_.fastForwardBy(s); });
    // Clearing comes last, so a later -1 from lastButtons() means that the touches under test sent
    // nothing.
    transport_.clearCalls();
  }
  O& controls() { return *host_->controls; }
  // Read from the current frame, so take it after the level is set: a level change can move the
  // layer.
  gfx::Point centre(const std::shared_ptr<ui::Layer>& layer) {
    const gfx::Rect r = layer->frame();
    return {r.midX(), r.midY()};
  }
  // Buttons of the last event sent, or -1 when none was.
  int lastButtons() {
    auto last = transport_.lastCall("vivuv_send_multi_controller_event");
    transport_.clearCalls();
    // The cast keeps the value in 0 to 65535 even with the top bit set, so -1 can only mean that
    // no event was recorded. Because the recording is cleared too, a second call in a row returns
    // -1.
    return last ? int(uint16_t(last->args[2])) : -1;
  }
  // Unlike lastButtons() this leaves the recording alone. With no event it returns an empty
  // vector, which does not match an expected pair of zeros.
  std::vector<int64_t> lastStick() {
    auto last = transport_.lastCall("vivuv_send_multi_controller_event");
    return last ? std::vector<int64_t>{last->args[5], last->args[6]} : std::vector<int64_t>{};
  }

  // Members are destroyed from the bottom up: the driver goes before the views, the views before
  // the controller support, and the installed transport functions before the recorder.
  base::test::TaskEnvironment env_;
  base::test::ScopedTempContainer container_;
  ui::testing::ScopedApplication app_;
  RecordingTransport transport_;
  ScopedTransport scopedTransport_{RecordingTransport::functions()};
  std::shared_ptr<ControllerSupport> support_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<HostView> host_;
  std::unique_ptr<ui::testing::EventDriver> driver_;
};

TEST_F(OnScreenControlsTest, LayoutFollowsTheIdiomAndTheLevel) {
  struct Case {
    const char* what;
    bool pad;
    int64_t level;
    // The layout points are static, so the table can hold their addresses before any pad exists.
    // They are read only after build() has laid out the case.
    float* point;
    float expected;
  } cases[] = {
      {"phone: the area starts 5 % in and is 90 % wide", false, 3, &O::BUTTON_CENTER_X, 860},
      {"phone: direction pad", false, 3, &O::D_PAD_CENTER_X, 140},
      {"phone: left stick", false, 3, &O::LS_CENTER_Y, 375},
      {"phone, simple: Start moves in", false, 2, &O::START_X, 590},
      {"tablet: the area is the lower half", true, 3, &O::BUTTON_CENTER_Y, 250 + 0.6f * 250},
      {"tablet: left stick", true, 3, &O::LS_CENTER_X, 220},
      {"tablet, simple: the pads drop", true, 2, &O::D_PAD_CENTER_Y, 250 + 0.75f * 250},
      {"tablet, gamepad: sticks go out", true, 4, &O::RS_CENTER_X, 850},
      {"tablet, stick buttons", true, 5, &O::L3_X, 150},
      {"phone, stick buttons", false, 5, &O::R3_X, 50 + 0.75f * 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(1000, 500, c.pad, c.level);
    EXPECT_FLOAT_EQ(*c.point, c.expected);
  }
  // The last table row left the stick-button layout in the shared points, so the checks below need
  // a fresh build. The 18 layers are four face buttons, four arrows, two layers for each stick,
  // Start and Select, two bumpers and two triggers.
  build(1000, 500, false, O::kLevelComplex);
  EXPECT_EQ(controls().controlArea(), gfx::Rect(50, 0, 900, 500));
  EXPECT_EQ(controls().shownLayers().size(), 18u) << "all but L3 and R3";
  // A's top edge is 20 points below the buttons' centre.
  EXPECT_DOUBLE_EQ(controls().aButton()->frame().minY(), O::BUTTON_CENTER_Y + 20);
  EXPECT_DOUBLE_EQ(controls().upButton()->frame().maxY(), O::D_PAD_CENTER_Y - 10);
  // The level is stored even though no layout belongs to it, so getLevel() reports 7 while the
  // previous controls stay up.
  controls().setLevel(7);
  EXPECT_EQ(controls().getLevel(), 7);
  EXPECT_EQ(controls().shownLayers().size(), 18u) << "an unknown level changes nothing";
  controls().setLevel(O::kLevelStickButtons);
  EXPECT_EQ(controls().shownLayers().size(), 4u);
  controls().setLevel(O::kLevelOff);
  EXPECT_TRUE(controls().shownLayers().empty());
}

TEST_F(OnScreenControlsTest, ButtonsAndTriggersPressWhileTouched) {
  build(1000, 500, false);
  auto a = driver_->touchDown(centre(controls().aButton()));
  EXPECT_EQ(lastButtons(), 0x1000);
  auto trigger = driver_->touchDown(centre(controls().r2Button()));
  auto sent = transport_.lastCall("vivuv_send_multi_controller_event");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->args[4], 255);
  // The two fingers let go in different ways, one lifted and one cancelled, and neither may leave
  // anything held on the host.
  driver_->touchUp(a);
  driver_->touchCancel(trigger);  // a cancelled touch lets go as lifting it does
  EXPECT_TRUE(HeldInputTracker(transport_).held().empty());
  EXPECT_EQ(host_->passedOn, 0);
}

// One finger slides across the pad without lifting. The up arrow ends 10 points above the centre,
// so the centre itself touches no arrow, while 30 points to the right lands on the right arrow.
TEST_F(OnScreenControlsTest, TheDirectionPadFollowsTheFinger) {
  build(1000, 500, false);
  auto finger = driver_->touchDown(centre(controls().upButton()));
  EXPECT_EQ(lastButtons(), 0x1);
  driver_->touchMove(finger, {O::D_PAD_CENTER_X + 30, O::D_PAD_CENTER_Y});
  EXPECT_EQ(lastButtons(), 0x8);
  driver_->touchMove(finger, {O::D_PAD_CENTER_X, O::D_PAD_CENTER_Y});
  EXPECT_EQ(lastButtons(), 0) << "between the arrows: none";
  driver_->touchUp(finger);
  EXPECT_TRUE(HeldInputTracker(transport_).held().empty());
}

// At this level L3 is a toggle: one whole tap sets it and the next clears it, so the flag outlasts
// the finger. The border shows the set state, and a radius of half the width makes it round.
TEST_F(OnScreenControlsTest, TheStickToggleAndItsBorder) {
  build(1000, 500, false, O::kLevelStickButtons);
  driver_->tap(centre(controls().l3Button()));
  EXPECT_EQ(lastButtons(), 0x40);
  EXPECT_EQ(controls().l3Button()->borderWidth(), 2);
  EXPECT_DOUBLE_EQ(controls().l3Button()->cornerRadius(), controls().l3Button()->frame().width() / 2);
  driver_->tap(centre(controls().l3Button()));
  EXPECT_EQ(lastButtons(), 0);
  EXPECT_EQ(controls().l3Button()->borderWidth(), 0);
}

TEST_F(OnScreenControlsTest, SticksMoveWithADeadZoneAndClickWhenTouchedAgainQuickly) {
  build(1000, 500, false);
  const gfx::Point c(O::LS_CENTER_X, O::LS_CENTER_Y);
  // Offsets in the table are fractions of this half width, the full travel of the stick. Half
  // travel gives 16383, half of the 32766 maximum, and screen y grows downwards, so a negative fy
  // yields a positive axis value.
  const double half = O::STICK_OUTER_SIZE / 2;
  auto finger = driver_->touchDown(c);
  struct Move {
    double fx, fy;
    int64_t x, y;
  } moves[] = {
      {0.05, -0.05, 0, 0},              // 5 % reads as centred
      {1.0, 0, 32766, 0},               // full right
      {0, -3.0, 0, 32766},              // far up: clamped, and up is positive
      {-0.5, 0.5, -16383, -16383},
  };
  for (const Move& m : moves) {
    driver_->touchMove(finger, {c.x + m.fx * half, c.y + m.fy * half});
    EXPECT_THAT(lastStick(), ::testing::ElementsAre(m.x, m.y)) << m.fx << "," << m.fy;
  }
  driver_->touchUp(finger);
  EXPECT_THAT(lastStick(), ::testing::ElementsAre(0, 0));
  EXPECT_EQ(controls().leftStick()->frame().midX(), c.x) << "the knob re-centres";

  // The click window is 0.1 s from the release: 0.05 s falls inside it and the 0.2 s wait below
  // falls outside.
  env_.fastForwardBy(0.05);
  finger = driver_->touchDown(c);
  EXPECT_EQ(lastButtons(), 0x40) << "touched again within 100 ms: L3";
  driver_->touchUp(finger);
  EXPECT_EQ(lastButtons(), 0);
  env_.fastForwardBy(0.2);
  finger = driver_->touchDown(c);
  EXPECT_EQ(lastButtons(), -1) << "later: no click, nothing changed";
  driver_->touchUp(finger);
}

// Letting go of a stick ends a click made by a quick second touch, but must not clear L3 when it
// was set by its toggle at another level.
TEST_F(OnScreenControlsTest, ReleasingAStickKeepsAToggledStickButton) {
  build(1000, 500, false, O::kLevelStickButtons);
  driver_->tap(centre(controls().l3Button()));
  controls().setLevel(O::kLevelComplex);  // the sticks come back, the toggle stays set
  auto finger = driver_->touchDown(centre(controls().leftStick()));
  driver_->touchUp(finger);
  EXPECT_EQ(lastButtons(), 0x40);
}

TEST_F(OnScreenControlsTest, TouchesNearTheControlsAreSwallowedOthersPassOn) {
  build(1000, 500, false, O::kLevelSimple);
  const gfx::Rect a = controls().aButton()->frame();
  // Offsets of 10 and 5 points are both under the 15-point margin, so the touch is taken although
  // it hits no button and sends no event.
  driver_->tap({a.maxX() + 10, a.maxY() + 5});  // beside A, in its group's zone
  EXPECT_EQ(host_->passedOn, 0);
  EXPECT_EQ(lastButtons(), -1);
  driver_->tap({500, 100});  // the middle of the screen
  EXPECT_EQ(host_->passedOn, 2) << "its began and its ended";
}

TEST_F(OnScreenControlsTest, LevelThreeLooksTheSame) {
  build(800, 400, false, O::kLevelComplex);
  auto image = window_->snapshot();
  ASSERT_TRUE(image);
  // The image path is built from this source file's own path, so the source tree has to be present
  // where the test runs.
  ui::test::expectMatchesGoldenFile(
      *image, std::filesystem::path(__FILE__).parent_path() / "testdata" /
                  "onscreen-controls-level3.png");
}

}  // namespace
}  // namespace farview
