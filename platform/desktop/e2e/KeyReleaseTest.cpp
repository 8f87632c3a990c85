// Keys typed through the X server's test extension in one burst, as a quick typist or a script
// does: every key comes up where it was released, even where SDL's X11 backend drops a release
// (it takes a release for auto-repeat when a press of the same key follows in its queue); keys
// held stay held until released, and all come up when the focus goes elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace desktop {
namespace {

using ::testing::ElementsAre;

constexpr double kDeadline = 30;

class KeyLog : public ui::View {
 public:
  KeyLog(const gfx::Rect& frame, std::vector<std::string>* log) : View(frame), log_(log) {}
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const ui::Presses& presses, const ui::PressesEvent&) override {
    const ui::Key& key = *presses.front()->key();
    const bool shifted = key.modifierFlags() & ui::kKeyModifierShift;
    log_->push_back("down " + std::to_string(key.keyCode()) + (shifted ? " shifted" : ""));
  }
  void pressesEnded(const ui::Presses& presses, const ui::PressesEvent&) override {
    log_->push_back("up " + std::to_string(presses.front()->key()->keyCode()));
  }
  void pressesCancelled(const ui::Presses& presses, const ui::PressesEvent&) override {
    for (auto& press : presses)
      log_->push_back("cancelled " + std::to_string(press->key()->keyCode()));
  }

 private:
  std::vector<std::string>* log_;
};

// Shift+H, I, Shift+1, J: back to back, with no time of their own, in one flush.
void typeBurst(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  auto key = [&](KeySym sym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
  };
  auto type = [&](KeySym sym, bool shift) {
    if (shift) key(XK_Shift_L, true);
    key(sym, true);
    key(sym, false);
    if (shift) key(XK_Shift_L, false);
  };
  type(XK_h, true);
  type(XK_i, false);
  type(XK_1, true);
  type(XK_j, false);
  XFlush(display);
  XCloseDisplay(display);
}

// Starts the host with a window whose first responder writes down the keys that reach it.
class KeyHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
    HostOptions options;
    options.portraitSize = {300, 400};
    host_ = std::make_unique<DesktopHost>(options);
    std::string error;
    ASSERT_TRUE(host_->start(&error)) << error;
    auto window = std::make_shared<ui::Window>();
    auto probe = std::make_shared<KeyLog>(gfx::Rect{0, 0, 300, 400}, &log_);
    window->addSubview(probe);
    ASSERT_TRUE(probe->becomeFirstResponder());
    host_->setWindow(window);
  }

  bool active() const { return host_->lifecycle().state() == HostState::kActive; }
  size_t keysDown() const { return host_->input().dispatcher().pressedKeyCount(); }

  std::unique_ptr<DesktopHost> host_;
  std::vector<std::string> log_;
};

// Sends key events through the test extension on a connection of its own.
void sendKeys(std::vector<KeySym> syms, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  for (KeySym sym : syms) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
  }
  XFlush(display);
  XCloseDisplay(display);
}

TEST_F(KeyHostTest, EachKeyOfABurstComesUpWhereItWasReleased) {
  // The releases SDL itself makes; the ones it drops come from the server's events.
  int sdlReleases = 0;
  auto countReleases = [](void* count, SDL_Event* event) {
    if (event->type == SDL_KEYUP) ++*static_cast<int*>(count);
    return 0;
  };
  SDL_AddEventWatch(countReleases, &sdlReleases);
  std::thread user;
  bool typed = false;
  std::shared_ptr<base::Timer> settle;
  auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (!user.joinable() && active()) {
      int x = 0;
      int y = 0;
      SDL_GetWindowPosition(host_->hostWindow().sdlWindow(), &x, &y);
      user = std::thread(typeBurst, x + 150, y + 200);
    }
    // J (usage 13) is the last key; once it is up, nothing may be left held. Anything that
    // still comes in a moment more shows in the log.
    if (!typed && !log_.empty() && log_.back() == "up 13" && keysDown() == 0 &&
        !host_->input().hasKeysHeld()) {
      typed = true;
      settle = base::Timer::scheduledTimer(0.2, false, [&](base::Timer&) { host_->terminate(); });
    }
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "a key stayed held: " << ::testing::PrintToString(log_);
    host_->terminate();
  });
  host_->run();
  poll->invalidate();
  deadline->invalidate();
  if (settle) settle->invalidate();
  if (user.joinable()) user.join();
  SDL_DelEventWatch(countReleases, &sdlReleases);
  // Whether SDL dropped a release depends on how close the server's events came; say so.
  const int ups = int(std::count_if(
      log_.begin(), log_.end(), [](const std::string& line) { return line.starts_with("up "); }));
  RecordProperty("releases_sdl_dropped", ups - sdlReleases);
  std::printf("releases SDL dropped, delivered from the server's events: %d of %d\n",
              ups - sdlReleases, ups);

  EXPECT_TRUE(typed) << ::testing::PrintToString(log_);
  EXPECT_EQ(keysDown(), 0u);
  // Shift comes up before I goes down, and I is not shifted.
  EXPECT_THAT(log_, ElementsAre("down 225 shifted", "down 11 shifted", "up 11", "up 225", "down 12",
                                "up 12", "down 225 shifted", "down 30 shifted", "up 30", "up 225",
                                "down 13", "up 13"));
}

TEST_F(KeyHostTest, AChordPressedInABurstStaysHeldUntilItsKeysAreReleased) {
  const std::vector<KeySym> chord = {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_a};
  std::thread user;
  enum { kWaiting, kPressed, kReleasing, kReleased } stage = kWaiting;
  size_t heldAfterAWhile = 0;
  std::shared_ptr<base::Timer> later;
  auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (stage == kWaiting && !user.joinable() && active()) {
      user = std::thread(sendKeys, chord, true);
    } else if (stage == kWaiting && keysDown() == chord.size()) {
      stage = kPressed;
      user.join();
      // Other events come and go while the chord is held.
      later = base::Timer::scheduledTimer(0.5, false, [&](base::Timer&) {
        heldAfterAWhile = keysDown();
        stage = kReleasing;
        user = std::thread(sendKeys, chord, false);
      });
    } else if (stage == kReleasing && keysDown() == 0) {
      stage = kReleased;
      host_->terminate();
    }
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "stuck at stage " << int(stage) << ": " << ::testing::PrintToString(log_);
    host_->terminate();
  });
  host_->run();
  poll->invalidate();
  deadline->invalidate();
  if (later) later->invalidate();
  if (user.joinable()) user.join();
  EXPECT_EQ(heldAfterAWhile, chord.size()) << ::testing::PrintToString(log_);
  EXPECT_EQ(stage, kReleased);
  EXPECT_THAT(log_, ElementsAre("down 225 shifted", "down 224 shifted", "down 226 shifted",
                                "down 4 shifted", "up 225", "up 224", "up 226", "up 4"));
  EXPECT_FALSE(host_->input().hasKeysHeld());
}

// Another client's window takes the keyboard focus, as a click elsewhere does.
void takeFocusAway() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const Window other =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
  XMapRaised(display, other);
  XSync(display, False);
  XSetInputFocus(display, other, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

TEST_F(KeyHostTest, KeysStillDownAtTheServerAreReleasedWhenTheFocusGoesElsewhere) {
  const std::vector<KeySym> held = {XK_Shift_L, XK_w};
  std::thread user;
  enum { kWaiting, kPressed, kFocusGone } stage = kWaiting;
  auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (stage == kWaiting && !user.joinable() && active()) {
      user = std::thread(sendKeys, held, true);
    } else if (stage == kWaiting && keysDown() == held.size()) {
      stage = kPressed;
      user.join();
      user = std::thread(takeFocusAway);
    } else if (stage == kPressed && !active() && keysDown() == 0) {
      stage = kFocusGone;
      host_->terminate();
    }
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "stuck at stage " << int(stage) << ": " << ::testing::PrintToString(log_);
    host_->terminate();
  });
  host_->run();
  poll->invalidate();
  deadline->invalidate();
  if (user.joinable()) user.join();
  // The keys are still down at the server; let them go there too.
  sendKeys(held, false);
  EXPECT_EQ(stage, kFocusGone);
  EXPECT_FALSE(host_->input().hasKeysHeld());
  // Each key ends once: released (SDL resets its keyboard as the focus goes) or cancelled.
  ASSERT_GE(log_.size(), 2u) << ::testing::PrintToString(log_);
  EXPECT_THAT(std::vector<std::string>(log_.begin(), log_.begin() + 2),
              ElementsAre("down 225 shifted", "down 26 shifted"));
  std::vector<std::string> ends;
  for (size_t i = 2; i < log_.size(); ++i) {
    const std::string& line = log_[i];
    ends.push_back(line.starts_with("cancelled ") ? "up " + line.substr(10) : line);
  }
  std::sort(ends.begin(), ends.end());
  EXPECT_THAT(ends, ElementsAre("up 225", "up 26")) << ::testing::PrintToString(log_);
}

}  // namespace
}  // namespace desktop
