// The stream view over a live session on the stand-in host, in a real window on a private X
// server: what the X server's test extension types, points, clicks and scrolls, and SDL's finger
// events, reach the host's desktop. Checked from the host's state and the decoded picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/HostWindow.h"
#include "gfx/Image.h"
#include "stream/input/testing/StreamInputScreen.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace farview {
namespace {

using testing::PassThroughTransport;
using testing::StreamInputScreen;

constexpr double kScreenDeadline = 60;

bool serveScreenUntil(const std::function<bool()>& done, double seconds = kScreenDeadline) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    base::RunLoop::main().runOnce(0.005);
  }
  return true;
}

// Serves the loop for a while, so that the host has applied what was sent.
void serveFor(double seconds) {
  serveScreenUntil([] { return false; }, seconds);
}

base::Value state() {
  auto s = PassThroughTransport::shared().latestState();
  return s ? *s : base::Value();
}

// A user at the X server, on a connection of its own.
class XUser {
 public:
  XUser() : display_(XOpenDisplay(nullptr)) {}
  ~XUser() {
    if (display_) XCloseDisplay(display_);
  }
  explicit operator bool() const { return display_ != nullptr; }
  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down, CurrentTime);
    XFlush(display_);
  }
  // Keys one at a time, the loop served in between, as a typist's keys come.
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    XFlush(display_);
    serveFor(0.03);
  }
  void type(KeySym sym, bool shift) {
    if (shift) key(XK_Shift_L, true);
    key(sym, true);
    key(sym, false);
    if (shift) key(XK_Shift_L, false);
  }

 private:
  Display* display_;
};

void pushFinger(uint32_t type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1;
  SDL_PushEvent(&e);
}

class StreamInputScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display: install Xvfb or set DISPLAY";
  }
};

TEST_F(StreamInputScreenTest, KeysPointerWheelAndFingersReachTheHostsDesktop) {
  StreamInputScreen::Options options;
  StreamInputScreen screen(options);
  std::string error;
  ASSERT_TRUE(screen.start(&error)) << error;
  ASSERT_TRUE(serveScreenUntil([&] { return screen.isShowingVideo(); })) << "no picture";
  XUser user;
  ASSERT_TRUE(user);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(screen.host().hostWindow().sdlWindow(), &wx, &wy);
  const auto folder = std::filesystem::temp_directory_path() /
                      ("farview-stream-input-e2e-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  // The pointer: the first hover only sets the base, the next is placed on the host. The view is
  // 640 x 360 points over a 320 x 180 host: (401, 99) in the view is (200, 49) there.
  user.move(wx + 300, wy + 100);
  serveFor(0.2);
  user.move(wx + 400, wy + 100);
  ASSERT_TRUE(serveScreenUntil([] {
    const base::Value s = state();
    return s.is_object() && s["pointer"] == base::Value::array({200, 49});
  })) << state().dump();
  EXPECT_EQ(screen.host().hostWindow().sdlWindow() != nullptr, true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the pointer is hidden over the picture";

  // A click leaves a ring on the host's desktop.
  ASSERT_TRUE(screen.host().saveScreenshot((folder / "before-click.png").string()));
  user.button(1, true);
  user.button(1, false);
  serveFor(0.5);
  ASSERT_TRUE(screen.host().saveScreenshot((folder / "after-click.png").string()));
  auto before = gfx::Image::fromFile((folder / "before-click.png").string(), 1);
  auto after = gfx::Image::fromFile((folder / "after-click.png").string(), 1);
  ASSERT_TRUE(before && after);
  int changed = 0;
  for (int y = 60; y < 140; ++y) {
    for (int x = 360; x < 440; ++x) {
      const auto a = before->colorAt(x, y).rgba(), b = after->colorAt(x, y).rgba();
      if (std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) > 0.2) {
        ++changed;
      }
    }
  }
  EXPECT_GT(changed, 30) << "no ring around the click";
  EXPECT_EQ(state()["buttons"], 0) << "the button came up";

  // "Hi!" typed on the keyboard goes into the host's Notes window.
  user.type(XK_h, true);
  user.type(XK_i, false);
  user.type(XK_1, true);
  ASSERT_TRUE(serveScreenUntil([] {
    const base::Value s = state();
    return s.is_object() && s["text"].is_string() &&
           s["text"].get<std::string>().find("Hi!") != std::string::npos;
  })) << state().dump();

  // The wheel scrolls the List window.
  const auto wheelBefore = state()["wheelTotal"];
  user.button(5, true);
  user.button(5, false);
  user.button(5, true);
  user.button(5, false);
  ASSERT_TRUE(serveScreenUntil([&] { return state()["wheelTotal"] != wheelBefore; }))
      << state().dump();

  // Fingers in native mode leave numbered markers.
  Settings settings;
  settings.setTouchMode(StreamTouchModeNativeTouch);
  settings.storeSettings();
  screen.view->updateMouseMode();
  pushFinger(SDL_FINGERDOWN, 1, 0.25f, 0.5f);
  pushFinger(SDL_FINGERDOWN, 2, 0.75f, 0.5f);
  ASSERT_TRUE(serveScreenUntil([] { return state()["touches"].size() == 2; })) << state().dump();
  serveFor(0.3);  // the picture that shows them
  ASSERT_TRUE(screen.host().saveScreenshot((folder / "touch-markers.png").string()));
  EXPECT_NEAR(state()["touches"][0]["x"].get<double>(), 0.25, 0.01);
  pushFinger(SDL_FINGERUP, 1, 0.25f, 0.5f);
  pushFinger(SDL_FINGERUP, 2, 0.75f, 0.5f);
  ASSERT_TRUE(serveScreenUntil([] { return state()["touches"].empty(); })) << state().dump();

  // In trackpad mode a finger moves the host pointer relatively.
  settings.setTouchMode(StreamTouchModePad);
  settings.storeSettings();
  screen.view->updateMouseMode();
  const base::Value start = state()["pointer"];
  pushFinger(SDL_FINGERDOWN, 3, 0.5f, 0.5f);
  serveFor(0.05);
  pushFinger(SDL_FINGERMOTION, 3, 0.55f, 0.5f);
  serveFor(0.05);
  pushFinger(SDL_FINGERUP, 3, 0.55f, 0.5f);
  ASSERT_TRUE(serveScreenUntil([&] {
    const base::Value p = state()["pointer"];
    return p.is_array() && p[0].get<int>() > start[0].get<int>() && p[1] == start[1];
  })) << state().dump()
      << " from " << start.dump();
  serveFor(0.3);
  screen.host().saveScreenshot((folder / "final.png").string());
  std::printf("screenshots in %s\n", folder.c_str());
  screen.stop();
}

}  // namespace
}  // namespace farview
