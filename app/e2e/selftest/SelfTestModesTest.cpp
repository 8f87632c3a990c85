// The self-test launch modes end to end: each mode starts in a child process of its own, with
// DesktopProgram started as the program's main starts it and the mode's switch among the
// arguments, on a private X server. Clicks come through the X server's test extension. The
// screenshots are kept in the build tree (selftest-e2e/<mode>/) for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/Clock.h"
#include "base/KeyValueStore.h"
#include "base/ProcessInfo.h"
#include "base/PropertyList.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/ServeMainLoop.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "ferrolink/RecordingTransport.h"
#include "gfx/Image.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopProgram.h"
#include "shell/selftest/ComputerKeyboardSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestHostViewController.h"
#include "shell/selftest/KeyboardEditorSelfTestPlans.h"
#include "shell/selftest/StreamVisualSelfTestHostViewController.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutControlView.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "sys/DeviceFacts.h"
#include "ui/control/Button.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/NavigationBar.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"
#include "web/e2e/XvfbDisplay.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace farview {
namespace {

constexpr double kDeadline = 30;

[[maybe_unused]] const bool g_xvfb = web::e2e::useXvfbForTheWholeRun();

bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Runs `body` in a child process and waits for it; the child reports its own failures.
void inChild(const std::function<void()>& body, unsigned limitSeconds = 120) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(limitSeconds);
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the scenario failed (its messages are above); status " << status;
}

std::filesystem::path screenshotFolder(const std::string& mode) {
  const auto folder = std::filesystem::path(FARVIEW_BUILD_DIR) / "selftest-e2e" / mode;
  std::filesystem::create_directories(folder);
  return folder;
}

// The root window's colour while the built program starts: nothing the program draws is this, so
// where it shows inside the program's window, the window showed the desktop behind it.
constexpr unsigned long kRootRed = 255, kRootGreen = 0, kRootBlue = 255;

void paintRoot() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const ::Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, (kRootRed << 16) | (kRootGreen << 8) | kRootBlue);
  XClearWindow(display, root);
  XSync(display, False);
  XCloseDisplay(display);
}

struct FirstLooks {
  // The window's first drawn frame.
  std::optional<gfx::Image> first;
  int looks = 0;
  // The looks that showed the root's colour inside the window, and the first of them.
  int desktopLooks = 0;
  std::optional<gfx::Image> desktop;
};

// What the X server shows of the program's window (named "Farview") once it is on screen, as a
// user's eye would see it: read with XGetImage from the window, not drawn by the program.
// Looked at every few milliseconds from the moment the window is viewable until its first drawn
// frame and a little after, it is the window's first drawn frame, and whether the desktop ever
// showed through it.
FirstLooks lookAtProgramWindow(double deadline) {
  FirstLooks result;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return result;
  // Windows come and go while the tree is walked (the program's own, other programs'): a request
  // on one that has gone fails, which is no reason to end the test.
  const auto previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::function<::Window(::Window)> find = [&](::Window window) -> ::Window {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      const bool named = std::string(name) == "Farview";
      XFree(name);
      XWindowAttributes attributes;
      if (named && XGetWindowAttributes(display, window, &attributes) &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i]);
    if (children) XFree(children);
    return found;
  };
  ::Window window = 0;
  while (!(window = find(DefaultRootWindow(display))) && base::Clock::realNow() < deadline) {
    usleep(5 * 1000);
  }
  auto grab = [&]() -> std::optional<gfx::Image> {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    XImage* pixels = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                               unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!pixels) return std::nullopt;
    std::vector<uint8_t> bgra(size_t(attributes.width) * size_t(attributes.height) * 4);
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long p = XGetPixel(pixels, x, y);
        uint8_t* out = &bgra[(size_t(y) * size_t(attributes.width) + size_t(x)) * 4];
        out[0] = uint8_t(p & 0xff);
        out[1] = uint8_t((p >> 8) & 0xff);
        out[2] = uint8_t((p >> 16) & 0xff);
        out[3] = 255;
      }
    }
    XDestroyImage(pixels);
    return gfx::Image::fromPixels(attributes.width, attributes.height, bgra,
                                  size_t(attributes.width) * 4);
  };
  // Nothing presented yet is not a frame: the look waits for the first one, whole or not. Until
  // then the window shows one colour (the colour it is filled with before its first frame).
  auto nothingDrawn = [](const gfx::Image& image) {
    const auto first = image.colorAt(0, 0).rgba();
    int drawn = 0, total = 0;
    for (int y = 0; y < image.pixelHeight(); y += 8) {
      for (int x = 0; x < image.pixelWidth(); x += 8) {
        const auto c = image.colorAt(x, y).rgba();
        ++total;
        if (std::abs(c.red - first.red) * 255 > 6 || std::abs(c.green - first.green) * 255 > 6 ||
            std::abs(c.blue - first.blue) * 255 > 6) {
          ++drawn;
        }
      }
    }
    return drawn * 50 < total;
  };
  auto showsDesktop = [](const gfx::Image& image) {
    for (int y = 0; y < image.pixelHeight(); y += 4) {
      for (int x = 0; x < image.pixelWidth(); x += 4) {
        const auto c = image.colorAt(x, y).rgba();
        if (std::abs(c.red * 255 - kRootRed) <= 8 && std::abs(c.green * 255 - kRootGreen) <= 8 &&
            std::abs(c.blue * 255 - kRootBlue) <= 8) {
          return true;
        }
      }
    }
    return false;
  };
  auto look = [&]() -> std::optional<gfx::Image> {
    std::optional<gfx::Image> image = grab();
    if (!image) return image;
    ++result.looks;
    if (showsDesktop(*image)) {
      if (!result.desktopLooks++) result.desktop = image;
    }
    return image;
  };
  if (window) {
    std::optional<gfx::Image> image = look();
    while (image && nothingDrawn(*image) && base::Clock::realNow() < deadline) {
      usleep(5 * 1000);
      image = look();
    }
    if (image && !nothingDrawn(*image)) result.first = image;
    // And a little longer: the frames right after the first must not show it either.
    for (int i = 0; i < 20 && image; ++i) {
      usleep(5 * 1000);
      image = look();
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  return result;
}

// The share of pixels of two images of one size that differ by more than a few levels, and the
// share that `later` draws where `first` left black (a frame drawn for another size of window).
struct Difference {
  double differing = 1;
  double missing = 1;
};
Difference differenceOf(const gfx::Image& first, const gfx::Image& later) {
  if (first.pixelWidth() != later.pixelWidth() || first.pixelHeight() != later.pixelHeight()) {
    return {};
  }
  size_t differing = 0, missing = 0, total = 0;
  for (int y = 0; y < first.pixelHeight(); y += 2) {
    for (int x = 0; x < first.pixelWidth(); x += 2) {
      const auto p = first.colorAt(x, y).rgba(), q = later.colorAt(x, y).rgba();
      ++total;
      if (std::abs(p.red - q.red) * 255 > 8 || std::abs(p.green - q.green) * 255 > 8 ||
          std::abs(p.blue - q.blue) * 255 > 8) {
        ++differing;
        if (p.red + p.green + p.blue == 0) ++missing;
      }
    }
  }
  if (!total) return {};
  return {double(differing) / double(total), double(missing) / double(total)};
}

// Whether a pixel is within a few levels of an 8-bit colour.
bool near(const gfx::Image& image, int x, int y, int r, int g, int b, int tolerance = 6) {
  const auto c = image.colorAt(x, y).rgba();
  return std::abs(int(c.red * 255 + 0.5) - r) <= tolerance &&
         std::abs(int(c.green * 255 + 0.5) - g) <= tolerance &&
         std::abs(int(c.blue * 255 + 0.5) - b) <= tolerance;
}

// The visible controls of the preview plan, in its order.
const std::vector<std::string> kPreviewControls = {
    "preview_move", "preview_mouse_left", "preview_mouse_right", "preview_u", "preview_i",
    "preview_j",    "preview_k",          "preview_scroll_up",   "preview_scroll_down",
    "preview_del"};

// The title of the selected button of a group, or "" when none is.
std::string selectedTitle(const std::vector<std::shared_ptr<ui::Button>>& buttons) {
  for (const auto& button : buttons) {
    if (button->isSelected()) return button->titleForState(ui::kControlStateNormal).value_or("");
  }
  return "";
}

// The identifiers of the control views shown under `view`, in drawing order.
std::vector<std::string> shownControlIdentifiers(const std::shared_ptr<ui::View>& view) {
  std::vector<std::string> identifiers;
  if (!view || view->isHidden()) return identifiers;
  if (auto control = std::dynamic_pointer_cast<VirtualControlLayoutControlView>(view)) {
    identifiers.push_back(control->item()->identifier());
    return identifiers;
  }
  for (const auto& subview : view->subviews()) {
    for (std::string& identifier : shownControlIdentifiers(subview)) {
      identifiers.push_back(std::move(identifier));
    }
  }
  return identifiers;
}

// Every stored plan as its bytes, in the library's order.
std::vector<std::string> storedPlans() {
  std::vector<std::string> plans;
  for (const auto& plan : KeyboardPlanStore::allPlans()) {
    const auto bytes = plan->archivedData().value_or(std::vector<uint8_t>{});
    plans.emplace_back(bytes.begin(), bytes.end());
  }
  return plans;
}

// One mode of the program in this process, driven through the X server.
class SelfTestProgram {
 public:
  explicit SelfTestProgram(std::string mode, std::vector<std::string> switches)
      : mode_(std::move(mode)), switches_(std::move(switches)) {
    display_ = XOpenDisplay(nullptr);
  }
  ~SelfTestProgram() {
    if (display_) XCloseDisplay(display_);
  }

  void run(const std::function<void()>& script) {
    std::vector<std::string> arguments = {"farview"};
    arguments.insert(arguments.end(), switches_.begin(), switches_.end());
    base::ProcessInfo::processInfo().setArguments(arguments);
    program_ = std::make_unique<DesktopProgram>(DesktopProgram::Options{});
    std::string error;
    ASSERT_TRUE(program_->start(&error)) << error;
    ASSERT_TRUE(display_) << "no connection to the X server";
    SDL_AddEventWatch(&SelfTestProgram::countRelease, this);
    auto start = base::Timer::scheduledTimer(0, false, [&](base::Timer& timer) {
      timer.invalidate();
      script();
      program_->host().terminate();
    });
    program_->run();
    SDL_DelEventWatch(&SelfTestProgram::countRelease, this);
  }

  bool serveUntil(const std::function<bool()>& done, double seconds = kDeadline) {
    return base::test::serveMainLoopUntil(done, seconds);
  }
  void serve(double seconds) {
    serveUntil([] { return false; }, seconds);
  }

  std::shared_ptr<ui::Window> window() const { return program_->delegate()->window(); }
  std::shared_ptr<ui::ViewController> root() const { return window()->rootViewController(); }

  // The visible view whose identifier, label text or button title is `name`, front first.
  std::shared_ptr<ui::View> find(const std::string& name) const { return find(window(), name); }
  // The same, among `view` and the views inside it.
  static std::shared_ptr<ui::View> find(const std::shared_ptr<ui::View>& view,
                                        const std::string& name) {
    if (!view || view->isHidden()) return nullptr;
    if (view->accessibilityIdentifier() == name) return view;
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text() == name) {
      return view;
    }
    if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
        button && button->titleForState(ui::kControlStateNormal) == name) {
      return view;
    }
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      if (auto found = find(*it, name)) return found;
    }
    return nullptr;
  }

  // Clicks the middle of a view through the X server, once a click there reaches it.
  bool click(const std::shared_ptr<ui::View>& view) {
    if (!view || !view->window()) return false;
    const gfx::Point centre = view->convertPoint(view->bounds().center(), nullptr);
    bool reachable = false;
    for (auto v = view->window()->hitTest(centre, nullptr); v; v = v->superview()) {
      reachable = reachable || v == view;
    }
    if (!reachable) return false;
    SDL_Window* sdl = program_->host().hostWindow().sdlWindow();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    const double scale = w / window()->bounds().size.width;
    XTestFakeMotionEvent(display_, -1, x + int(centre.x * scale), y + int(centre.y * scale),
                         CurrentTime);
    XFlush(display_);
    serve(0.05);
    const int before = releases_.load();
    for (bool down : {true, false}) {
      XTestFakeButtonEvent(display_, 1, down, CurrentTime);
      XFlush(display_);
      serve(0.05);
    }
    // Done once the program has the release from the X server: on a busy machine that can take
    // longer than any fixed wait, and what the click does is looked at right after it.
    serveUntil([&] { return releases_.load() > before; }, 10);
    serve(0.05);
    return true;
  }
  bool clickWhenThere(const std::string& name) {
    return serveUntil([&] { return click(find(name)); });
  }

  // The host's own screenshot, kept for a person to look at, and read back.
  std::optional<gfx::Image> screenshot(const std::string& name) {
    serve(0.3);
    const auto path = screenshotFolder(mode_) / (name + ".png");
    if (!program_->host().saveScreenshot(path.string())) return std::nullopt;
    return gfx::Image::fromFile(path.string(), 1);
  }

 private:
  std::string mode_;
  std::vector<std::string> switches_;
  Display* display_ = nullptr;
  std::unique_ptr<DesktopProgram> program_;
  std::atomic<int> releases_{0};  // mouse-button releases SDL has taken from the X server

  static int SDLCALL countRelease(void* self, SDL_Event* event) {
    if (event->type == SDL_MOUSEBUTTONUP) ++static_cast<SelfTestProgram*>(self)->releases_;
    return 0;
  }
};

class SelfTestModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does)";
  }
};

TEST_F(SelfTestModesTest, ComputerKeyboardForAMacHost) {
  inChild([] {
    base::test::ScopedTempContainer container;
    ferrolink::testing::RecordingTransport recorder;
    ScopedTransport transport{ferrolink::testing::RecordingTransport::functions()};
    SelfTestProgram p("computer-keyboard",
                      {"-ComputerKeyboardSelfTestEnabled", "-ComputerKeyboardSelfTestHostOS", "mac"});
    p.run([&] {
      auto host = std::dynamic_pointer_cast<ComputerKeyboardSelfTestHostViewController>(p.root());
      ASSERT_TRUE(host);
      ASSERT_TRUE(p.serveUntil([&] {
        return p.window()->bounds().size.width == 1280 && host->panelView()->frame().size.height > 0;
      }));
      EXPECT_EQ(host->panelView()->convertRect(host->panelView()->bounds(), nullptr),
                (gfx::Rect{0, 720 - 245, 1280, 245}));
      auto keyboard = host->keyboardView();
      EXPECT_EQ(keyboard->hostOS(), 2);
      EXPECT_TRUE(p.find("Option")) << "mac labels";
      EXPECT_TRUE(p.find("⌘"));
      EXPECT_FALSE(p.find("Alt"));

      auto image = p.screenshot("panel");
      ASSERT_TRUE(image);
      const double s = image->pixelWidth() / 1280.0;
      EXPECT_TRUE(near(*image, int(640 * s), int(200 * s), 14, 16, 18)) << "the backdrop";
      EXPECT_TRUE(near(*image, int(20 * s), int(480 * s), 39, 40, 47)) << "the tab header";
      // The blue underline under "电脑键盘", 6 pt above the header's bottom.
      const gfx::Rect tab = host->computerKeyboardTab()->convertRect(
          host->computerKeyboardTab()->bounds(), nullptr);
      EXPECT_TRUE(near(*image, int(tab.midX() * s), int((475 + 42 - 7) * s), 75, 141, 255, 20))
          << "the underline";

      ASSERT_TRUE(p.clickWhenThere("A"));
      std::vector<std::tuple<int64_t, int64_t>> sent;
      for (const auto& call : recorder.calls("vivuv_send_keyboard_event")) {
        sent.emplace_back(call.args[0], call.args[1]);
      }
      EXPECT_EQ(sent, (std::vector<std::tuple<int64_t, int64_t>>{{65, kStreamKeyActionDown},
                                                                  {65, kStreamKeyActionUp}}));

      ASSERT_TRUE(p.click(keyboard->comboButton()));
      ASSERT_TRUE(p.click(keyboard->modifierButton(StreamComputerKeyboardView::kShiftKeyCode)));
      EXPECT_TRUE(keyboard->isModifierLocked(StreamComputerKeyboardView::kShiftKeyCode));
      EXPECT_TRUE(keyboard->modifierButton(StreamComputerKeyboardView::kShiftKeyCode)->isSelected());
      p.screenshot("shift-latched");
      ASSERT_TRUE(p.clickWhenThere("A"));
      EXPECT_FALSE(keyboard->isModifierLocked(StreamComputerKeyboardView::kShiftKeyCode))
          << "an ordinary key clears the latch";
      const auto calls = recorder.calls("vivuv_send_keyboard_event");
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().args[0], StreamComputerKeyboardView::kShiftKeyCode);
      EXPECT_EQ(calls.back().args[1], kStreamKeyActionUp);
    });
  });
}

TEST_F(SelfTestModesTest, StreamVisualsStoreTheOverlaysChoices) {
  inChild([] {
    base::test::ScopedTempContainer container;
    SelfTestProgram p("stream-visual", {"-StreamVisualSelfTestEnabled"});
    p.run([&] {
      auto host = std::dynamic_pointer_cast<StreamVisualSelfTestHostViewController>(p.root());
      ASSERT_TRUE(host);
      ASSERT_TRUE(p.serveUntil([&] { return p.window()->bounds().size.width == 1280; }));
      EXPECT_EQ(host->backgroundImageView()->convertRect(host->backgroundImageView()->bounds(),
                                                         nullptr),
                p.window()->bounds());
      auto image = p.screenshot("picture");
      ASSERT_TRUE(image);
      const double s = image->pixelWidth() / 1280.0;
      // The dimmed window in the middle of the picture.
      EXPECT_TRUE(near(*image, int(640 * s), int(330 * s), 133, 134, 136, 10));

      ASSERT_TRUE(p.click(host->settingsHotspotButton()));
      std::shared_ptr<StreamSettingsViewController> overlay;
      ASSERT_TRUE(p.serveUntil([&] {
        overlay = std::dynamic_pointer_cast<StreamSettingsViewController>(
            host->presentedViewController());
        return overlay && !overlay->isBeingPresented();
      }));
      EXPECT_TRUE(p.serveUntil([&] { return p.find("直连") != nullptr; })) << "sample status";
      p.screenshot("overlay");

      ASSERT_TRUE(p.clickWhenThere("20M"));
      auto settings = Settings::getStoredSettings();
      ASSERT_TRUE(settings);
      EXPECT_EQ(settings->videoQualityMode(), 3004);
      EXPECT_EQ(settings->bitrate(), 20);
      // The input type is not the host's to take: the overlay's button changes nothing stored.
      ASSERT_TRUE(p.click(overlay->inputModeButton()));
      p.serve(0.3);
      EXPECT_EQ(Settings::getStoredSettings()->mouseInputType(), 2);

      ASSERT_TRUE(p.click(overlay->exitStreamButton()));
      EXPECT_TRUE(p.serveUntil([&] { return !host->presentedViewController(); }));
      EXPECT_EQ(p.root(), host);
    });
  });
}

// The key-layout editor is driven by what a person sees: its "保存", then "保存" in the name
// prompt (its field holds the plan's name).
TEST_F(SelfTestModesTest, KeyEditorOpensByItselfAndSavesIntoTheLibrary) {
  inChild([] {
    base::test::ScopedTempContainer container;
    SelfTestProgram p("key-editor", {"-KeyboardEditorSelfTestEnabled"});
    p.run([&] {
      auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(p.root());
      ASSERT_TRUE(navigation);
      auto host = std::dynamic_pointer_cast<KeyboardEditorSelfTestHostViewController>(
          navigation->viewControllers().front());
      ASSERT_TRUE(host);
      std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor;
      auto editorShown = [&] {
        auto presented =
            std::dynamic_pointer_cast<ui::NavigationController>(host->presentedViewController());
        editor = presented ? std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
                                 presented->topViewController())
                           : nullptr;
        return editor && !presented->isBeingPresented() && editor->view()->window();
      };
      ASSERT_TRUE(p.serveUntil(editorShown)) << "the editor opens by itself";
      EXPECT_EQ(editor->sourcePlan()->identifier(), KeyboardEditorSelfTestPreviewPlanIdentifier);
      p.serve(0.3);
      EXPECT_EQ(editor->view()->accessibilityIdentifier(), "keyboardEditor.root");
      EXPECT_EQ(shownControlIdentifiers(editor->view()), kPreviewControls)
          << "the preview plan's visible controls on the canvas";
      p.screenshot("editor");

      ASSERT_TRUE(p.click(p.find(editor->view(), "保存")));
      bool answered = false;
      ASSERT_TRUE(p.serveUntil([&] {
        if (!host->presentedViewController()) return true;
        auto prompt = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
        if (prompt && !answered && !prompt->isBeingPresented()) {
          EXPECT_EQ(prompt->textFields().size(), 1u);
          for (const auto& action : prompt->actions()) {
            if (action->title() == "保存") answered = p.click(prompt->viewForAction(*action));
          }
        }
        return false;
      })) << "the save returns to the host";
      EXPECT_TRUE(answered) << "the save asked for the plan's name";
      auto image = p.screenshot("host");
      ASSERT_TRUE(image);
      const gfx::Rect button =
          host->openButton()->convertRect(host->openButton()->bounds(), nullptr);
      const double s = image->pixelWidth() / p.window()->bounds().size.width;
      EXPECT_TRUE(near(*image, int((button.minX() + 20) * s), int(button.midY() * s), 83, 247, 161))
          << "the green button";
      EXPECT_EQ(KeyboardPlanStore::selectedPlanIdentifier(),
                KeyboardEditorSelfTestPreviewPlanIdentifier);
      ASSERT_TRUE(KeyboardPlanStore::currentPlan());
      EXPECT_EQ(KeyboardPlanStore::currentPlan()->identifier(),
                KeyboardEditorSelfTestPreviewPlanIdentifier);

      ASSERT_TRUE(p.click(host->openButton()));
      ASSERT_TRUE(p.serveUntil(editorShown)) << "the button opens it again";
      EXPECT_EQ(editor->sourcePlan()->archivedData(), KeyboardPlanStore::currentPlan()->archivedData())
          << "on a copy of the stored plan";
    });
  });
}

// The plan-settings editor on its test plan: the form shows the plan's options, a chip takes the
// selection, the auto-hide list shows the visible controls' flags, and a save keeps nothing.
TEST_F(SelfTestModesTest, PlanSettingsShowsTheTestPlanAndSavesNothing) {
  inChild([] {
    base::test::ScopedTempContainer container;
    SelfTestProgram p("plan-settings", {"-KeyboardPlanSettingsSelfTestEnabled"});
    p.run([&] {
      auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(p.root());
      ASSERT_TRUE(navigation);
      EXPECT_FALSE(navigation->isNavigationBarHidden());
      auto editor = std::dynamic_pointer_cast<VirtualControlLayoutEditorViewController>(
          navigation->topViewController());
      ASSERT_TRUE(editor);
      ASSERT_TRUE(p.serveUntil([&] {
        return p.window()->bounds().size.width == 1280 && editor->isViewLoaded() &&
               editor->view()->window() && editor->scrollView()->bounds().size.width == 1280;
      }));
      EXPECT_EQ(editor->sourcePlan()->identifier(), KeyboardPlanSettingsSelfTestPlanIdentifier);
      EXPECT_EQ(navigation->navigationBar()->titleLabel()->text(), "设置");
      EXPECT_TRUE(p.find(navigation->navigationBar(), "设置"));

      EXPECT_EQ(selectedTitle(editor->mouseModeButtons()), "右拖拽");
      EXPECT_EQ(selectedTitle(editor->controlAreaButtons()), "右半屏");
      EXPECT_EQ(editor->mouseXSensitivitySlider()->value(), 17);
      EXPECT_EQ(editor->mouseYSensitivitySlider()->value(), 11);
      EXPECT_TRUE(editor->autoHideSwitch()->isOn());
      EXPECT_TRUE(editor->disableGameClickSwitch()->isOn());
      EXPECT_FALSE(editor->disableZoomSwitch()->isOn());
      auto image = p.screenshot("form");
      ASSERT_TRUE(image);
      const double s = image->pixelWidth() / 1280.0;
      // Inside a chip, clear of its title and its rounded ends.
      auto chipIsBlue = [&](const gfx::Image& shot, const std::string& title) {
        auto chip = p.find(editor->view(), title);
        if (!chip) return false;
        const gfx::Rect r = chip->convertRect(chip->bounds(), nullptr);
        return near(shot, int((r.minX() + r.height() / 2) * s), int((r.minY() + 4) * s), 68, 125,
                    255, 10);
      };
      EXPECT_TRUE(chipIsBlue(*image, "右拖拽"));
      EXPECT_TRUE(chipIsBlue(*image, "右半屏"));
      EXPECT_FALSE(chipIsBlue(*image, "左拖拽"));

      ASSERT_TRUE(p.click(p.find(editor->view(), "左拖拽")));
      EXPECT_EQ(selectedTitle(editor->mouseModeButtons()), "左拖拽");
      image = p.screenshot("left-drag");
      ASSERT_TRUE(image);
      EXPECT_TRUE(chipIsBlue(*image, "左拖拽"));
      EXPECT_FALSE(chipIsBlue(*image, "右拖拽"));

      // The auto-hide row lies below the fold of a 720-point window.
      const auto& scroll = editor->scrollView();
      scroll->setContentOffset(
          {0, std::max(0.0, scroll->contentSize().height - scroll->bounds().size.height)});
      ASSERT_TRUE(p.serveUntil([&] { return p.click(editor->autoHideKeySettingsButton()); }));
      ASSERT_TRUE(p.serveUntil([&] {
        const auto& overlay = editor->autoHideKeySettingsOverlayView();
        return overlay && !overlay->isHidden();
      }));
      std::vector<std::string> listed;
      std::vector<bool> flags;
      for (const auto& checkbox : editor->autoHideCheckboxes()) {
        listed.push_back(checkbox->accessibilityIdentifier());
        flags.push_back(checkbox->isSelected());
      }
      EXPECT_EQ(listed, kPreviewControls);
      EXPECT_EQ(flags, (std::vector<bool>{true, true, false, true, true, false, true, true, false,
                                          true}));
      p.screenshot("auto-hide");
      ASSERT_TRUE(p.click(editor->overlayConfirmButton()));

      const std::vector<std::string> before = storedPlans();
      const std::string selectedBefore = KeyboardPlanStore::selectedPlanIdentifier();
      ASSERT_TRUE(p.click(navigation->navigationBar()->viewForItem(*editor->saveItem())));
      p.serve(0.5);
      EXPECT_EQ(storedPlans(), before) << "the library as it was";
      EXPECT_EQ(KeyboardPlanStore::selectedPlanIdentifier(), selectedBefore);
      EXPECT_EQ(navigation->topViewController(), editor) << "the editor stays";
      EXPECT_EQ(p.root(), navigation);
    });
  });
}

// The built program, each mode's switch given one way: started on a fresh folder, it shows the
// mode's screen and ends cleanly on SIGTERM. Its first frames, as the X server shows them before
// anything repaints, are whole: the same as the program's own screenshot taken later; and no look
// at the window, from the moment it is viewable, shows the desktop (the root's colour) through it.
TEST_F(SelfTestModesTest, TheBuiltProgramStartsEachMode) {
  struct Row {
    const char* mode;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* userDefault;  // a key stored as YES, or null
    // Where the screen shows its signature colour (in points of 1280 x 720), and the colour.
    int x, y, r, g, b;
    // Another colour there that also shows the mode, when it draws two screens in turn (-1: none).
    int r2 = -1, g2 = -1, b2 = -1;
    // What stands in the store's lock file's place at the start ("folder", "fifo", "dev-zero"),
    // or null: it is set aside and the mode starts all the same.
    const char* lockFile = nullptr;
  };
  const std::vector<Row> rows = {
      {"computer-keyboard", {"-ComputerKeyboardSelfTestEnabled"}, {}, nullptr, 20, 480, 39, 40, 47},
      {"stream-visual", {}, {"StreamVisualSelfTestEnabled=1"}, nullptr, 640, 330, 133, 134, 136},
      {"stream-visual-first", {"-KeyboardEditorSelfTestEnabled"}, {"StreamVisualSelfTestEnabled=1"},
       nullptr, 640, 330, 133, 134, 136},
      {"computer-keyboard-default", {}, {}, "ComputerKeyboardSelfTestEnabled", 20, 480, 39, 40, 47},
      // SDL's GL renderer, which a machine with a GPU draws with (one without draws in software):
      // its drawable, too, was made at the first size.
      {"computer-keyboard-gl", {"-ComputerKeyboardSelfTestEnabled"}, {"SDL_RENDER_DRIVER=opengl"},
       nullptr, 20, 480, 39, 40, 47},
      // The key-layout editor's canvas. A slow start may be caught on the host's green button
      // there, before the host opens the editor.
      {"key-editor", {"-KeyboardEditorSelfTestEnabled", "YES"}, {}, nullptr, 640, 420, 5, 5, 5,
       83, 247, 161},
      // The plan-settings form's page, left of its cards.
      {"plan-settings", {}, {}, "KeyboardPlanSettingsSelfTestEnabled", 8, 400, 38, 39, 46},
      {"lock-file-folder", {"-ComputerKeyboardSelfTestEnabled"}, {}, nullptr, 20, 480, 39, 40, 47,
       -1, -1, -1, "folder"},
      {"lock-file-fifo", {"-ComputerKeyboardSelfTestEnabled"}, {}, nullptr, 20, 480, 39, 40, 47,
       -1, -1, -1, "fifo"},
      {"lock-file-dev-zero", {"-ComputerKeyboardSelfTestEnabled"}, {}, nullptr, 20, 480, 39, 40,
       47, -1, -1, -1, "dev-zero"},
  };
  paintRoot();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    const auto home = std::filesystem::temp_directory_path() /
                      ("farview-selftest-e2e-" + std::to_string(getpid()) + "-" + row.mode);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Library" / "Preferences");
    if (row.userDefault) {
      std::ofstream(home / "Library" / "Preferences" / "org.farview.client.plist")
          << *base::PropertyList::toXml(base::Value{{row.userDefault, true}});
    }
    const auto storeFolder = home / "Library" / "Application Support";
    const auto lock = storeFolder / "default.kv-lock";
    if (row.lockFile) {
      std::filesystem::create_directories(storeFolder);
      const std::string kind = row.lockFile;
      if (kind == "folder") std::filesystem::create_directories(lock);
      if (kind == "fifo") ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
      if (kind == "dev-zero") std::filesystem::create_symlink("/dev/zero", lock);
    }
    const auto shot = screenshotFolder("program") / (std::string(row.mode) + ".png");
    std::filesystem::remove(shot);
    // Late enough that the look from the X server comes first.
    std::vector<std::string> arguments = {FARVIEW_PROGRAM,  "--home",      home.string(),
                                          "--screenshot-after", "6",       "--screenshot",
                                          shot.string()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());

    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (const std::string& entry : row.environment) putenv(strdup(entry.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const double end = base::Clock::realNow() + 60;
    const FirstLooks looks = lookAtProgramWindow(end);
    const std::optional<gfx::Image>& seenFirst = looks.first;
    const bool lookedFirst = !std::filesystem::exists(shot);
    while (!std::filesystem::exists(shot) && base::Clock::realNow() < end) {
      usleep(50 * 1000);
    }
    usleep(300 * 1000);  // the file written through
    // Without a GPU the window is drawn in software: the start does not load a GL driver (a
    // software rasterizer then) unless asked to.
    const bool glAsked = std::ranges::count(row.environment, "SDL_RENDER_DRIVER=opengl") > 0;
    if (glAsked || !sys::DeviceFacts().hasGraphicsDevice()) {
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      const std::string mapped((std::istreambuf_iterator<char>(maps)),
                               std::istreambuf_iterator<char>());
      EXPECT_EQ(mapped.find("_dri.so") != std::string::npos, glAsked)
          << (glAsked ? "the GL renderer asked for is not what draws"
                      : "a GL driver was loaded on a machine without a GPU");
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (row.lockFile) {
      int setAside = 0;
      for (const auto& entry : std::filesystem::directory_iterator(storeFolder)) {
        setAside += entry.path().filename().string().starts_with("default.kv-lock.damaged-");
      }
      EXPECT_EQ(setAside, 1) << "the lock file in the way was not set aside";
      EXPECT_TRUE(std::filesystem::is_regular_file(lock));
    }
    auto image = gfx::Image::fromFile(shot.string(), 1);
    ASSERT_TRUE(image) << "no screenshot at " << shot;
    const double s = image->pixelWidth() / 1280.0;
    const auto seen = image->colorAt(int(row.x * s), int(row.y * s)).rgba();
    const int x = int(row.x * s), y = int(row.y * s);
    EXPECT_TRUE(near(*image, x, y, row.r, row.g, row.b, 10) ||
                (row.r2 >= 0 && near(*image, x, y, row.r2, row.g2, row.b2, 10)))
        << "seen " << int(seen.red * 255 + 0.5) << ", " << int(seen.green * 255 + 0.5) << ", "
        << int(seen.blue * 255 + 0.5) << "; see " << shot;
    ASSERT_TRUE(seenFirst) << "the window never showed on the X server";
    if (looks.desktopLooks) {
      const auto xshot = screenshotFolder("program") / (std::string(row.mode) + "-desktop.png");
      looks.desktop->writePNG(xshot.string());
      ADD_FAILURE() << looks.desktopLooks << " of " << looks.looks
                    << " looks at the new window showed the desktop through it; see " << xshot;
    }
    // A mode that draws two screens in turn may have changed screens between the two looks.
    if (lookedFirst && row.r2 < 0) {
      const auto xshot = screenshotFolder("program") / (std::string(row.mode) + "-x-server.png");
      seenFirst->writePNG(xshot.string());
      // A frame presented for the window's first (portrait) size leaves most of the landscape
      // window black.
      const Difference difference = differenceOf(*seenFirst, *image);
      EXPECT_LT(difference.differing, 0.03)
          << "the X server's first frame is not the whole screen (" << difference.missing
          << " of it is black where the screen is drawn); see " << xshot << " and " << shot;
    }
    std::filesystem::remove_all(home);
  }
}

}  // namespace
}  // namespace farview
