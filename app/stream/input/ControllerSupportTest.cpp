/*
 * Drives the controller manager with virtual pads, mice and settings, and checks what reaches a
 * recording transport put in place of the real one. A test attaches pads, calls start() to build a
 * manager, changes inputs, runs the task environment until idle, then reads the result through
 * events(), lastButtons() or held(). Reading with events() also empties the recorder, so a later
 * check sees just what came after it. Settings are stored before start(), and loops that build
 * several managers clean up the old one before starting the next. Time is moved by hand, which
 * lets the Start tap be checked around its exact length.
 */
#include "stream/input/ControllerSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "desktop/ControllerMouseFeed.h"
#include "desktop/InputTranslator.h"
#include "ferrolink/HeldInputTracker.h"
#include "ferrolink/RecordingTransport.h"
#include "hid/Testing.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/event/EventDispatcher.h"
#include "ui/view/Window.h"

namespace farview {

// gtest finds this by argument-dependent lookup, so it stands in farview and not in the unnamed
// namespace below. The int() casts make the triggers print as numbers, since a uint8_t would come
// out as a character, and std::dec is needed because std::hex stays set on the stream.
void PrintTo(const StreamControllerEvent& e, std::ostream* out) {
  *out << "{#" << e.controllerNumber << " mask " << e.gamepadMask << " buttons 0x" << std::hex
       << uint16_t(e.buttonFlags) << std::dec << " LT " << int(e.leftTrigger) << " RT "
       << int(e.rightTrigger) << " L " << e.leftStickX << "," << e.leftStickY << " R "
       << e.rightStickX << "," << e.rightStickY << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ferrolink::testing::HeldInputTracker;
using ferrolink::testing::RecordingTransport;
using hid::testing::PadOptions;
using hid::testing::VirtualPad;
using Rumble = std::pair<uint16_t, uint16_t>;

constexpr const char* kControllerCall = "vivuv_send_multi_controller_event";

// Sticks and triggers keep their defaults, so comparing against this also checks that they stayed
// at rest. Flags are narrowed to the 16 bits the event carries.
StreamControllerEvent buttons(int16_t number, int16_t mask, int32_t flags) {
  StreamControllerEvent e;
  e.controllerNumber = number;
  e.gamepadMask = mask;
  e.buttonFlags = int16_t(flags);
  return e;
}

// Counts the callbacks. The manager holds its delegate weakly, so the fixture's presence_ is what
// keeps this alive during a test.
class Presence : public InputPresenceDelegate {
 public:
  void gamepadPresenceChanged() override { ++gamepads; }
  void mousePresenceChanged() override { ++mice; }
  int gamepads = 0;
  int mice = 0;
};

// Members are built in the order declared and destroyed in reverse: the task environment and the
// recording transport exist before the pads, and outlast them and the manager.
class ControllerSupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pads_.ok()) << SDL_GetError();
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    // The service id has to be there before storeSettings(): without one there are no settings to
    // read, as the last row of TheSessionMask shows.
    ASSERT_TRUE(base::KeyValueStore::defaultStore()->setString("svc", DLCCurrentConnectServiceId));
    // On-screen controls off, so that masks come from pads alone unless a test stores something
    // else.
    storeSettings(0, false);
  }
  // Runs while the recording transport is still installed, so whatever cleanup() sends lands
  // there. support_ is null in a test that never called start(), and a test may already have
  // cleaned up, so cleanup() can run twice on one manager.
  void TearDown() override {
    if (support_) support_->cleanup();
    support_.reset();
    base::KeyValueStore::resetForTesting();
  }

  // A failed ASSERT here leaves this helper, not the test that called it; the test is marked
  // failed but goes on. Call it before start() when the manager is to see the values.
  void storeSettings(std::optional<int64_t> onscreenControls, bool absoluteTouchMode) {
    auto settings = Settings::getStoredSettings();
    settings->setOnscreenControls(onscreenControls);
    settings->setAbsoluteTouchMode(absoluteTouchMode);
    ASSERT_TRUE(settings->storeSettings());
  }

  // The new manager is built before the assignment drops the previous one. Call cleanup() on the
  // old one first, or both watch the same pads for a while.
  void start(bool multiController) {
    StreamConfiguration config;
    config.multiController = multiController;
    support_ = ControllerSupport::initWithConfig(config, presence_);
  }

  // Runs the loop so that a manager already started has handled the connection on return. Before
  // start() the pad just waits to be found. The caller must keep the pointer for as long as the
  // pad should stay plugged in.
  std::unique_ptr<VirtualPad> attach(PadOptions options = {}) {
    auto pad = VirtualPad::attach(std::move(options));
    env_.runUntilIdle();
    return pad;
  }

  // The controller events sent since the last call.
  std::vector<StreamControllerEvent> events() {
    // The recorder keeps arguments as wide integers in call order: slot number, mask, buttons,
    // left and right trigger, then x and y of the left and right stick. The casts bring them back
    // to the event's own widths.
    std::vector<StreamControllerEvent> out;
    for (const auto& call : transport_.calls(kControllerCall)) {
      const auto& a = call.args;
      out.push_back({int16_t(a[0]), int16_t(a[1]), int16_t(a[2]), uint8_t(a[3]), uint8_t(a[4]),
                     int16_t(a[5]), int16_t(a[6]), int16_t(a[7]), int16_t(a[8])});
    }
    // Clears calls of every kind, mouse calls included, so read those before calling events().
    transport_.clearCalls();
    return out;
  }
  // Returns -1 when nothing was sent, which no real value can equal because the flags are widened
  // as unsigned 16 bits. A result of 0 therefore means that an event did go out with no button
  // down. Earlier events of the batch are dropped unread.
  int32_t lastButtons() {
    auto sent = events();
    return sent.empty() ? -1 : uint16_t(sent.back().buttonFlags);
  }
  // Builds a new tracker on each call, so the answer reflects what the recorder has at that
  // moment. Check it before clearing the calls.
  ferrolink::testing::HeldInput held() const { return HeldInputTracker(transport_).held(); }

  base::test::TaskEnvironment env_;
  base::test::ScopedTempContainer container_;
  RecordingTransport transport_;
  ScopedTransport scopedTransport_{RecordingTransport::functions()};
  hid::testing::ScopedControllers pads_;
  std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
  std::shared_ptr<ControllerSupport> support_;
};

// ---------------------------------------------------------------------------------------------
// Slots, lights and what each event carries

TEST_F(ControllerSupportTest, PadsTakeSlotsLightTheirPlayerAndCarryTheSlotAndMask) {
  // The slots and lights are the same in both modes; what differs is the number and mask sent.
  // With two pads the multi-controller mask is 0b01 | 0b10 = 3, while in the other mode both pads
  // report as number 0 with mask 1.
  for (bool multi : {true, false}) {
    SCOPED_TRACE(multi ? "multi-controller" : "one controller");
    auto first = attach();
    auto second = attach();
    start(multi);
    EXPECT_EQ(first->playerIndex(), 0) << "player 1";
    EXPECT_EQ(second->playerIndex(), 1) << "player 2";
    EXPECT_EQ(support_->controllerNumbers(), 0b11);
    EXPECT_EQ(support_->getConnectedGamepadCount(), 2u);

    // The second pad is pressed first, so the expected order shows that events follow the presses
    // and not the slots.
    second->setButton(SDL_CONTROLLER_BUTTON_A, true);
    first->setButton(SDL_CONTROLLER_BUTTON_B, true);
    env_.runUntilIdle();
    if (multi) {
      EXPECT_THAT(events(), ElementsAre(buttons(1, 3, kGamepadButtonA),
                                        buttons(0, 3, kGamepadButtonB)));
    } else {
      EXPECT_THAT(events(), ElementsAre(buttons(0, 1, kGamepadButtonA),
                                        buttons(0, 1, kGamepadButtonB)));
    }
    // Cleaned up before the pads go, so this manager does not react to their removal. The last
    // events() then throws away what cleanup() sent, leaving the next pass an empty recorder.
    support_->cleanup();
    first.reset();
    second.reset();
    env_.runUntilIdle();
    events();
  }
}

// While a pad sits in slot 0 its own bit hides the on-screen one, so mask 3 proves little at
// first. After that pad is unplugged slot 1 alone would give 0b10, and the 3 that is still sent
// must get bit 0 from the on-screen controls.
TEST_F(ControllerSupportTest, OnScreenControlsAddBitZeroToEveryMask) {
  storeSettings(3, false);
  auto pad = attach();
  auto second = attach();
  start(true);
  second->setButton(SDL_CONTROLLER_BUTTON_X, true);
  env_.runUntilIdle();
  EXPECT_THAT(events(), ElementsAre(buttons(1, 3, kGamepadButtonX)));
  pad->detach();
  env_.runUntilIdle();
  // Drops the events caused by the unplugging; the release of X below is what counts.
  events();
  second->setButton(SDL_CONTROLLER_BUTTON_X, false);
  env_.runUntilIdle();
  EXPECT_THAT(events(), ElementsAre(buttons(1, 3, 0))) << "slot 0 is free, the on-screen pad's";
}

TEST_F(ControllerSupportTest, ANewPadTakesTheLowestFreeSlotAndAPadHoldsOneSlotOnly) {
  auto a = attach();
  auto b = attach();
  auto c = attach();
  start(true);
  // Slots 1 and 2 stay with their pads, giving 0b110: pads are not moved down to fill the gap. The
  // next pad then takes slot 0.
  a->detach();
  env_.runUntilIdle();
  EXPECT_EQ(support_->controllerNumbers(), 0b110);
  auto d = attach();
  EXPECT_EQ(d->playerIndex(), 0);
  EXPECT_EQ(support_->controllerNumbers(), 0b111);
  EXPECT_EQ(support_->getConnectedGamepadMask({.multiController = true}), 0b111);

  // A second announcement of a pad that holds a slot changes nothing.
  base::NotificationCenter::defaultCenter().post(hid::kControllerDidConnectNotification,
                                                 d->controller());
  // Had the repeated notification taken another slot, this would read 0b1111.
  EXPECT_EQ(support_->controllerNumbers(), 0b111);
  EXPECT_EQ(support_->getConnectedGamepadCount(), 3u);
  EXPECT_EQ(d->controller()->playerIndex(), 0);
}

TEST_F(ControllerSupportTest, AFifthPadGetsNoSlotAndNothingItDoesIsSent) {
  std::vector<std::unique_ptr<VirtualPad>> pads;
  for (int i = 0; i < 4; ++i) pads.push_back(attach());
  start(true);
  auto fifth = attach();
  EXPECT_EQ(support_->controllerNumbers(), 0b1111);
  EXPECT_EQ(fifth->controller()->playerIndex(), hid::Controller::kPlayerIndexUnset);
  // Drops anything sent up to here, so the final check covers just the fifth pad's input and its
  // removal.
  events();
  fifth->setButton(SDL_CONTROLLER_BUTTON_A, true);
  fifth->setAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  env_.runUntilIdle();
  fifth->detach();
  env_.runUntilIdle();
  EXPECT_THAT(events(), IsEmpty());
  // One call for connecting and one for leaving. The four pads found by start() did not count,
  // since they were there already.
  EXPECT_EQ(presence_->gamepads, 2) << "it came and went all the same";
  // The fifth pad is gone by now, so this shows the freed slot going to a newcomer, not to a pad
  // that was waiting.
  pads[3]->detach();
  env_.runUntilIdle();
  auto sixth = attach();
  EXPECT_EQ(sixth->playerIndex(), 3) << "a slot freed later goes to the next pad to connect";
}

// ---------------------------------------------------------------------------------------------
// Values and combinations

TEST_F(ControllerSupportTest, SticksAndTriggersAtTheirExtremes) {
  auto pad = attach();
  start(false);
  pad->setAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up, as SDL counts it
  pad->setAxis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  pad->setAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  env_.runUntilIdle();
  // Full deflection is sent as 32766 in both directions, although SDL's range runs from -32768 to
  // 32767. Y changes sign, because SDL counts up as negative and the event counts it as positive;
  // X keeps its sign. A full trigger becomes 255.
  StreamControllerEvent expected = buttons(0, 1, 0);
  expected.leftStickY = 32766;
  expected.rightStickX = -32766;
  expected.rightTrigger = 255;
  EXPECT_THAT(events(), ElementsAre(expected)) << "one event for the turn's axis changes";
  pad->setAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad->setAxis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  env_.runUntilIdle();
  auto sent = events();
  // Stops the test here if the count is wrong, as sent[0] would not exist. Just the left stick is
  // compared afterwards, because the record is sent whole and still carries the right stick and
  // trigger from before.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].leftStickX, -32766);
  EXPECT_EQ(sent[0].leftStickY, -32766);
}

TEST_F(ControllerSupportTest, APadWithoutOptionsTapsStartForATenthOfASecond) {
  auto pad = attach({.back = false, .guide = false});
  start(false);
  pad->setButton(SDL_CONTROLLER_BUTTON_START, true);
  env_.runUntilIdle();
  EXPECT_EQ(lastButtons(), kGamepadButtonStart);
  // The main thread goes on meanwhile: the tap waits on a background queue.
  bool mainRan = false;
  base::RunLoop::main().post([&] { mainRan = true; });
  env_.runUntilIdle();
  EXPECT_TRUE(mainRan);
  EXPECT_THAT(events(), IsEmpty());
  // 0.099 and then 0.002 seconds step across the 0.1 of kStartTapDuration: still held just before
  // it, let go just after.
  env_.fastForwardBy(0.099);
  EXPECT_THAT(events(), IsEmpty());
  env_.fastForwardBy(0.002);
  EXPECT_EQ(lastButtons(), 0);
  // Waiting by sleeping on the main thread would release Start on time as well, but would stall
  // the stream's screen meanwhile.
  EXPECT_THAT(env_.mainThreadSleeps(), IsEmpty());
  pad->setButton(SDL_CONTROLLER_BUTTON_START, false);
  env_.runUntilIdle();
  EXPECT_THAT(events(), IsEmpty()) << "the release of the menu button is not read";
}

TEST_F(ControllerSupportTest, CleanupCancelsAStartTapInFlight) {
  auto pad = attach({.back = false, .guide = false});
  start(false);
  pad->setButton(SDL_CONTROLLER_BUTTON_START, true);
  env_.runUntilIdle();
  EXPECT_EQ(lastButtons(), kGamepadButtonStart);
  support_->cleanup();
  EXPECT_EQ(lastButtons(), 0) << "cleanup lets go of Start";
  // Well past the tap's 0.1 seconds, so its delayed release has had its turn and found its
  // generation out of date.
  env_.fastForwardBy(1);
  EXPECT_THAT(events(), IsEmpty()) << "the tap sends nothing after the stream stopped";
}

TEST_F(ControllerSupportTest, StartCombinationsMakeBackAndHome) {
  struct Step {
    SDL_GameControllerButton button;
    bool down;
    // The value -2 cannot be mistaken for the -1 that lastButtons() gives when nothing was sent.
    int32_t sent;  // buttons of the event it sends; -2: after the Start tap, see below
  };
  // The flags read as Start 0x10, Back 0x20, LB 0x100, RB 0x200, Home 0x400 and A 0x1000. In the
  // first case LB gives 0x100, then Start turns it into 0x120: Back is added and Start itself is
  // left out. In the third, Start and Back give 0x410, and letting go of Back takes Home away but
  // leaves Start, so with A down 0x1410 becomes 0x1010.
  struct Case {
    const char* what;
    PadOptions pad;
    std::vector<Step> steps;
  } cases[] = {
      {"no Back: Start with LB gives Back, and LB stays held",
       {.back = false, .guide = false},
       {{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true, 0x100},
        {SDL_CONTROLLER_BUTTON_START, true, 0x120},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false, -2}}},
      {"no Back or Home: Start with RB gives Home",
       {.back = false, .guide = false},
       {{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true, 0x200},
        {SDL_CONTROLLER_BUTTON_START, true, 0x600}}},
      {"Back without Home: menu then options gives Start and Home, no Back",
       {.guide = false},
       {{SDL_CONTROLLER_BUTTON_START, true, 0x10},
        {SDL_CONTROLLER_BUTTON_BACK, true, 0x410},
        {SDL_CONTROLLER_BUTTON_A, true, 0x1410},
        {SDL_CONTROLLER_BUTTON_BACK, false, 0x1010}}},
      {"Back without Home: options then menu gives Back and Home, no Start",
       {.guide = false},
       {{SDL_CONTROLLER_BUTTON_BACK, true, 0x20},
        {SDL_CONTROLLER_BUTTON_START, true, 0x420},
        {SDL_CONTROLLER_BUTTON_START, false, 0x20}}},
      {"a pad with both sends them as they are",
       {},
       {{SDL_CONTROLLER_BUTTON_START, true, 0x10},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true, 0x110},
        {SDL_CONTROLLER_BUTTON_GUIDE, true, 0x510}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pad = attach(c.pad);
    start(false);
    for (const Step& step : c.steps) {
      pad->setButton(step.button, step.down);
      env_.runUntilIdle();
      if (step.sent == -2) {
        // LB let go during the tap ends Back (the combination took Start); the tap's end sends
        // the release once more.
        EXPECT_EQ(lastButtons(), 0);
        // The 0 that follows shows that the end of the tap really sent an event, since silence
        // would give -1.
        env_.fastForwardBy(0.1);
        EXPECT_EQ(lastButtons(), 0);
      } else {
        EXPECT_EQ(lastButtons(), step.sent) << std::hex << "step 0x" << step.sent;
      }
    }
    support_->cleanup();
    pad.reset();
    // A case may end with its Start tap still pending; this lets it run out before the next case
    // starts.
    env_.fastForwardBy(1);
    events();
  }
}

// ---------------------------------------------------------------------------------------------
// Mice, the no-pad rule and the session mask

TEST_F(ControllerSupportTest, ControllerMouseMotionCarriesFractionsAndButtonsAreNumbered) {
  start(false);
  auto mouse = hid::Mouse::connect();
  EXPECT_EQ(presence_->mice, 1);
  // With no pad present, connecting the mouse sends a neutral controller event; it is cleared so
  // that the loop sees motion alone.
  transport_.clearCalls();
  std::vector<std::vector<int64_t>> moves;
  // Each move is 1 / 2.5 = 0.4. The sum goes 0.4, 0.8, 1.2, where 1 is sent and 0.2 kept, then 0.6
  // and 1.0, where 1 is sent again. Without the carried remainder none of these moves would ever
  // reach the host.
  for (int i = 0; i < 5; ++i) {
    mouse->moveBy(1.0f, 0.0f);
    moves.push_back(transport_.count("vivuv_send_relative_mouse_pos")
                        ? transport_.lastCall("vivuv_send_relative_mouse_pos")->args
                        : std::vector<int64_t>{});
    transport_.clearCalls();
  }
  EXPECT_THAT(moves, ElementsAre(IsEmpty(), IsEmpty(), ElementsAre(1, 0), IsEmpty(),
                                 ElementsAre(1, 0)));
  // 5 / 2.5 = 2, with the sign turned for the host's downward axis.
  mouse->moveBy(0, 5);
  EXPECT_THAT(transport_.lastCall("vivuv_send_relative_mouse_pos")->args, ElementsAre(0, -2))
      << "up on the mouse is up on the host, which counts down";

  transport_.clearCalls();
  for (int b = 1; b <= 5; ++b) mouse->setButton(b, true);
  mouse->setButton(6, true);  // a third side button is not bound
  std::vector<int64_t> pressed;
  for (auto& call : transport_.calls("vivuv_send_mouse_button")) {
    EXPECT_EQ(call.args[0], kStreamMouseButtonPress);
    pressed.push_back(call.args[1]);
  }
  EXPECT_THAT(pressed, ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(ControllerSupportTest, WithoutPadsAnyDeviceChangeSendsOneNeutralEvent) {
  // Starts with a keyboard present and no pad. The neutral event goes out on a device change if no
  // pad is connected and a keyboard or mouse remains afterwards, so each step below alters one
  // part of that condition.
  start(false);
  EXPECT_THAT(events(), IsEmpty());
  auto mouse = hid::Mouse::connect();
  EXPECT_THAT(events(), ElementsAre(StreamControllerEvent{}));
  mouse->disconnect();
  EXPECT_THAT(events(), ElementsAre(StreamControllerEvent{}) ) << "the keyboard is still there";
  hid::Keyboard::setPresent(false);
  EXPECT_THAT(events(), IsEmpty()) << "no keyboard, no mouse";
  auto pad = attach();
  EXPECT_THAT(events(), IsEmpty()) << "a pad is there";
  hid::Keyboard::setPresent(true);
  EXPECT_THAT(events(), IsEmpty());
}

// The mask is computed by a static method, so no manager is started. Three pads give 0b111 in
// multi-controller mode and a fixed 1 otherwise. On-screen setting 0 is off, 1 is automatic and
// depends on the keyboard, and 3 adds bit 0 unless absolute touch mode is on.
TEST_F(ControllerSupportTest, TheSessionMask) {
  struct Case {
    const char* what;
    bool multi;
    int pads;
    std::optional<int64_t> onscreen;
    bool keyboard;
    bool absolute;
    int32_t mask;
  } cases[] = {
      {"one controller", false, 3, 0, true, false, 1},
      {"a bit per pad", true, 3, 0, true, false, 0b111},
      {"no pad", true, 0, 0, true, false, 0},
      {"on-screen controls add bit 0", true, 0, 3, true, false, 1},
      {"automatic on-screen controls with a keyboard add nothing", true, 0, 1, true, false, 0},
      {"automatic on-screen controls without a keyboard", true, 0, 1, false, false, 1},
      {"nor in absolute touch mode", true, 0, 3, true, true, 0},
      {"no settings (no service) counts as off", true, 0, std::nullopt, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.onscreen) {
      // Set again for each row, because a row without settings replaces the id.
      ASSERT_TRUE(base::KeyValueStore::defaultStore()->setString("svc", DLCCurrentConnectServiceId));
      storeSettings(c.onscreen, c.absolute);
    } else {
      // Settings saved by earlier rows are still in the store under the other id; changing the id
      // is what makes them not be found.
      ASSERT_TRUE(base::KeyValueStore::defaultStore()->setString(" ", DLCCurrentConnectServiceId));
    }
    hid::Keyboard::setPresent(c.keyboard);
    std::vector<std::unique_ptr<VirtualPad>> pads;
    for (int i = 0; i < c.pads; ++i) pads.push_back(attach());
    EXPECT_EQ(ControllerSupport::getConnectedGamepadMask({.multiController = c.multi}), c.mask);
    // Pads left over would be counted in the next row's mask.
    pads.clear();
    env_.runUntilIdle();
  }
}

// ---------------------------------------------------------------------------------------------
// Rumble

TEST_F(ControllerSupportTest, RumbleGoesToTheNamedSlotsMotorsInOneCall) {
  auto first = attach();
  auto second = attach();
  // Takes slot 2, so that a slot with a pad but no motors is covered apart from slot 3, which is
  // empty.
  auto silent = attach({.rumble = false});
  start(true);
  // Leaves just the calls made below to be compared. The two amplitudes differ, so motors passed
  // in the wrong order would show, and the pair of zeros must reach the pad as a call of its own,
  // since that is what stops it.
  first->clearRumbles();
  second->clearRumbles();
  struct Case {
    const char* what;
    uint16_t controller, low, high;
  } cases[] = {
      {"slot 1", 1, 0x1234, 0xfedc},
      {"slot 1 stops", 1, 0, 0},
      {"a free slot", 3, 100, 100},
      {"a slot whose pad has no motors", 2, 100, 100},
      {"any number at all", 0xffff, 0xffff, 0xffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support_->rumble(c.controller, c.low, c.high);
  }
  EXPECT_THAT(second->rumbles(), ElementsAre(Rumble{0x1234, 0xfedc}, Rumble{0, 0}));
  EXPECT_THAT(first->rumbles(), IsEmpty());
}

TEST_F(ControllerSupportTest, RumbleForSlotZeroWithoutAPadGoesToTheOnScreenRecord) {
  storeSettings(3, false);
  start(false);
  // The slot-0 record exists here without a pad behind it. The pad attached next takes over that
  // same record, as the pointer comparison at the end shows, and from then on rumble reaches its
  // motors.
  support_->rumble(0, 500, 500);  // its motors are those of no pad: nothing happens
  auto pad = attach();
  support_->rumble(0, 700, 800);
  EXPECT_THAT(pad->rumbles(), ElementsAre(Rumble{700, 800}));
  EXPECT_EQ(support_->controllerForSlot(0), support_->getOscController());
}

TEST_F(ControllerSupportTest, RumbleFromAnotherThreadWhilePadsComeAndGo) {
  start(true);
  // The screen of a stream hands its manager to the transport's callbacks; a new stream, a new one.
  std::mutex currentMutex;
  // Written by the main thread and read by the transport thread, both under currentMutex. support_
  // itself is used by the main thread alone.
  std::shared_ptr<ControllerSupport> current = support_;
  std::atomic<bool> done{false};
  std::thread transportThread([&] {
    uint16_t level = 1;
    while (!done.load()) {
      // Copied under the mutex but used outside it: the copy keeps a replaced manager alive until
      // these calls return, and the main thread is not held up by them.
      std::shared_ptr<ControllerSupport> support;
      {
        std::lock_guard guard(currentMutex);
        support = current;
      }
      for (uint16_t slot = 0; slot < 4; ++slot) support->rumble(slot, level, uint16_t(~level));
      ++level;
    }
    // SDL keeps per-thread state for threads it did not start.
    SDL_TLSCleanup();
  });
  for (int round = 0; round < 30; ++round) {
    // b stays connected until the end of the round, so a manager started in this round finds one
    // pad already there.
    auto a = attach();
    auto b = attach();
    a->detach();
    env_.runUntilIdle();
    // Happens in rounds 0, 3, 6 and so on up to 27. Until current is replaced the other thread may
    // still call rumble() on the manager just cleaned up, which is part of what is exercised.
    if (round % 3 == 0) {
      support_->cleanup();
      start(true);
      std::lock_guard guard(currentMutex);
      current = support_;
    }
  }
  done = true;
  transportThread.join();
  env_.runUntilIdle();
  EXPECT_TRUE(held().empty()) << held().describe();
}

// ---------------------------------------------------------------------------------------------
// Nothing left held on the host

TEST_F(ControllerSupportTest, APadUnpluggedMidPressLeavesNothingHeld) {
  for (bool multi : {true, false}) {
    SCOPED_TRACE(multi ? "multi-controller" : "one controller");
    // Keeps a pad connected throughout, so the neutral event of the no-pad rule cannot do the
    // releasing. The pad that is unplugged holds slot 1, and in multi-controller mode its release
    // has to name that slot.
    auto stay = attach();
    auto pad = attach();
    start(multi);
    pad->setButton(SDL_CONTROLLER_BUTTON_A, true);
    pad->setAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad->setAxis(SDL_CONTROLLER_AXIS_RIGHTX, 20000);
    env_.runUntilIdle();
    // Without this the check after the unplugging would also pass if the presses had never been
    // sent.
    ASSERT_FALSE(held().empty());
    pad->detach();
    env_.runUntilIdle();
    EXPECT_TRUE(held().empty()) << held().describe();
    support_->cleanup();
    stay.reset();
    env_.runUntilIdle();
    transport_.clearCalls();
  }
}

TEST_F(ControllerSupportTest, LosingFocusOrLeavingTheStreamMidPressLeavesNothingHeld) {
  for (bool cleanup : {false, true}) {
    SCOPED_TRACE(cleanup ? "cleanup" : "focus lost");
    auto pad = attach({.back = false, .guide = false});
    start(false);
    pad->setButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pad->setButton(SDL_CONTROLLER_BUTTON_START, true);  // Back from the combination
    pad->setAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    env_.runUntilIdle();
    ASSERT_FALSE(held().empty());
    if (cleanup) {
      support_->cleanup();
    } else {
      // The loop is not run before the next check, so the releases have to be sent within this
      // call, just as with cleanup().
      hid::GameControllers::shared().setApplicationActive(false);
    }
    EXPECT_TRUE(held().empty()) << held().describe();
    env_.fastForwardBy(1);  // the Start tap ends
    EXPECT_TRUE(held().empty()) << held().describe();
    // The controllers object is shared by the whole process; left inactive, it would affect the
    // next round.
    hid::GameControllers::shared().setApplicationActive(true);
    support_->cleanup();
    pad.reset();
    env_.runUntilIdle();
    transport_.clearCalls();
  }
}

TEST_F(ControllerSupportTest, TheOnScreenRecordIsLetGoWhenTheStreamIsLeft) {
  start(false);
  auto osc = support_->getOscController();
  support_->setButtonFlag(*osc, kGamepadButtonY);
  support_->updateRightTrigger(*osc, 200);
  // The two updates before this change the record and send nothing; this call puts them on the
  // host as one event.
  support_->updateFinished(*osc);
  ASSERT_FALSE(held().empty());
  support_->cleanup();
  EXPECT_TRUE(held().empty()) << held().describe();
}

TEST_F(ControllerSupportTest, AControllerMouseLeftWithAButtonDownIsLetGo) {
  // Through the desktop's pointer lock, as the program feeds it.
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 400, 300});
  auto dispatcher = std::make_shared<ui::EventDispatcher>(window);
  desktop::InputTranslator translator(dispatcher);
  auto press = [&](uint8_t which, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    translator.handleEvent(e);
  };
  // One Shift key-down whose modifiers already include Ctrl and Alt completes the chord, so no
  // separate events are needed for those keys.
  auto chord = [&] {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    e.key.keysym.sym = SDLK_LSHIFT;
    e.key.keysym.mod = KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT;
    e.key.state = SDL_PRESSED;
    translator.handleEvent(e);
  };
  auto unfocus = [&] {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    translator.handleEvent(e);
  };
  struct Case {
    const char* what;
    std::function<void(hid::Mouse&)> leave;
  } cases[] = {
      {"the mouse is removed", [](hid::Mouse& mouse) { mouse.disconnect(); }},
      {"the chord releases the pointer", [&](hid::Mouse&) { chord(); }},
      {"the window loses focus", [&](hid::Mouse&) { unfocus(); }},
      {"the stream is left", [&](hid::Mouse&) { support_->cleanup(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Connected before start(), so the manager finds this mouse among those already present.
    auto feed = std::make_shared<desktop::ControllerMouseFeed>(hid::Mouse::connect());
    start(false);
    translator.setRelativePointerListener(feed);
    translator.setPointerLockWanted(true);
    press(SDL_BUTTON_LEFT, true);
    press(SDL_BUTTON_X1, true);
    // SDL numbers the left button 1 and X1 4, and the host receives the same numbers.
    ASSERT_EQ(held().mouseButtons, (std::set<int>{1, 4}));
    c.leave(*feed->mouse());
    EXPECT_TRUE(held().empty()) << held().describe();
    // The physical buttons come up after the manager has let go of them, as they would for a user
    // still pressing.
    press(SDL_BUTTON_LEFT, false);
    press(SDL_BUTTON_X1, false);
    EXPECT_TRUE(held().empty()) << held().describe() << " (and no second release)";
    // Two presses and two releases make 4; a release sent twice would bring it to 5.
    EXPECT_LE(transport_.count("vivuv_send_mouse_button"), 4u);
    support_->cleanup();
    feed->mouse()->disconnect();
    // The translator and dispatcher serve all four cases, so the lock and any input still in
    // progress are undone before the next one.
    translator.setPointerLockWanted(false);
    dispatcher->cancelAllInput();
    transport_.clearCalls();
  }
}

}  // namespace
}  // namespace farview
