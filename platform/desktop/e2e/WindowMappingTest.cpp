// The host's window under a window manager that takes map requests and does not act on them, as
// one that is just starting does: the window is asked for again until it is shown, and no wait
// on the window manager lasts for ever.
#include <gtest/gtest.h>
#include <poll.h>

#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "desktop/TestHostDelegate.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace desktop {
namespace {

constexpr double kDeadline = 30;

// A window manager on a connection and thread of its own. Of the map requests for the watched
// window, it leaves the first `dropped` unanswered (all of them while `dropAll` is set); it maps
// other windows, and moves and resizes windows, as asked.
class DroppingWindowManager {
 public:
  DroppingWindowManager(int dropped, bool dropAll) : dropped_(dropped), dropAll_(dropAll) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(display_ = XOpenDisplay(nullptr)) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!display_) {
      problem_ = "no connection to the X server";
      return;
    }
    wmDisplay_ = display_;
    previousHandler_ = XSetErrorHandler(&DroppingWindowManager::error);
    // Only one client may redirect the root's children: a BadAccess says another one does. The
    // window manager of an earlier test lets go once the server has seen it gone, soon after.
    do {
      refused_ = false;
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
      XSync(display_, False);
      if (refused_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (refused_ && std::chrono::steady_clock::now() < end);
    managing_ = !refused_;
    if (!managing_) problem_ = "another window manager runs on the display";
    if (managing_) thread_ = std::thread([this] { serve(); });
  }
  ~DroppingWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(previousHandler_);
    wmDisplay_ = nullptr;
  }
  bool managing() const { return managing_; }
  const std::string& problem() const { return problem_; }
  void watch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info)) watched_ = info.info.x11.window;
  }
  int requests() const { return requests_; }
  void startMapping() { dropAll_ = false; }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapRequest) {
          const Window window = event.xmaprequest.window;
          if (window != watched_) {
            XMapWindow(display_, window);
          } else if (const int request = ++requests_; !dropAll_ && request > dropped_) {
            XMapWindow(display_, window);
          }
        } else if (event.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = event.xconfigurerequest;
          XWindowChanges changes{};
          changes.x = r.x;
          changes.y = r.y;
          changes.width = r.width;
          changes.height = r.height;
          changes.border_width = r.border_width;
          changes.sibling = r.above;
          changes.stack_mode = r.detail;
          XConfigureWindow(display_, r.window, unsigned(r.value_mask), &changes);
        }
      }
      XFlush(display_);
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, 10);
    }
  }

  // Windows of earlier tests may be gone by the time their requests are answered.
  static int error(Display* display, XErrorEvent* event) {
    if (display != wmDisplay_) return previousHandler_ ? previousHandler_(display, event) : 0;
    if (event->error_code == BadAccess) refused_ = true;
    return 0;
  }
  static inline std::atomic<Display*> wmDisplay_{nullptr};
  static inline std::atomic<bool> refused_{false};
  static inline XErrorHandler previousHandler_ = nullptr;

  Display* display_ = nullptr;
  bool managing_ = false;
  std::string problem_;
  std::atomic<Window> watched_{0};
  const int dropped_;
  std::atomic<bool> dropAll_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool viewable(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  XWindowAttributes attributes;
  return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) &&
         attributes.map_state == IsViewable;
}

// A host that waits on the window manager for ever never comes back to end the test.
class Watchdog {
 public:
  explicit Watchdog(double seconds)
      : thread_([this, seconds] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [this] { return finished_; })) {
            std::fprintf(stderr, "the host is still waiting after %g s\n", seconds);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

struct Case {
  const char* name;
  int dropped;
  // Drops every request until the host's loop runs (so past the wait of its start).
  bool dropUntilRunning;
};

class WindowMappingTest : public ::testing::TestWithParam<Case> {};

TEST_P(WindowMappingTest, TheWindowIsAskedForAgainUntilShown) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  const Case& c = GetParam();
  DroppingWindowManager wm(c.dropped, c.dropUntilRunning);
  ASSERT_TRUE(wm.managing()) << wm.problem();
  Watchdog watchdog(kDeadline + HostWindow::kMapWait + 10);

  HostOptions options;
  options.portraitSize = {300, 400};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  auto delegate = std::make_shared<RecordingHostDelegate>();
  host.setDelegate(delegate);
  host.setWindow(std::make_shared<ui::Window>());
  SDL_Window* window = host.hostWindow().sdlWindow();
  wm.watch(window);

  bool shown = false;
  auto running = base::Timer::scheduledTimer(0, false, [&](base::Timer&) { wm.startMapping(); });
  auto check = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    shown = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) && viewable(window) &&
            host.lifecycle().state() == HostState::kActive;
    if (shown) host.terminate();
  });
  auto deadline =
      base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) { host.terminate(); });
  host.run();
  running->invalidate();
  check->invalidate();
  deadline->invalidate();

  EXPECT_TRUE(shown) << "the window was not shown and active";
  EXPECT_GT(wm.requests(), c.dropped) << "the window manager was not asked again";
}

INSTANTIATE_TEST_SUITE_P(Requests, WindowMappingTest,
                         ::testing::Values(Case{"FirstTwoDropped", 2, false},
                                           Case{"AllDroppedWhileStarting", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each wait is bounded: a window manager that maps nothing costs the time asked for, no more.
TEST(WindowMappingBoundTest, ShowGivesUpInTimeAndAsksAgainLater) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  DroppingWindowManager wm(0, true);
  ASSERT_TRUE(wm.managing()) << wm.problem();
  Watchdog watchdog(kDeadline);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    HostOptions options;
    options.portraitSize = {300, 400};
    std::string error;
    auto window = HostWindow::create(options, &error);
    ASSERT_TRUE(window) << error;
    wm.watch(window->sdlWindow());

    const double start = base::Clock::realNow();
    EXPECT_FALSE(window->show(0.4));
    EXPECT_LT(base::Clock::realNow() - start, 3.0) << "waited past its bound";
    EXPECT_GE(wm.requests(), 2) << "asked only once";
    EXPECT_FALSE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_SHOWN);

    wm.startMapping();
    const double end = base::Clock::realNow() + kDeadline;
    bool shown = false;
    while (!shown && base::Clock::realNow() < end) shown = window->show(0.2);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(viewable(window->sdlWindow()));
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace desktop
