// Keys typed through the X server's test extension in one burst, as a quick typist or a script
// does: every key comes up where it was released, even where SDL's X11 backend drops a release
// (it takes a release for auto-repeat when a press of the same key follows in its queue).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "ui/Press.h"
#include "ui/PressesEvent.h"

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

TEST(DesktopHostKeysTest,
     EachKeyOfABurstComesUpWhereItWasReleasedAndNothingIsCheckedOnceNoneIsHeld) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  HostOptions options;
  options.portraitSize = {300, 400};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;

  std::vector<std::string> log;
  auto window = std::make_shared<ui::Window>();
  auto probe = std::make_shared<KeyLog>(gfx::Rect{0, 0, 300, 400}, &log);
  window->addSubview(probe);
  ASSERT_TRUE(probe->becomeFirstResponder());
  host.setWindow(window);

  std::thread user;
  bool typed = false;
  std::shared_ptr<base::Timer> idle;
  bool checkingWhenIdle = true;
  auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (!user.joinable() && host.lifecycle().state() == HostState::kActive) {
      int x = 0;
      int y = 0;
      SDL_GetWindowPosition(host.hostWindow().sdlWindow(), &x, &y);
      user = std::thread(typeBurst, x + 150, y + 200);
    }
    // J (usage 13) is the last key; once it is up, nothing may be left held.
    if (!typed && !log.empty() && log.back() == "up 13" &&
        host.input().dispatcher().pressedKeyCount() == 0 && !host.input().hasKeysHeld()) {
      typed = true;
      // The check pending when the last key came up runs once more, then none is scheduled.
      idle = base::Timer::scheduledTimer(4 * DesktopHost::kHeldKeyCheckPeriod, false,
                                         [&](base::Timer&) {
                                           checkingWhenIdle = host.isCheckingHeldKeys();
                                           host.terminate();
                                         });
    }
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "a key stayed held: " << ::testing::PrintToString(log);
    host.terminate();
  });
  host.run();
  poll->invalidate();
  deadline->invalidate();
  if (idle) idle->invalidate();
  if (user.joinable()) user.join();

  EXPECT_TRUE(typed) << ::testing::PrintToString(log);
  EXPECT_EQ(host.input().dispatcher().pressedKeyCount(), 0u);
  EXPECT_FALSE(checkingWhenIdle);
  // Shift comes up before I goes down, and I is not shifted.
  EXPECT_THAT(log, ElementsAre("down 225 shifted", "down 11 shifted", "up 11", "up 225", "down 12",
                               "up 12", "down 225 shifted", "down 30 shifted", "up 30", "up 225",
                               "down 13", "up 13"));
}

void sendKeys(std::vector<KeySym> syms, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  for (KeySym sym : syms) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
  }
  XFlush(display);
  XCloseDisplay(display);
}

TEST(DesktopHostKeysTest, KeysHeldAtTheServerStayHeldThroughTheChecks) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  HostOptions options;
  options.portraitSize = {300, 400};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  std::vector<std::string> log;
  auto window = std::make_shared<ui::Window>();
  auto probe = std::make_shared<KeyLog>(gfx::Rect{0, 0, 300, 400}, &log);
  window->addSubview(probe);
  ASSERT_TRUE(probe->becomeFirstResponder());
  host.setWindow(window);

  const std::vector<KeySym> chord = {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_a};
  std::thread user;
  enum { kWaiting, kPressed, kHeldThroughChecks, kReleased } stage = kWaiting;
  size_t heldAfterChecks = 0;
  std::shared_ptr<base::Timer> later;
  auto poll = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    auto& dispatcher = host.input().dispatcher();
    if (stage == kWaiting && !user.joinable() && host.lifecycle().state() == HostState::kActive) {
      user = std::thread(sendKeys, chord, true);
    } else if (stage == kWaiting && dispatcher.pressedKeyCount() == chord.size()) {
      stage = kPressed;
      user.join();
      // Several checks of the server's keyboard pass with the keys down.
      later = base::Timer::scheduledTimer(4 * DesktopHost::kHeldKeyCheckPeriod, false,
                                          [&](base::Timer&) {
                                            heldAfterChecks = dispatcher.pressedKeyCount();
                                            stage = kHeldThroughChecks;
                                            user = std::thread(sendKeys, chord, false);
                                          });
    } else if (stage == kHeldThroughChecks && dispatcher.pressedKeyCount() == 0) {
      stage = kReleased;
      host.terminate();
    }
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "stuck at stage " << int(stage) << ": " << ::testing::PrintToString(log);
    host.terminate();
  });
  host.run();
  poll->invalidate();
  deadline->invalidate();
  if (later) later->invalidate();
  if (user.joinable()) user.join();
  EXPECT_EQ(heldAfterChecks, chord.size()) << ::testing::PrintToString(log);
  EXPECT_EQ(stage, kReleased);
}

}  // namespace
}  // namespace desktop
