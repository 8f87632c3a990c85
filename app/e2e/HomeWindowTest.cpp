// The built program's home window on displays of different sizes, with and without --scale 2, as
// a new user starts it and closes it: the window fits the display, the page is zoomed with the
// scale, and closing the window ends the program at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/RunLoop.h"
#include "gfx/Image.h"
#include "shell/testing/HomePagePixels.h"
#include "shell/testing/ProgramProcess.h"
#include "web/e2e/XvfbDisplay.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>

#include "desktop/TestWindowManagerProbe.h"

namespace farview {
namespace {

using test::showsConnectButton;
using test::titleRows;

// Generous: only a broken run takes this long, and the test then fails.
constexpr double kHomeDeadline = 90;

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The program's top-level window as the X server sees it, and a window manager's close request.
class X11Client {
 public:
  explicit X11Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~X11Client() {
    if (display_) XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  // Whether a window manager runs on the display (it names its check window on the root).
  // One that maps new windows already, not only named on the root window.
  bool hasWindowManager() {
    return !cardinals(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", 1).empty() &&
           desktop::test::windowManagerMapsWindows(display_, kHomeDeadline);
  }

  // The frame a window manager draws around the window: left, right, top, bottom.
  std::optional<Frame> frameExtents() {
    const Window window = find(DefaultRootWindow(display_));
    if (!window) return std::nullopt;
    std::vector<long> values = cardinals(window, "_NET_FRAME_EXTENTS", 4);
    if (values.size() != 4) return std::nullopt;
    return Frame{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
  }

  std::optional<WindowGeometry> geometry() {
    const Window window = find(DefaultRootWindow(display_));
    if (!window) return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    if (attributes.map_state != IsViewable) return std::nullopt;
    WindowGeometry g{0, 0, attributes.width, attributes.height};
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
    return g;
  }

  // What a window manager sends when the user clicks the close button.
  bool requestClose() {
    const Window window = find(DefaultRootWindow(display_));
    if (!window) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    return true;
  }

 private:
  Window find(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      const bool ours = std::strcmp(name, "Farview") == 0;
      XFree(name);
      if (ours) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i]);
    if (children) XFree(children);
    return found;
  }

  std::vector<long> cardinals(Window window, const char* name, long count) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, count, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
  }

  Display* display_;
};

struct HomeWindowRun {
  WindowGeometry window;
  Frame frame;  // all 0 without a window manager
  int titleHeight = 0;
  double closeSeconds = 0;
  std::optional<int> status;  // the program's wait status, once it ended
  std::string errors;         // what it wrote to stderr
};

struct HomeWindowOptions {
  bool withWindowManager = false;
  std::string programPath = FARVIEW_PROGRAM;
  std::map<std::string, std::string> environment;  // set in the program's environment
  bool expectCleanExit = true;  // a failure unless the program ends with status 0
};

// A window manager on the test's display, as on a user's desktop: it puts a frame with a title
// bar around the program's window and sends the close request when the user clicks its button.
class WindowManager {
 public:
  static constexpr const char* kProgram = "/usr/bin/openbox";

  explicit WindowManager(const std::string& display)
      : process_({{kProgram, "--sm-disable"}, {{"DISPLAY", display}}}) {
    X11Client x11(display);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kHomeDeadline);
    while (x11.connected() && process_.started() && !process_.waitForExit(0.05)) {
      if (x11.hasWindowManager()) {
        ready_ = true;
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
    }
  }
  bool ready() const { return ready_; }
  std::string errors() { return process_.errors(); }

 private:
  test::ProgramProcess process_;
  bool ready_ = false;
};

// Starts the program on a display of `screen` with `arguments`, waits for a screenshot that shows
// the home page, looks at the window, then closes it as a user does.
std::optional<HomeWindowRun> runHomeWindow(const std::string& screen,
                                           const std::vector<std::string>& arguments,
                                           const std::filesystem::path& folder,
                                           const HomeWindowOptions& how = {}) {
  web::e2e::XvfbDisplay xvfb(screen + "x24", /*exportDisplay=*/false);
  if (xvfb.display().empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return std::nullopt;
  }
  std::optional<WindowManager> windowManager;
  if (how.withWindowManager) {
    if (!std::filesystem::exists(WindowManager::kProgram)) {
      ADD_FAILURE() << WindowManager::kProgram << " is missing (scripts/setup installs it)";
      return std::nullopt;
    }
    windowManager.emplace(xvfb.display());
    if (!windowManager->ready()) {
      ADD_FAILURE() << "the window manager did not start: " << windowManager->errors();
      return std::nullopt;
    }
  }
  // Screenshots of an earlier run would pass for this one's.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string shot = (folder / "home.png").string();
  test::ProgramProcess::Options options;
  options.arguments = {how.programPath, "--home", (folder / "home").string(), "--screenshot", shot};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  std::vector<std::string> shots;
  for (int second = 2; second <= 80; second += 2) {
    options.arguments.insert(options.arguments.end(),
                             {"--screenshot-after", std::to_string(second)});
    shots.push_back((folder / ("home-" + std::to_string(shots.size() + 1) + ".png")).string());
  }
  options.environment = {{"DISPLAY", xvfb.display()}, {"SDL_VIDEODRIVER", std::nullopt}};
  for (const auto& [name, value] : how.environment) options.environment[name] = value;
  test::ProgramProcess program(options);
  if (!program.started()) {
    ADD_FAILURE() << "the program did not start";
    return std::nullopt;
  }

  std::optional<gfx::Image> page;
  int titleHeight = 0;
  size_t next = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kHomeDeadline);
  while (!page && next < shots.size() && std::chrono::steady_clock::now() < deadline) {
    if (program.waitForExit(0.2)) {
      ADD_FAILURE() << "the program ended by itself: " << program.errors();
      return std::nullopt;
    }
    if (!std::filesystem::exists(shots[next])) continue;
    std::optional<gfx::Image> image = gfx::Image::fromFile(shots[next], 1);
    if (!image) continue;  // still being written
    ++next;
    const std::optional<std::pair<int, int>> title = titleRows(*image);
    if (title && showsConnectButton(*image)) {
      titleHeight = title->second - title->first + 1;
      page = std::move(image);
      // Kept for a person to look at, beside the test's other output.
      std::filesystem::copy_file(shots[next - 1], folder / "page.png",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  if (!page) {
    ADD_FAILURE() << "no screenshot showed the home page; stderr: " << program.errors();
    return std::nullopt;
  }

  X11Client x11(xvfb.display());
  std::optional<WindowGeometry> window = x11.connected() ? x11.geometry() : std::nullopt;
  if (!window) {
    ADD_FAILURE() << "the program's window is not on the display";
    return std::nullopt;
  }
  HomeWindowRun run;
  run.window = *window;
  run.titleHeight = titleHeight;
  if (how.withWindowManager) {
    const std::optional<Frame> frame = x11.frameExtents();
    EXPECT_TRUE(frame) << "the window manager drew no frame";
    run.frame = frame.value_or(Frame{});
  }
  EXPECT_EQ(page->pixelWidth(), window->width);
  EXPECT_EQ(page->pixelHeight(), window->height);

  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(x11.requestClose());
  run.status = program.waitForExit(kHomeDeadline);
  run.closeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  run.errors = program.errors();
  if (how.expectCleanExit) {
    EXPECT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0)
        << "status " << run.status.value_or(-1) << "; stderr: " << run.errors;
  }
  return run;
}

std::filesystem::path outputFolder(const std::string& name) {
  // In the build tree, where a person can look at the screenshots after a run.
  return std::filesystem::current_path() / "home-window-e2e" / name;
}

// A display shorter than the window at scale 2: the window is shrunk to fit, keeping its shape,
// and placed inside the display, so the title and every field can be reached; the page is zoomed
// by as much as the window grew.
TEST(HomeWindowTest, ScaleTwoOnASmallDisplayFitsTheWholeWindowOnScreen) {
  const std::optional<HomeWindowRun> one =
      runHomeWindow("1600x1200", {}, outputFolder("1600x1200-scale1"));
  const std::optional<HomeWindowRun> two =
      runHomeWindow("1600x1200", {"--scale", "2"}, outputFolder("1600x1200-scale2"));
  ASSERT_TRUE(one && two);
  const WindowGeometry& w = two->window;
  EXPECT_GE(w.x, 0);
  EXPECT_GE(w.y, 0);
  EXPECT_LE(w.x + w.width, 1600);
  EXPECT_LE(w.y + w.height, 1200);
  EXPECT_EQ(w.height, 1200) << "as tall as the display allows";
  EXPECT_NEAR(double(w.width) / w.height, 390.0 / 844, 0.005) << "portrait shape kept";
  const double growth = double(w.height) / one->window.height;
  EXPECT_NEAR(double(two->titleHeight) / one->titleHeight, growth, 0.12)
      << "title " << two->titleHeight << " px at scale 2, " << one->titleHeight << " px at 1";
  std::cout << "closing the window took " << one->closeSeconds << " s (scale 1) and "
            << two->closeSeconds << " s (scale 2)\n";
}

// Under a window manager the frame's title bar and borders count too: the whole frame stays on
// the display, and the window is as tall as the display leaves room for beside the frame.
TEST(HomeWindowTest, ScaleTwoUnderAWindowManagerKeepsTheFrameOnScreen) {
  const std::optional<HomeWindowRun> two =
      runHomeWindow("1600x1200", {"--scale", "2"}, outputFolder("1600x1200-scale2-openbox"),
                    {.withWindowManager = true});
  ASSERT_TRUE(two);
  const WindowGeometry& w = two->window;
  const Frame& f = two->frame;
  EXPECT_GT(f.top, 0) << "a title bar";
  EXPECT_GE(w.x - f.left, 0);
  EXPECT_GE(w.y - f.top, 0);
  EXPECT_LE(w.x + w.width + f.right, 1600);
  EXPECT_LE(w.y + w.height + f.bottom, 1200);
  EXPECT_GE(w.height + f.top + f.bottom, 1199) << "as tall as the display allows";
  EXPECT_NEAR(double(w.width) / w.height, 390.0 / 844, 0.005) << "portrait shape kept";
  std::cout << "frame " << f.left << "/" << f.right << "/" << f.top << "/" << f.bottom
            << "; window " << w.width << "x" << w.height << " at (" << w.x << ", " << w.y << ")\n";
  std::cout << "closing the window under a window manager took " << two->closeSeconds << " s\n";
}

// A display that holds the window at scale 2: twice the size, and the page's text twice as tall.
TEST(HomeWindowTest, ScaleTwoOnALargeDisplayDoublesTheWindowAndThePage) {
  const std::optional<HomeWindowRun> one =
      runHomeWindow("3000x2400", {}, outputFolder("3000x2400-scale1"));
  const std::optional<HomeWindowRun> two =
      runHomeWindow("3000x2400", {"--scale", "2"}, outputFolder("3000x2400-scale2"));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->window.width, 390);
  EXPECT_EQ(one->window.height, 844);
  EXPECT_EQ(two->window.width, 780);
  EXPECT_EQ(two->window.height, 1688);
  EXPECT_NEAR(double(two->titleHeight) / one->titleHeight, 2.0, 0.12)
      << "title " << two->titleHeight << " px at scale 2, " << one->titleHeight << " px at 1";
  std::cout << "closing the window took " << one->closeSeconds << " s (scale 1) and "
            << two->closeSeconds << " s (scale 2)\n";
}

// Installed the usual way into a fresh prefix, the program finds its resources and the stand-in
// library there, with nothing of the build tree around it.
TEST(HomeWindowTest, TheInstalledProgramShowsTheHomePage) {
  const std::filesystem::path prefix = outputFolder("installed") / "prefix";
  std::filesystem::remove_all(prefix);
  test::ProgramProcess install(
      {{FARVIEW_CMAKE, "--install", FARVIEW_BUILD_DIR, "--prefix", prefix.string()}});
  const std::optional<int> status = install.waitForExit(kHomeDeadline);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << install.errors();
  for (const char* file :
       {"bin/farview", "lib/libferrolink.so", "share/farview/resources/Info.plist",
        "share/farview/resources/dist/index.html"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
  }
  // Copied out of the build tree: a program that looked there would not find it.
  const std::filesystem::path elsewhere =
      std::filesystem::temp_directory_path() / ("farview-installed-" + std::to_string(getpid()));
  std::filesystem::remove_all(elsewhere);
  std::filesystem::copy(prefix, elsewhere, std::filesystem::copy_options::recursive);
  const std::optional<HomeWindowRun> run =
      runHomeWindow("1280x1024", {}, outputFolder("installed") / "run",
                    {.programPath = (elsewhere / "bin/farview").string()});
  EXPECT_TRUE(run);
  std::filesystem::remove_all(elsewhere);
}

// The end-to-end tests run their programs without the leak check at exit (see their test
// environment); this one turns it back on for the program as a user starts and closes it, the
// home page drawn by WebKit in between. The checker's own stop-the-world thread now and then
// crashes on a thread that is just ending ("Tracer caught signal"): then nothing was checked, and
// the program runs again, at most three times.
TEST(HomeWindowTest, ClosingTheWindowLeavesNoLeak) {
#ifndef FARVIEW_E2E_ASAN
  GTEST_SKIP() << "the leak checker comes with the AddressSanitizer build";
#endif
  const char* inherited = std::getenv("LSAN_OPTIONS");
  HomeWindowOptions how;
  how.environment["LSAN_OPTIONS"] =
      std::string(inherited ? inherited : "") + ":detect_leaks=1:print_suppressions=1";
  how.expectCleanExit = false;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::optional<HomeWindowRun> run =
        runHomeWindow("1280x1024", {}, outputFolder("leak-check"), how);
    ASSERT_TRUE(run);
    const bool leaks =
        run->errors.find("LeakSanitizer: detected memory leaks") != std::string::npos;
    if (!leaks && run->errors.find("Tracer caught signal") != std::string::npos) {
      std::cout << "attempt " << attempt << ": the leak checker crashed before it checked\n";
      continue;
    }
    EXPECT_FALSE(leaks) << run->errors;
    // The system libraries' leaks it was told to let pass are listed: it did look.
    EXPECT_NE(run->errors.find("Suppressions used:"), std::string::npos)
        << "the leak checker did not run; stderr: " << run->errors;
    EXPECT_TRUE(run->status && WIFEXITED(*run->status) && WEXITSTATUS(*run->status) == 0)
        << "status " << run->status.value_or(-1) << "; stderr: " << run->errors;
    return;
  }
  FAIL() << "the leak checker crashed in three runs in a row";
}

}  // namespace
}  // namespace farview
