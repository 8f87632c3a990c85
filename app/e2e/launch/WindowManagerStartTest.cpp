// The built program started at the same moment as its window manager (openbox), on a fresh X
// server each time, as a session's autostart or an .xinitrc that starts it beside the window
// manager does: the window is shown, framed by the window manager, and the program runs on.
// openbox drops a map request that comes between naming itself on the root window and the end of
// its start; on a busy machine that stretch is long enough to catch the program's first request.
// Here it is made so every time: openbox is held there for a moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "shell/testing/ProgramProcess.h"
#include "web/e2e/XvfbDisplay.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace farview::window_manager_start {
namespace {

namespace fs = std::filesystem;

constexpr char kWindowManager[] = "/usr/bin/openbox";
constexpr int kStarts = 10;
// Generous: only a broken run takes this long, and the test then fails.
constexpr double kDeadline = 60;
// How long openbox is held once it has named itself.
constexpr auto kHold = std::chrono::milliseconds(1500);

// The program's window ("Farview") among `window` and the windows inside it, or 0.
Window find(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    const bool ours = std::strcmp(name, "Farview") == 0;
    XFree(name);
    if (ours) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find(display, children[i]);
  if (children) XFree(children);
  return found;
}

// Whether a window manager has named itself on the root window.
bool windowManagerNamed(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display),
                     XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return count == 1;
}

// Whether the program's window is on the screen in a window manager's frame.
bool shownInAFrame(Display* display) {
  const Window window = find(display, DefaultRootWindow(display));
  if (!window) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent != root;
}

TEST(WindowManagerStartTest, StartedWithItsWindowManagerTheWindowIsShownEveryTime) {
  ASSERT_TRUE(fs::exists(kWindowManager)) << kWindowManager << " is missing (scripts/setup)";
  const fs::path folder = fs::current_path() / "window-manager-start-e2e";
  for (int start = 1; start <= kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    fs::remove_all(folder);
    fs::create_directories(folder);
    web::e2e::XvfbDisplay xvfb("1280x1024x24", /*exportDisplay=*/false);
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    // The main loop runs once the window has shown: its screenshot says so.
    const fs::path shot = folder / "running.png";
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(display);
    test::ProgramProcess::Options program;
    program.arguments = {FARVIEW_PROGRAM,      "--home", (folder / "home").string(),
                         "--screenshot-after", "0.5",    "--screenshot",
                         shot.string()};
    program.environment = {{"DISPLAY", xvfb.display()}, {"SDL_VIDEODRIVER", std::nullopt}};
    // Both at once.
    const auto started = std::chrono::steady_clock::now();
    test::ProgramProcess windowManager(
        {{kWindowManager, "--sm-disable"}, {{"DISPLAY", xvfb.display()}}});
    test::ProgramProcess farview(program);
    ASSERT_TRUE(windowManager.started() && farview.started());

    const auto deadline = started + std::chrono::duration<double>(kDeadline);
    std::optional<std::chrono::steady_clock::time_point> held;
    bool resumed = false;
    bool shown = false;
    bool running = false;
    std::optional<int> ended;
    while (!(shown && running) && !ended && std::chrono::steady_clock::now() < deadline) {
      if (!held && windowManagerNamed(display)) {
        kill(windowManager.pid(), SIGSTOP);
        held = std::chrono::steady_clock::now();
      }
      if (held && !resumed && std::chrono::steady_clock::now() - *held > kHold) {
        kill(windowManager.pid(), SIGCONT);
        resumed = true;
      }
      ended = farview.waitForExit(0.002);
      shown = shown || shownInAFrame(display);
      running = running || fs::exists(shot);
    }
    if (!resumed) kill(windowManager.pid(), SIGCONT);
    XCloseDisplay(display);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(ended) << "the program ended (status " << ended.value_or(0)
                        << "): " << farview.errors();
    EXPECT_TRUE(shown) << "the window was not shown in a frame in " << seconds
                       << " s; stderr: " << farview.errors() << windowManager.errors();
    EXPECT_TRUE(running) << "the program did not run on after showing its window";
    if (shown && running) {
      std::cout << "start " << start << ": shown and running after " << seconds << " s\n";
    }

    kill(farview.pid(), SIGTERM);
    const std::optional<int> status = farview.waitForExit(kDeadline);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << status.value_or(-1) << "; stderr: " << farview.errors();
    kill(windowManager.pid(), SIGTERM);
    windowManager.waitForExit(kDeadline);
    if (!shown || !running) break;  // one start that fails tells it all
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace farview::window_manager_start
