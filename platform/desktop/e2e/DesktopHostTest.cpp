// The host with a real X11 window on a private X server: the view tree drawn, real mouse and
// keyboard input (made by the X server's test extension, so it arrives the way a user's does),
// web pages laid over the window where their views are, and screenshots.
#include "desktop/DesktopHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/HostWindow.h"
#include "desktop/SdlEventSource.h"
#include "ui/control/Button.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/test/GoldenImage.h"
#include "web/WebView.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace desktop {
namespace {

using ::testing::ElementsAre;

// Generous: only a host that never sees the input takes this long, and the test then fails.
constexpr double kDeadline = 30;

class KeyProbe : public ui::View {
 public:
  KeyProbe(const gfx::Rect& frame, std::vector<std::string>* log) : View(frame), log_(log) {}
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const ui::Presses& presses, const ui::PressesEvent&) override {
    log_->push_back("down " + std::to_string(presses.front()->key()->keyCode()));
  }
  void pressesEnded(const ui::Presses& presses, const ui::PressesEvent&) override {
    log_->push_back("up " + std::to_string(presses.front()->key()->keyCode()));
  }

 private:
  std::vector<std::string>* log_;
};

// What a user does, through the X server: a click at a root-window point, then the A key.
void clickAndType(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  const KeyCode a = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, a, True, CurrentTime);
  XTestFakeKeyEvent(display, a, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
}

TEST(DesktopHostWindowTest, DrawsTheViewTreeTakesRealInputAndSavesScreenshots) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  const auto dir =
      std::filesystem::temp_directory_path() / ("farview-desktop-e2e-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  HostOptions options;
  options.portraitSize = {300, 400};
  options.screenshotPath = (dir / "start.png").string();
  options.screenshotTimes = {0};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  EXPECT_GE(host.eventSource().connectionDescriptor(), 0) << "the X connection is polled";

  std::vector<std::string> log;
  auto window = std::make_shared<ui::Window>();
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom, gfx::Rect{50, 100, 200, 100});
  button->setBackgroundColor(gfx::Color::kBlue);
  auto probe = std::make_shared<KeyProbe>(gfx::Rect{0, 300, 300, 100}, &log);
  window->addSubview(button);
  window->addSubview(probe);
  ASSERT_TRUE(probe->becomeFirstResponder());
  host.setWindow(window);
  const std::string afterClick = (dir / "clicked.png").string();
  bool saved = false;
  // Read before the end, which takes the application to the background.
  std::optional<HostState> stateWhenTyped;
  auto finishWhenTyped = [&] {
    if (log.size() == 3 && !saved) {
      saved = host.saveScreenshot(afterClick);
      stateWhenTyped = host.lifecycle().state();
      host.terminate();
    }
  };
  button->addAction(
      [&log](ui::Control& sender, const ui::Event*) {
        log.push_back("clicked");
        sender.setBackgroundColor(gfx::Color::kGreen);
      },
      ui::kControlEventTouchUpInside);

  // The user acts once the first screenshot is saved, so that it shows the window untouched.
  std::thread user;
  auto check = base::Timer::scheduledTimer(0.01, true, [&](base::Timer&) {
    if (!user.joinable() && std::filesystem::exists(options.screenshotPath)) {
      int x = 0;
      int y = 0;
      SDL_GetWindowPosition(host.hostWindow().sdlWindow(), &x, &y);
      user = std::thread(clickAndType, x + 150, y + 150);
    }
    finishWhenTyped();
  });
  auto deadline = base::Timer::scheduledTimer(kDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "the input never arrived";
    host.terminate();
  });
  host.run();
  check->invalidate();
  deadline->invalidate();
  if (user.joinable()) user.join();

  EXPECT_THAT(log, ElementsAre("clicked", "down 4", "up 4"));
  EXPECT_EQ(stateWhenTyped, HostState::kActive) << "the window was given the focus";
  auto first = gfx::Image::fromFile(options.screenshotPath, 1);
  ASSERT_TRUE(first) << "the --screenshot-after screenshot";
  EXPECT_EQ(first->pixelWidth(), 300);
  EXPECT_EQ(first->pixelHeight(), 400);
  ui::test::expectColor(first->colorAt(150, 150), gfx::Color::kBlue);
  ASSERT_TRUE(saved);
  auto second = gfx::Image::fromFile(afterClick, 1);
  ASSERT_TRUE(second);
  ui::test::expectColor(second->colorAt(150, 150), gfx::Color::kGreen);
  std::filesystem::remove_all(dir);
}

TEST(DesktopHostWindowTest, AWebPageShowsOverTheWindowWhereItsViewIs) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under Xvfb (xvfb-run)";
  const auto dir =
      std::filesystem::temp_directory_path() / ("farview-desktop-web-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "page.html")
      << "<!doctype html><html><body style=\"margin:0;background:#00ff00\"></body></html>";
  HostOptions options;
  options.portraitSize = {300, 400};
  DesktopHost host(options);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;

  auto window = std::make_shared<ui::Window>();
  window->setBackgroundColor(gfx::Color::kRed);
  auto page = std::make_shared<web::WebView>(gfx::Rect{0, 200, 300, 200});
  window->addSubview(page);
  host.setWindow(window);
  const std::string url = "file://" + (dir / "page.html").string();
  page->loadFileURL(url, url);

  // The page appears once the engine has drawn it; until then the window's red, or the engine's
  // white, shows there.
  const std::string shot = (dir / "shot.png").string();
  std::optional<gfx::Image> image;
  auto look = base::Timer::scheduledTimer(0.2, true, [&](base::Timer&) {
    if (!host.saveScreenshot(shot)) return;
    image = gfx::Image::fromFile(shot, 1);
    // White first (the engine's empty page), then the page's green.
    const auto c = image ? image->colorAt(150, 300).rgba() : gfx::Color::kClear.rgba();
    if (c.green > 0.9 && c.red < 0.1) host.terminate();
  });
  // Generous: the first page in a new build's environment runs the sandbox's trial page first,
  // and a loaded two-core machine takes its time over both.
  auto deadline = base::Timer::scheduledTimer(150, false, [&](base::Timer&) {
    ADD_FAILURE() << "the page never showed";
    host.terminate();
  });
  host.run();
  look->invalidate();
  deadline->invalidate();
  ASSERT_TRUE(image);
  ui::test::expectColor(image->colorAt(150, 300), gfx::Color::kGreen);
  {
    SCOPED_TRACE("above the page's view, the window shows");
    ui::test::expectColor(image->colorAt(150, 100), gfx::Color::kRed);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace desktop
