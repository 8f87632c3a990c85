/*
 * Exercises pads from SDL's event queue to the handlers, using virtual pads in place of hardware.
 * The first fixture runs on a task environment and checks what pads report: order, profile, value
 * ranges, merging, pause and inactivity. The second runs a real loop with a FIFO as the device
 * node and checks when the loop wakes and how long prepare() lets it sleep. Both work on the
 * process-wide GameControllers, so what a test opens has to be gone before the next one starts.
 */
#include "hid/GameControllers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"
#include "hid/Testing.h"

namespace hid {
namespace {

using ::testing::ElementsAre;
using testing::PadOptions;
using testing::VirtualPad;

// Logs connections as "+name" and disconnections as "-name" in one list, so a test can check both
// their order and their number.
class GameControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controllers_.ok()) << SDL_GetError();
    for (const char* name : {kControllerDidConnectNotification,
                             kControllerDidDisconnectNotification}) {
      observers_.push_back(base::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const base::Notification& n) {
            auto pad = std::static_pointer_cast<Controller>(n.object);
            notices_.push_back(std::string(n.name == kControllerDidConnectNotification ? "+" : "-") +
                               pad->name());
          }));
    }
  }

  // Records the pad's state at each value change.
  void record(Controller& pad) {
    // Stores what state() returns inside the handler, so an inactive application is recorded as a
    // neutral pad.
    pad.setValueChangedHandler([this](Controller& p) { states_.push_back(p.state()); });
  }

  base::test::TaskEnvironment env_;
  testing::ScopedControllers controllers_;
  std::vector<base::ObserverToken> observers_;
  std::vector<std::string> notices_;
  std::vector<GamepadState> states_;
};

TEST_F(GameControllersTest, PadsComeInSdlOrderAreAnnouncedOnceAndGoAgain) {
  auto first = VirtualPad::attach({.name = "first"});
  auto second = VirtualPad::attach({.name = "second"});
  ASSERT_TRUE(first && second) << SDL_GetError();
  env_.runUntilIdle();
  ASSERT_EQ(Controller::controllers().size(), 2u);
  EXPECT_EQ(Controller::controllers()[0]->name(), "first");
  EXPECT_EQ(Controller::controllers()[1]->name(), "second");

  // SDL may report a pad twice; it is opened and announced once.
  SDL_Event again{};
  // Built by hand to imitate SDL's duplicate report; an added event carries a device index, not an
  // instance id.
  again.type = SDL_CONTROLLERDEVICEADDED;
  again.cdevice.which = first->deviceIndex();
  GameControllers::shared().handleEvent(again);
  EXPECT_EQ(Controller::controllers().size(), 2u);

  // Held here so that the pad can still be asked about its connection after it has left the list.
  auto pad = first->controller();
  first->detach();
  env_.runUntilIdle();
  EXPECT_FALSE(pad->isConnected());
  EXPECT_EQ(Controller::controllers().size(), 1u);
  // One "+first" despite the repeated event, and no "-second" because that pad is still attached.
  EXPECT_THAT(notices_, ElementsAre("+first", "+second", "-first"));
}

// Each case attaches a pad lacking certain parts and compares what the Controller reports. The
// last one shows that the button flags follow the profile: without sticks and triggers the pad is
// standard and reports no options or home button, yet it still rumbles, because haptics do not
// depend on the profile.
TEST_F(GameControllersTest, ProfileAndButtonsFollowWhatThePadHas) {
  struct Case {
    const char* what;
    PadOptions options;
    GamepadProfile profile;
    bool options_, home, stickButtons, rumble;
  } cases[] = {
      {"a full pad", {}, GamepadProfile::kExtended, true, true, true, true},
      {"no back or guide", {.back = false, .guide = false}, GamepadProfile::kExtended, false,
       false, true, true},
      {"no stick buttons, no motors", {.stickButtons = false, .rumble = false},
       GamepadProfile::kExtended, true, true, false, false},
      {"no sticks or triggers", {.sticksAndTriggers = false}, GamepadProfile::kStandard, false,
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto virtualPad = VirtualPad::attach(c.options);
    env_.runUntilIdle();
    auto pad = virtualPad->controller();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->profile(), c.profile);
    EXPECT_EQ(pad->hasButtonOptions(), c.options_);
    EXPECT_EQ(pad->hasButtonHome(), c.home);
    EXPECT_EQ(pad->hasLeftThumbstickButton(), c.stickButtons);
    EXPECT_EQ(pad->hasRightThumbstickButton(), c.stickButtons);
    EXPECT_EQ(pad->haptics() != nullptr, c.rumble);
    pad->setPlayerIndex(2);
    EXPECT_EQ(virtualPad->playerIndex(), 2) << "the player light is the pad's";
    // Detached within the loop, so that each case starts without the previous pad.
    virtualPad->detach();
    env_.runUntilIdle();
  }
}

// Feeds raw SDL values in and reads the converted field back through state(). The extremes check
// clamping and the flipped vertical axes: -32768 on LEFTY is clamped to -1 and then flipped to 1.
// Raw 1000 is about 0.031 of the travel, under the 0.04 dead zone, so it reads 0. A negative
// trigger value reads 0 as well.
TEST_F(GameControllersTest, SticksReadUpAndRightPositiveWithASmallDeadZoneTriggersZeroToOne) {
  auto virtualPad = VirtualPad::attach();
  env_.runUntilIdle();
  auto pad = virtualPad->controller();
  record(*pad);
  struct Case {
    SDL_GameControllerAxis axis;
    int16_t raw;
    // A pointer to member lets one loop check a different field in each case.
    float GamepadState::*field;
    float expected;
  } cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTY, -32768, &GamepadState::leftY, 1.0f},  // SDL: up is negative
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, &GamepadState::leftY, -1.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, &GamepadState::leftX, -1.0f},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, &GamepadState::rightX, 1.0f},
      {SDL_CONTROLLER_AXIS_RIGHTY, 1000, &GamepadState::rightY, 0.0f},  // noise at rest
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, &GamepadState::leftTrigger, 1.0f},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768, &GamepadState::rightTrigger, 0.0f},
  };
  for (const Case& c : cases) {
    virtualPad->setAxis(c.axis, c.raw);
    env_.runUntilIdle();
    EXPECT_FLOAT_EQ(pad->state().*c.field, c.expected) << c.axis << " " << c.raw;
  }
  // Half-way past the dead zone reads a little less than half: the travel is stretched.
  virtualPad->setAxis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
  env_.runUntilIdle();
  // The expected value is about 0.479. The bounds rule out both a plain 0.5 without a dead zone
  // and the 0.46 left if the rest were not stretched.
  EXPECT_GT(pad->state().leftX, 0.47f);
  EXPECT_LT(pad->state().leftX, 0.5f);
}

// Two pumps give five notices. In the first, both left stick moves wait until Back flushes them as
// one, then Back and Start follow separately; in the second, the right stick's moves merge ahead
// of A. After that nothing is pending, so the end of each turn adds no notice.
TEST_F(GameControllersTest, OneChangePerButtonInOrderAndStickMovesOfATurnMerge) {
  auto virtualPad = VirtualPad::attach();
  env_.runUntilIdle();
  auto pad = virtualPad->controller();
  record(*pad);
  // SDL reports one update's changes axes first, then buttons by number (Back before Start).
  virtualPad->setAxisQuietly(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  virtualPad->setAxisQuietly(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  // Start is set before Back here, yet Back is expected first below, which shows that SDL's order
  // counts and not the order of these calls.
  virtualPad->setButtonQuietly(SDL_CONTROLLER_BUTTON_START, true);
  virtualPad->setButtonQuietly(SDL_CONTROLLER_BUTTON_BACK, true);
  testing::pump();
  // A new turn, so these moves cannot merge with the earlier ones.
  virtualPad->setAxisQuietly(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  virtualPad->setButtonQuietly(SDL_CONTROLLER_BUTTON_A, true);
  virtualPad->setAxisQuietly(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  testing::pump();
  ASSERT_EQ(states_.size(), 5u);
  EXPECT_EQ(states_[0].leftX, 1.0f);
  EXPECT_EQ(states_[0].leftY, 1.0f) << "both stick moves in one change";
  EXPECT_FALSE(states_[0].options || states_[0].menu) << "the sticks moved before the buttons";
  EXPECT_TRUE(states_[1].options);
  EXPECT_FALSE(states_[1].menu) << "each button is a change of its own";
  EXPECT_TRUE(states_[2].menu);
  EXPECT_EQ(states_[3].rightX, 1.0f);
  // Raw 32767 is down in SDL's terms, hence -1.
  EXPECT_EQ(states_[3].rightY, -1.0f);
  EXPECT_FALSE(states_[3].a);
  EXPECT_TRUE(states_[4].a);
}

// With no options button, a START press calls the paused handler and raises no value change, and
// its release calls neither. Both handlers are set, so a notice sent the wrong way would show up.
TEST_F(GameControllersTest, WithoutBackTheMenuPressIsThePauseNotice) {
  auto virtualPad = VirtualPad::attach({.back = false});
  env_.runUntilIdle();
  auto pad = virtualPad->controller();
  record(*pad);
  int pauses = 0;
  pad->setPausedHandler([&](Controller&) { ++pauses; });
  virtualPad->setButton(SDL_CONTROLLER_BUTTON_START, true);
  env_.runUntilIdle();
  virtualPad->setButton(SDL_CONTROLLER_BUTTON_START, false);
  env_.runUntilIdle();
  EXPECT_EQ(pauses, 1) << "on the press only";
  EXPECT_TRUE(states_.empty());
}

// Going inactive must produce one neutral notice, input during that time none, and coming back one
// notice with the values as they then are. B is pressed while inactive to prove that the pad goes
// on tracking.
TEST_F(GameControllersTest, AnInactiveApplicationReadsPadsReleasedAndCentred) {
  auto virtualPad = VirtualPad::attach();
  env_.runUntilIdle();
  auto pad = virtualPad->controller();
  record(*pad);
  virtualPad->setButton(SDL_CONTROLLER_BUTTON_A, true);
  virtualPad->setAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  env_.runUntilIdle();
  // Drops the notices from the setup above, so the counts below start at zero.
  states_.clear();

  GameControllers::shared().setApplicationActive(false);
  // No loop turn is needed: setApplicationActive() calls the handlers before it returns.
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_EQ(states_[0], GamepadState{});
  virtualPad->setButton(SDL_CONTROLLER_BUTTON_B, true);
  env_.runUntilIdle();
  EXPECT_EQ(states_.size(), 1u) << "nothing while inactive";

  GameControllers::shared().setApplicationActive(true);
  ASSERT_EQ(states_.size(), 2u);
  EXPECT_TRUE(states_[1].a);
  EXPECT_TRUE(states_[1].b) << "the true state on return";
  EXPECT_EQ(states_[1].leftX, 1.0f);
}

// A FIFO stands in for a pad's device node; the loop is a real one, waiting in poll().
class NodeWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controllers_.ok()) << SDL_GetError();
    // The process id keeps test processes running side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("farview-hid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    fifo_ = (dir_ / "event0").string();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    loop_ = base::RunLoop::create();
    GameControllers::shared().attach(*loop_);
    pad_ = VirtualPad::attach();
    // Handles the added event; until then no Controller exists and setNodePath() would ignore the
    // id.
    loop_->runOnce(0);
    ASSERT_TRUE(pad_->controller());
    // Must come before the writer is opened: a non-blocking open of a FIFO for writing fails while
    // nobody has it open for reading, and this call opens the reading end.
    GameControllers::shared().setNodePath(pad_->instanceId(), fifo_);
    writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    // The singleton outlives the fixture, so its pads and its tie to this loop are undone here.
    GameControllers::shared().closeAll();
    GameControllers::shared().detach();
    std::filesystem::remove_all(dir_);
  }
  // The byte's value is irrelevant, as dispatch() discards what it reads from a node.
  void writeNode() { ASSERT_EQ(::write(writer_, "e", 1), 1); }

  testing::ScopedControllers controllers_;
  std::filesystem::path dir_;
  std::string fifo_;
  std::shared_ptr<base::RunLoop> loop_;
  std::unique_ptr<VirtualPad> pad_;
  int writer_ = -1;
};

// Follows one pad through a quiet spell, a wake with input, a wake that comes too early and the
// recheck that then finds the input. prepare() is called directly in between to see how long the
// loop would be allowed to sleep.
TEST_F(NodeWakeTest, ALoopWithAWatchedPadSleepsUntilItsNodeIsWritten) {
  auto pad = pad_->controller();
  int changes = 0;
  // A press adds 1 and a release 100, so the sum tells how many of each were seen.
  pad->setValueChangedHandler([&](Controller& p) { changes += p.state().a ? 1 : 100; });
  EXPECT_EQ(GameControllers::shared().watchedNodes(), 1u);
  EXPECT_FALSE(GameControllers::shared().needsPolling());
  std::vector<pollfd> fds;
  EXPECT_EQ(GameControllers::shared().prepare(fds), base::RunLoop::kNoLimit)
      << "no timer while the pad is quiet";
  ASSERT_EQ(fds.size(), 1u);

  // The pad changes without asking the loop to pump: only its node tells.
  pad_->setButtonQuietly(SDL_CONTROLLER_BUTTON_A, true);
  // The quiet setter asks for no pump, so this write is what wakes the loop.
  writeNode();
  EXPECT_TRUE(loop_->runOnce(60)) << "the node's input woke the loop";
  EXPECT_EQ(changes, 1) << "and the change went out in that turn";

  // A wake before SDL has read anything is looked at again within a millisecond.
  writeNode();
  // SDL has nothing new this time, so dispatch() handles no events and schedules a recheck.
  loop_->runOnce(60);
  // prepare() appends, so the old entries have to go first.
  fds.clear();
  EXPECT_LE(GameControllers::shared().prepare(fds), GameControllers::kNodeRecheck);
  pad_->setButtonQuietly(SDL_CONTROLLER_BUTTON_A, false);
  // Nothing was written to the node for the release; the scheduled recheck is what finds it.
  loop_->runOnce(1);
  // One press and one release: 1 + 100.
  EXPECT_EQ(changes, 101);
  fds.clear();
  // Finding the release cleared the recheck, so the loop may sleep without limit again.
  EXPECT_EQ(GameControllers::shared().prepare(fds), base::RunLoop::kNoLimit);
}

// After a removal the pad must be announced as gone once and leave nothing behind that keeps the
// loop awake: no watched node, no polling and no pending recheck.
TEST_F(NodeWakeTest, AHangUpPumpsAndSdlReportsTheRemoval) {
  std::vector<std::string> gone;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      kControllerDidDisconnectNotification, nullptr,
      [&](const base::Notification& n) { gone.push_back("gone"); });
  // The device goes: SDL learns of it, and the node hangs up.
  const int index = pad_->deviceIndex();
  (void)index;
  pad_->detach();  // asks for a pump too, as SDL's own removal would be found on the next one
  ::close(writer_);
  // Keeps TearDown() from closing the same descriptor a second time.
  writer_ = -1;
  loop_->runOnce(60);
  EXPECT_THAT(gone, ElementsAre("gone"));
  EXPECT_EQ(GameControllers::shared().watchedNodes(), 0u);
  std::vector<pollfd> fds;
  EXPECT_EQ(GameControllers::shared().prepare(fds), base::RunLoop::kNoLimit);
}

// Swaps the working FIFO for a path that does not exist, so the open fails and the pad is marked
// unwatchable. prepare() then has no descriptor to offer and limits the wait to the poll period
// instead.
TEST_F(NodeWakeTest, APadWhoseNodeCannotBeOpenedIsPolled) {
  GameControllers::shared().setNodePath(pad_->instanceId(), (dir_ / "missing").string());
  EXPECT_TRUE(GameControllers::shared().needsPolling());
  std::vector<pollfd> fds;
  EXPECT_EQ(GameControllers::shared().prepare(fds), GameControllers::kDevicePollPeriod);
  EXPECT_TRUE(fds.empty());
  GameControllers::shared().closeAll();
  // Closing the pad removes its node entry, and with it the reason to poll.
  EXPECT_FALSE(GameControllers::shared().needsPolling()) << "only while it is open";
}

}  // namespace
}  // namespace hid
