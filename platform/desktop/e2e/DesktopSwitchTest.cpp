// The host's window under a real window manager (openbox), on a private X server: the user
// switching to another virtual desktop and back is not the program going to the background;
// minimising it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "desktop/TestHostDelegate.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop/TestWindowManagerProbe.h"

namespace desktop {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr double kDeadline = 30;

// openbox on the test's display, ended when the test ends.
class WindowManager {
 public:
  // Whether it runs and manages the screen, within the deadline.
  bool waitUntilManaging(Display* display) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadline);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    while (openbox_.started() && std::chrono::steady_clock::now() < end) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data);
      if (data) XFree(data);
      if (count == 1) {
        const double left =
            std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        return openbox_.mapsWindows(display, left);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  test::Openbox openbox_;
};

// What a pager (or xdotool set_desktop) does: asks the window manager for a desktop.
void requestRootMessage(Display* display, const char* message, long value) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = DefaultRootWindow(display);
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = value;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &event);
  XFlush(display);
}

Window x11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
}

TEST(DesktopSwitchTest, AnotherDesktopIsNotTheBackgroundButMinimisingIs) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  Display* user = XOpenDisplay(nullptr);
  ASSERT_TRUE(user);
  WindowManager wm;
  ASSERT_TRUE(wm.waitUntilManaging(user)) << "openbox did not start";
  requestRootMessage(user, "_NET_NUMBER_OF_DESKTOPS", 2);

  HostOptions options;
  options.portraitSize = {300, 400};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto delegate = std::make_shared<RecordingHostDelegate>();
  host.setDelegate(delegate);
  host.setWindow(std::make_shared<ui::Window>());
  SDL_Window* sdlWindow = host.hostWindow().sdlWindow();
  // Off the desktop shown, the window is unmapped; SDL says hidden and minimised.
  auto away = [&] {
    return (SDL_GetWindowFlags(sdlWindow) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  };

  // The user's steps, each taken once the window shows the effect of the one before.
  std::vector<std::string> beforeMinimising;
  const std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps = {
      {[&] { return host.lifecycle().state() == HostState::kActive; },
       [&] { requestRootMessage(user, "_NET_CURRENT_DESKTOP", 1); }},
      {[&] { return away(); },
       [&] { requestRootMessage(user, "_NET_CURRENT_DESKTOP", 0); }},
      {[&] { return !away(); },
       [&] {
         beforeMinimising = delegate->log;
         XIconifyWindow(user, x11Window(sdlWindow), DefaultScreen(user));
         XFlush(user);
       }},
      {[&] { return host.lifecycle().state() == HostState::kBackground; },
       [&] { host.terminate(); }},
  };
  size_t next = 0;
  auto check = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (next < steps.size() && steps[next].first()) steps[next++].second();
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "stuck before step " << next;
    host.terminate();
  });
  host.run();
  check->invalidate();
  deadline->invalidate();
  XCloseDisplay(user);

  EXPECT_EQ(next, steps.size());
  EXPECT_THAT(beforeMinimising, Not(Contains("background")));
  EXPECT_THAT(delegate->log, Contains("background"));
}

}  // namespace
}  // namespace desktop
