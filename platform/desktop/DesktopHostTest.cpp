/*
 * Drives a real DesktopHost on an SDL window and checks what the interface, the delegate and the
 * input devices see of it. Each test builds a host from small window options, calls start() before
 * anything else, gives it an interface window, then either calls the host directly or lets
 * runHost() turn the main run loop. Inside the loop the tests push SDL events or raise signals,
 * and the loop ends when one of these closes the program. Results are gathered in logs whose exact
 * order is compared afterwards.
 */
#include "desktop/DesktopHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "desktop/SdlEventSource.h"
#include "desktop/TestHostDelegate.h"
#include "hid/Testing.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/Screen.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;

// Generous: only a loop that never ends takes this long, and the test then fails, not hangs.
constexpr double kDeadline = 30;

// Sizes are in points and the scale is pixels per point, so portrait is 200 × 2 by 300 × 2, a
// window of 400 by 600 pixels.
HostOptions smallWindows() {
  HostOptions options;
  options.portraitSize = {200, 300};
  options.landscapeSize = {300, 200};
  options.scale = 2;
  return options;
}

// Asks SDL itself rather than the host, so that the tests compare the real window with what the
// interface was told.
gfx::Size sdlWindowSize(DesktopHost& host) {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(host.hostWindow().sdlWindow(), &w, &h);
  return {double(w), double(h)};
}

// Runs the host's loop with `during` called on its first turn; true when run() returned in time.
bool runHost(DesktopHost& host, std::function<void()> during) {
  // A zero delay puts `during` inside the running loop, so that what it pushes or schedules is
  // handled by host.run() and not before it.
  auto start = base::Timer::scheduledTimer(0, false, [&](base::Timer&) { during(); });
  bool timedOut = false;
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    timedOut = true;
    base::RunLoop::main().stop();
  });
  host.run();
  // Both callbacks hold references to this function's locals and the main loop outlives the call.
  // A deadline left pending could fire in a later run, stop that loop and write to a `timedOut`
  // that is gone.
  start->invalidate();
  deadline->invalidate();
  return !timedOut;
}

// On SDL's dummy driver: a window without a display.
TEST(DesktopHostTest, TheWindowTurnsWithTheScreenInFrontAndTheInterfaceFollows) {
  DesktopHost host(smallWindows());
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto window = std::make_shared<ui::Window>();
  host.setWindow(window);

  EXPECT_EQ(sdlWindowSize(host), gfx::Size(400, 600)) << "portrait at two pixels a point";
  EXPECT_EQ(window->frame(), gfx::Rect(0, 0, 200, 300));
  EXPECT_EQ(window->scale(), 2);

  host.setFrontScreen({.landscape = true});
  EXPECT_EQ(sdlWindowSize(host), gfx::Size(600, 400));
  EXPECT_EQ(window->frame(), gfx::Rect(0, 0, 300, 200));
  EXPECT_EQ(ui::Screen::mainScreen()->bounds(), gfx::Rect(0, 0, 300, 200));

  host.setFrontScreen({.landscape = false, .pointerLocked = true});
  EXPECT_EQ(sdlWindowSize(host), gfx::Size(400, 600));
  EXPECT_EQ(window->frame(), gfx::Rect(0, 0, 200, 300));
  EXPECT_EQ(host.input().pointerLock(), InputTranslator::PointerLock::kLocked);
  // A default front screen asks for no pointer lock, so the lock taken by the previous screen has
  // to be given up.
  host.setFrontScreen({});
  EXPECT_EQ(host.input().pointerLock(), InputTranslator::PointerLock::kOff);
}

TEST(DesktopHostTest, AWindowTooBigForTheDisplayKeepsItsShapeAndFits) {
  HostOptions options = smallWindows();
  // At scale 2 this asks for 8000 by 4000 pixels.
  options.landscapeSize = {4000, 2000};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto window = std::make_shared<ui::Window>();
  host.setWindow(window);
  host.setFrontScreen({.landscape = true});

  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  const gfx::Size size = sdlWindowSize(host);
  EXPECT_LE(size.width, usable.w);
  EXPECT_LE(size.height, usable.h);
  // The window has whole pixels, so the ratio can be slightly off 2: 1000 by 501 gives 1.996,
  // which is within the tolerance.
  EXPECT_NEAR(size.width / size.height, 2, 0.01);
  EXPECT_EQ(window->frame(), gfx::Rect(0, 0, 4000, 2000)) << "the interface keeps its size";
  // The scale is pixels over points. A window 1000 pixels wide showing 4000 points is drawn at
  // 0.25, not at the 2 the options asked for.
  EXPECT_NEAR(window->scale(), size.width / 4000, 1e-9) << "drawn at the pixels there are";
}

TEST(DesktopHostTest, SavesWhatTheWindowShowsAsPng) {
  DesktopHost host(smallWindows());
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto window = std::make_shared<ui::Window>();
  // In points the box spans 50 to 150 across and 100 to 200 down, which at scale 2 is pixels 100
  // to 300 by 200 to 400. The pixel (200, 300) read below is its centre, and (20, 20) lies outside
  // it on the bare window.
  auto box = std::make_shared<ui::View>(gfx::Rect{50, 100, 100, 100});
  box->setBackgroundColor(gfx::Color::kBlue);
  window->addSubview(box);
  host.setWindow(window);

  // The process id keeps test processes running at the same time from overwriting each other's
  // picture.
  const auto path = std::filesystem::temp_directory_path() /
                    ("farview-desktop-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(host.saveScreenshot(path.string()));
  auto image = gfx::Image::fromFile(path.string(), 1);
  // Removed before the image is checked, so that a failed load leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 400);
  EXPECT_EQ(image->pixelHeight(), 600);
  ui::test::expectColor(image->colorAt(200, 300), gfx::Color::kBlue);
  ui::test::expectColor(image->colorAt(20, 20), gfx::Color::kBlack);
}

// The window id ties the event to this host's window; fields not set here stay zero.
SDL_Event windowEvent(DesktopHost& host, SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = id;
  e.window.windowID = host.hostWindow().id();
  return e;
}

// SDL copies the event into its queue, so the address of the parameter need not outlive the call.
// Events pushed in a row are taken out in the same order.
void push(SDL_Event e) { SDL_PushEvent(&e); }

// Takes the keyboard and writes down what its presses do.
class KeyProbe : public ui::View {
 public:
  explicit KeyProbe(std::vector<std::string>* log) : log_(log) {}
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const ui::Presses&, const ui::PressesEvent&) override {
    log_->push_back("key down");
  }
  void pressesCancelled(const ui::Presses&, const ui::PressesEvent&) override {
    log_->push_back("key cancelled");
  }

 private:
  // Not owned, and must outlive the view. The test passes the delegate recorder's own log, so key
  // entries and lifecycle entries share one sequence and their order can be checked.
  std::vector<std::string>* log_;
};

// Returns at once; the signal comes 50 ms later, which is why its number is captured by value.
void raiseOnceRunning(int signal) {
  base::Timer::scheduledTimer(0.05, false, [signal](base::Timer&) { raise(signal); });
}

TEST(DesktopHostTest, ClosingQuittingAndSigtermEndTheProgramWithNothingHeld) {
  struct Case {
    const char* what;
    std::function<void(DesktopHost&)> end;
  };
  const Case cases[] = {
      {"the window is closed",
       [](DesktopHost& host) { push(windowEvent(host, SDL_WINDOWEVENT_CLOSE)); }},
      {"SDL is told to quit",
       [](DesktopHost&) {
         SDL_Event e{};
         e.type = SDL_QUIT;
         push(e);
       }},
      // A signal while the program runs: the loop has waited once (one that comes during the
      // start ends the process at once).
      {"SIGTERM", [](DesktopHost&) { raiseOnceRunning(SIGTERM); }},
      {"SIGQUIT", [](DesktopHost&) { raiseOnceRunning(SIGQUIT); }},
  };
  // Each way of ending gets a fresh host, window and log, so nothing held in one case can carry
  // over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopHost host(smallWindows());
    std::string error;
    ASSERT_TRUE(host.start(&error)) << error;
    auto recorder = std::make_shared<RecordingHostDelegate>();
    host.setDelegate(recorder);
    auto window = std::make_shared<ui::Window>();
    auto probe = std::make_shared<KeyProbe>(&recorder->log);
    window->addSubview(probe);
    ASSERT_TRUE(probe->becomeFirstResponder());
    host.setWindow(window);
    ASSERT_TRUE(runHost(host, [&] {
      SDL_Event key{};
      key.type = SDL_KEYDOWN;
      key.key.state = SDL_PRESSED;
      key.key.keysym.scancode = SDL_SCANCODE_W;
      key.key.keysym.sym = 'w';
      // No key-up is ever pushed, so only the shutdown itself can release the key.
      push(key);
      // Comes after the key press, so W is already down when the end is handled.
      c.end(host);
    }));
    EXPECT_EQ(host.dispatcher()->pressedKeyCount(), 0u);
    // The order matters: the held key is cancelled before the application goes to the background,
    // and termination comes last.
    EXPECT_THAT(recorder->log, ElementsAre("active", "key down", "key cancelled", "background", "terminate"));
  }
}

TEST(DesktopHostTest, FocusAndMinimisingReachTheDelegate) {
  DesktopHost host(smallWindows());
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto recorder = std::make_shared<RecordingHostDelegate>();
  host.setDelegate(recorder);
  host.setWindow(std::make_shared<ui::Window>());
  ASSERT_TRUE(runHost(host, [&] {
    push(windowEvent(host, SDL_WINDOWEVENT_MINIMIZED));
    push(windowEvent(host, SDL_WINDOWEVENT_RESTORED));
    push(windowEvent(host, SDL_WINDOWEVENT_FOCUS_LOST));
    // Once focus has settled elsewhere, a gain brings the application back, then it ends.
    base::Timer::scheduledTimer(HostLifecycle::kFocusSettleDelay * 2, false, [&](base::Timer&) {
      push(windowEvent(host, SDL_WINDOWEVENT_FOCUS_GAINED));
      push(windowEvent(host, SDL_WINDOWEVENT_CLOSE));
    });
  }));
  // Minimising gives the first "background" and restoring the second "active". The lost focus
  // gives "inactive", the regained one "active", and closing adds "background" and "terminate".
  EXPECT_THAT(recorder->log,
              ElementsAre("active", "background", "active", "inactive", "active", "background",
                          "terminate"));
}

// The interface's window can be seen while the SDL window is mapped and not minimised.
TEST(DesktopHostTest, WindowVisibilityFollowsTheWindowSystem) {
  DesktopHost host(smallWindows());
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto window = std::make_shared<ui::Window>();
  host.setWindow(window);
  std::vector<bool> seen;
  // The observer reads the state at the moment of each notification, so `seen` holds the value
  // after each change, not just a count of changes.
  base::ObserverToken token = base::NotificationCenter::defaultCenter().addObserver(
      ui::Window::kVisibilityDidChangeNotification, window.get(),
      [&](const base::Notification&) { seen.push_back(window->isVisibleOnScreen()); });
  ASSERT_TRUE(runHost(host, [&] {
    for (SDL_WindowEventID id :
         {SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN,
          SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_CLOSE}) {
      // Of these events only two should change anything: minimising hides the window, and the
      // second "shown" brings it back. Hiding a minimised window changes nothing, and restoring
      // alone is not enough because the window is still unmapped.
      push(windowEvent(host, id));
    }
  }));
  // Minimising hid it first; it ended shown; each notification said something new (the window
  // system may add its own shown and hidden events around ours).
  ASSERT_GE(seen.size(), 2u);
  EXPECT_FALSE(seen.front());
  EXPECT_TRUE(seen.back());
  // No two neighbours may be equal: false, true passes, while false, false, true would mean a
  // notification without a change.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_TRUE(window->isVisibleOnScreen());
}

TEST(DesktopHostTest, AnOpenPadCostsNoPollingAndReadsReleasedWhileTheAppIsInactive) {
  DesktopHost host(smallWindows());
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  host.setWindow(std::make_shared<ui::Window>());
  // Declared outside the callbacks so that the pad stays attached until the loop has ended.
  std::unique_ptr<hid::testing::VirtualPad> pad;
  std::vector<bool> aHeld;
  double pollWithPad = 0;
  ASSERT_TRUE(runHost(host, [&] {
    pad = hid::testing::VirtualPad::attach();
    // Button A stays down for the whole test, so the changes recorded later come from the focus
    // events alone.
    pad->setButton(SDL_CONTROLLER_BUTTON_A, true);
    base::Timer::scheduledTimer(0.05, false, [&](base::Timer&) {
      // A failure here leaves only this callback. The timer that closes the window is scheduled
      // separately, so the loop still ends.
      ASSERT_EQ(host.controllers().count(), 1u);
      pollWithPad = host.eventSource().pollPeriod();
      // Installed once the pad is known and A is already down, so the first entry is the release
      // on losing focus, not the original press.
      host.controllers().controllers()[0]->setValueChangedHandler(
          [&](hid::Controller& c) { aHeld.push_back(c.state().a); });
      push(windowEvent(host, SDL_WINDOWEVENT_FOCUS_LOST));
    });
    // All three delays count from the same moment: focus goes at 50 ms, returns two settle delays
    // later, and the window closes 50 ms after that, leaving time for the button to read as held
    // again.
    base::Timer::scheduledTimer(
        0.05 + HostLifecycle::kFocusSettleDelay * 2, false,
        [&](base::Timer&) { push(windowEvent(host, SDL_WINDOWEVENT_FOCUS_GAINED)); });
    base::Timer::scheduledTimer(
        0.1 + HostLifecycle::kFocusSettleDelay * 2, false,
        [&](base::Timer&) { push(windowEvent(host, SDL_WINDOWEVENT_CLOSE)); });
  }));
  EXPECT_EQ(pollWithPad, DesktopHost::kHotplugPollPeriod) << "only the hot-plug check";
  EXPECT_FALSE(host.controllers().needsPolling());
  EXPECT_THAT(aHeld, ElementsAre(false, true)) << "released while inactive, held again after";
}

TEST(DesktopHostTest, TheControllerMouseIsFedWhileThePointerIsLocked) {
  HostOptions options = smallWindows();
  options.controllerMouse = true;
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  host.setWindow(std::make_shared<ui::Window>());
  // Fatal on failure, because the lines below dereference the mouse.
  ASSERT_TRUE(host.controllerMouse());
  EXPECT_EQ(hid::Mouse::current(), host.controllerMouse()) << "connected from the start";
  std::vector<std::string> log;
  host.controllerMouse()->setMouseMovedHandler([&](hid::Mouse&, float dx, float dy) {
    log.push_back(std::to_string(int(dx)) + "," + std::to_string(int(dy)));
  });
  host.controllerMouse()->rightButton().setPressedChangedHandler(
      [&](hid::MouseButton&, bool down) { log.push_back(down ? "right down" : "right up"); });
  // The lock is requested on the translator directly and the events are handed to it one by one,
  // so this test needs no running loop.
  host.input().setPointerLockWanted(true);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 3;
  // SDL counts y downwards while the controller mouse reports upwards as positive, so 4 arrives as
  // -4 and x stays 3.
  motion.motion.yrel = 4;
  host.input().handleEvent(motion);
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_RIGHT;
  press.button.state = SDL_PRESSED;
  host.input().handleEvent(press);
  // No button-up event is sent, so the "right up" in the log can only come from this call.
  host.input().cancelAll();  // as focus lost does
  EXPECT_THAT(log, ElementsAre("3,-4", "right down", "right up"));
}

}  // namespace
}  // namespace desktop
