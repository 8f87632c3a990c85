// What a person sees while the home page gives way to the stream under a window manager
// (openbox), read from the X server as the window turns: no look at the program's window shows
// the desktop (the root's colour) through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/test/ScopedTempContainer.h"

#include "StreamProgram.h"

// After the headers above: Xlib's macros would break them.
#include <X11/Xutil.h>

#include "desktop/TestWindowManagerProbe.h"

namespace farview {
namespace {

using stream_e2e::haveDisplay;
using stream_e2e::inChild;
using stream_e2e::Program;

// The desktop's colour: nothing the program draws is this.
constexpr unsigned long kRootRed = 255, kRootGreen = 0, kRootBlue = 255;

// Looks at the program's window on the X server every few milliseconds on a thread of its own:
// the server held while one look takes the window's place and its pixels (from the root window,
// as the screen shows them), so that the two agree.
class WindowWatcher {
 public:
  explicit WindowWatcher(::Window window) : window_(window) {
    thread_ = std::thread([this] { watch(); });
  }
  ~WindowWatcher() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int looks() const { return looks_; }
  int desktopLooks() const { return desktopLooks_; }
  // The most pixels of the desktop one look saw, and that look's window size.
  int mostDesktopPixels() const { return mostDesktop_; }
  std::string worstSize() const { return worstSize_; }
  // Where the frame was seen, in order, each place once ("WxH+X+Y"): the window goes straight
  // from where it was to where it ends, with no place in between (where the desktop would show
  // where the window is going).
  std::vector<std::string> places() const { return places_; }

 private:
  void watch() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const ::Window root = DefaultRootWindow(display);
    while (!stopping_) {
      XGrabServer(display);
      // The window as a person sees it: the window manager's frame around ours, whose inside is
      // ours to fill.
      ::Window frame = window_;
      for (;;) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, frame, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || !parent) break;
        frame = parent;
      }
      XWindowAttributes attributes, ours;
      int x = 0, y = 0;
      ::Window child = 0;
      XImage* image = nullptr;
      if (XGetWindowAttributes(display, window_, &ours) &&
          XGetWindowAttributes(display, frame, &attributes) && attributes.map_state == IsViewable &&
          XTranslateCoordinates(display, frame, root, 0, 0, &x, &y, &child)) {
        // The part on the screen.
        const int left = std::max(0, x), top = std::max(0, y);
        const int right = std::min(x + attributes.width, DisplayWidth(display, 0));
        const int bottom = std::min(y + attributes.height, DisplayHeight(display, 0));
        if (right > left && bottom > top) {
          image = XGetImage(display, root, left, top, unsigned(right - left),
                            unsigned(bottom - top), AllPlanes, ZPixmap);
        }
      }
      XUngrabServer(display);
      XFlush(display);
      if (image) {
        int desktop = 0;
        for (int j = 0; j < image->height; j += 2) {
          for (int i = 0; i < image->width; i += 2) {
            // Read in place where the pixels are 32-bit words (XGetPixel is slow enough under a
            // sanitizer to thin the looks out).
            const unsigned long p =
                image->bits_per_pixel == 32 && image->byte_order == LSBFirst
                    ? reinterpret_cast<const uint32_t*>(image->data +
                                                        size_t(j) * image->bytes_per_line)[i]
                    : XGetPixel(image, i, j);
            desktop += ((p >> 16) & 0xff) == kRootRed && ((p >> 8) & 0xff) == kRootGreen &&
                       (p & 0xff) == kRootBlue;
          }
        }
        ++looks_;
        const std::string place = std::to_string(attributes.width) + "x" +
                                  std::to_string(attributes.height) + "+" + std::to_string(x) +
                                  "+" + std::to_string(y);
        if (places_.empty() || places_.back() != place) places_.push_back(place);
        if (desktop) ++desktopLooks_;
        if (desktop * 4 > mostDesktop_) {
          mostDesktop_ = desktop * 4;  // every other pixel of every other row looked at
          worstSize_ = std::to_string(attributes.width) + "x" + std::to_string(attributes.height) +
                       " frame around the " + std::to_string(ours.width) + "x" +
                       std::to_string(ours.height);
        }
        XDestroyImage(image);
      }
      usleep(2000);
    }
    XCloseDisplay(display);
  }

  const ::Window window_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> looks_{0};
  std::atomic<int> desktopLooks_{0};
  std::atomic<int> mostDesktop_{0};
  std::string worstSize_;
  std::vector<std::string> places_;
  std::thread thread_;
};

// Under openbox, which sizes and places its frame around the window, and with no window manager,
// where the window's own size changes at once.
class ScreenSwitchPixelsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

// Page to stream and back, a few times: the window grows to landscape and shrinks again, every
// look at it shows only what the program painted (its own backdrop included), and it goes from
// its old place to its new one in one step.
TEST_P(ScreenSwitchPixelsTest, TheDesktopNeverShowsThroughTheTurningWindow) {
  const bool windowManager = GetParam();
  inChild(
      [windowManager] {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        XSetWindowBackground(display, DefaultRootWindow(display),
                             (kRootRed << 16) | (kRootGreen << 8) | kRootBlue);
        XClearWindow(display, DefaultRootWindow(display));
        XSync(display, False);
        std::optional<desktop::test::Openbox> wm;
        if (windowManager) {
          wm.emplace();
          ASSERT_TRUE(wm->mapsWindows(display, stream_e2e::kDeadline)) << "openbox did not start";
        }

        base::test::ScopedTempContainer container;
        Program p("");
        p.run([&] {
          ASSERT_TRUE(p.waitForPage()) << "the page did not load";
          SDL_SysWMinfo info;
          SDL_VERSION(&info.version);
          ASSERT_TRUE(SDL_GetWindowWMInfo(p.program().host().hostWindow().sdlWindow(), &info));
          const ::Window window = info.info.x11.window;
          // Watches the window while `turn` makes it turn.
          auto watchTurn = [&](const char* what, const std::function<bool()>& turn) {
            SCOPED_TRACE(what);
            p.serve(0.5);
            WindowWatcher watcher(window);
            ASSERT_TRUE(turn()) << p.describe();
            p.serve(0.5);
            watcher.stop();
            // A busy machine (or a sanitizer's build) looks less often; a few looks while the
            // window turns are enough to have watched it.
            EXPECT_GE(watcher.looks(), 3);
            EXPECT_EQ(watcher.desktopLooks(), 0)
                << "of " << watcher.looks() << " looks; up to " << watcher.mostDesktopPixels()
                << " pixels of the desktop in the " << watcher.worstSize() << " window";
            EXPECT_LE(watcher.places().size(), 2u)
                << "the window stopped on its way at "
                << ::testing::PrintToString(watcher.places());
          };
          for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            watchTurn("to the stream", [&] { return p.connectAndWatch("e2e-pc"); });
            ASSERT_TRUE(p.openOverlay()) << p.describe();
            watchTurn("back to the page", [&] {
              return p.clickWhenThere("stream.settings.exitStream") && p.backOnThePage();
            });
          }
        });
        XCloseDisplay(display);
      },
      300);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ScreenSwitchPixelsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderOpenbox" : "WithoutAWindowManager";
                         });

}  // namespace
}  // namespace farview
