// The harness of the stream screen's end-to-end scenarios: a scenario runs in a child process of
// its own, with the program started the way its main starts it on the private X server, against
// the stand-in host whose state file tells what reached it.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/ServeMainLoop.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "gfx/Image.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/DesktopProgram.h"
#include "shell/WebBridge.h"
#include "shell/WebShellViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/session/AudioPlayback.h"
#include "stream/settings/Settings.h"
#include "ui/control/Button.h"
#include "ui/control/Control.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/HUDView.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"
#include "web/WebView.h"
#include "web/e2e/XvfbDisplay.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace farview::stream_e2e {

// Generous: only a broken run waits this long, and then fails.
constexpr double kDeadline = 30;
// The first page in a new build's environment comes after the page sandbox's trial page, and a
// loaded two-core machine under AddressSanitizer takes its time over both.
constexpr double kPageDeadline = 90;

[[maybe_unused]] inline const bool g_xvfb = web::e2e::useXvfbForTheWholeRun();

inline bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Runs `body` in a child process and waits for it. The child reports its own failures; its exit
// status tells the parent whether there were any.
inline void inChild(const std::function<void()>& body, unsigned limitSeconds) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(limitSeconds);  // a hang ends as a failure, not as the runner's timeout
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the scenario failed (its messages are above); status " << status;
}
// The program with its window on the X server, a person at the X server, and the host's state.
class Program {
 public:
  explicit Program(const std::string& hostConfig, DesktopProgram::Options options = {})
      : options_(std::move(options)),
        folder_(std::filesystem::temp_directory_path() /
                ("farview-stream-e2e-" + std::to_string(getpid()))),
        statePath_(folder_ / "host-state.json") {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // Only this file configures the host: variables from the surrounding shell would override it.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("FERROLINK_HOST_", 0) == 0)
        inherited.push_back(entry.substr(0, entry.find('=')));
    }
    for (const std::string& key : inherited) unsetenv(key.c_str());
    const auto configPath = folder_ / "host.conf";
    // A light host (H.264, small picture) that answers at once and keeps its state in a file.
    std::ofstream(configPath) << "codec = h264\nwidth = 640\nheight = 360\nfps = 30\n"
                              << "handshake_ms = 0\nstate_file = " << statePath_.string() << "\n"
                              << hostConfig;
    setenv("FERROLINK_HOST_CONFIG", configPath.c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    // A held key stays one press, as a finger on it would be.
    if (display_) XAutoRepeatOff(display_);
  }

  ~Program() {
    if (display_) XCloseDisplay(display_);
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder_);
  }

  // Starts the program and runs `script` inside its main loop; the program ends after it.
  void run(const std::function<void()>& script) {
    program_ = std::make_unique<DesktopProgram>(options_);
    std::string error;
    ASSERT_TRUE(program_->start(&error)) << error;
    ASSERT_TRUE(display_) << "no connection to the X server";
    root_ = AppRouter::sharedRouter()->rootNavigationController();
    ASSERT_TRUE(root_);
    shell_ = std::dynamic_pointer_cast<WebShellViewController>(root_->viewControllers().front());
    ASSERT_TRUE(shell_);
    auto start = base::Timer::scheduledTimer(0, false, [&](base::Timer& timer) {
      timer.invalidate();  // the script serves the loop itself
      script();
      program_->host().terminate();
    });
    program_->run();
  }

  bool serveUntil(const std::function<bool()>& done, double seconds = kDeadline) {
    return base::test::serveMainLoopUntil(done, seconds);
  }
  bool waitForPage() {
    return serveUntil([this] { return pageLoaded(); }, kPageDeadline);
  }
  // The library's card of the current plan, scrolled into view; null without one.
  std::shared_ptr<VirtualControlLayoutPlanCardCell> currentPlanCard(
      VirtualControlLayoutLibraryViewController& library) {
    const std::string current = VirtualControlLayoutStore::currentPlan()->identifier();
    const auto& plans = library.plans();
    for (size_t i = 0; i < plans.size(); ++i) {
      if (plans[i]->identifier() != current) continue;
      const ui::IndexPath path = ui::IndexPath::forItem(i, 0);
      library.collectionView()->scrollToItem(path, ui::kCollectionViewScrollPositionTop, false);
      window()->layoutIfNeeded();
      return std::static_pointer_cast<VirtualControlLayoutPlanCardCell>(
          library.collectionView()->cellForItem(path));
    }
    return nullptr;
  }
  void serve(double seconds) {
    serveUntil([] { return false; }, seconds);
  }

  DesktopProgram& program() { return *program_; }
  std::shared_ptr<ui::Window> window() const { return program_->delegate()->window(); }
  const std::filesystem::path& folder() const { return folder_; }

  std::shared_ptr<StreamRuntimeViewController> screen() const {
    return std::dynamic_pointer_cast<StreamRuntimeViewController>(root_->topViewController());
  }
  // The top of what the stream screen presents (inside a navigation controller, its top).
  std::shared_ptr<ui::ViewController> front() const {
    std::shared_ptr<ui::ViewController> c = screen();
    while (c && c->presentedViewController()) c = c->presentedViewController();
    if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(c)) {
      return n->topViewController();
    }
    return c;
  }
  bool onPage() const {
    return root_->viewControllers().size() == 1 && !program_->host().frontScreen().landscape &&
           !root_->topViewController()->presentedViewController();
  }
  bool pageLoaded() const { return !shell_->loadedMarkerView()->isHidden(); }
  // Pushed, turned and showing the host's picture.
  bool showingPicture() const {
    auto s = screen();
    // The stream view takes the keyboard once the push has finished.
    return s && program_->host().frontScreen().landscape && s->streamView()->isFirstResponder() &&
           !s->indicator()->isAnimating();
  }

  // The page's own connect button, as a person uses it.
  void connectThroughPage(const std::string& serviceId, const std::string& password) {
    shell_->webView()->evaluateJavaScript("document.getElementById('service-id').value = '" +
                                          serviceId +
                                          "';"
                                          "document.getElementById('password').value = '" +
                                          password +
                                          "';"
                                          "document.getElementById('connect').click();");
  }
  // The page's connect message, straight to the bridge.
  void connectThroughBridge(const std::string& serviceId, const std::string& password) {
    WebBridge::sharedBridge()->handleMessage(base::Value{
        {"action", 1001}, {"data", {{"serviceId", serviceId}, {"rawPassword", password}}}});
  }

  // The host's state file, or null while there is none.
  base::Value hostState() const {
    std::ifstream in(statePath_);
    if (!in) return base::Value();
    std::stringstream text;
    text << in.rdbuf();
    return base::parseJson(text.str()).value_or(base::Value());
  }
  void forgetHostState() { std::filesystem::remove(statePath_); }
  // A member of the host's state, or `fallback` while there is none.
  template <typename T>
  T state(const char* key, T fallback) const {
    const base::Value s = hostState();
    return s.is_object() && s.contains(key) ? s[key].get<T>() : fallback;
  }
  bool hostClosed() const { return state("closed", false); }
  static bool nothingHeld(const base::Value& s) {
    auto empty = [&](const char* key) { return s.contains(key) && s[key].empty(); };
    auto zero = [&](const char* key) { return s.contains(key) && s[key] == 0; };
    return s.is_object() && empty("heldKeys") && zero("heldModifiers") && zero("buttons") &&
           empty("touches");
  }

  // The visible view whose identifier, title or text is `name`, or null.
  std::shared_ptr<ui::View> find(const std::string& name) const { return find(window(), name); }

  // A point of the window (in points) where the X server has it.
  std::pair<int, int> onScreen(gfx::Point point) const {
    SDL_Window* sdl = program_->host().hostWindow().sdlWindow();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    const double scale = w / window()->bounds().size.width;
    return {x + int(point.x * scale), y + int(point.y * scale)};
  }

  void movePointer(gfx::Point windowPoint) {
    auto [x, y] = onScreen(windowPoint);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
    serve(0.05);
  }
  void button(unsigned number, bool down) {
    XTestFakeButtonEvent(display_, number, down, CurrentTime);
    XFlush(display_);
    serve(0.05);
  }
  // What a window manager does when the person clicks the window: the keyboard goes to it.
  void focusWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(program_->host().hostWindow().sdlWindow(), &info) ||
        info.subsystem != SDL_SYSWM_X11) {
      return;
    }
    XSetInputFocus(display_, info.info.x11.window, RevertToParent, CurrentTime);
    XFlush(display_);
    serve(0.05);
  }
  void key(KeySym sym, bool down) { keys({sym}, down); }
  // Keys pressed (or let go) together, as a chord is: all sent, then the loop served.
  void keys(const std::vector<KeySym>& syms, bool down) {
    for (KeySym sym : syms) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down, CurrentTime);
    }
    XFlush(display_);
    serve(0.05);
  }

  // Clicks the middle of a view through the X server, once it is the view a click there reaches.
  bool click(const std::shared_ptr<ui::View>& view) {
    if (!view || !view->window()) return false;
    // A spinner or icon notice shown over everything takes the clicks while it is up, fading in
    // included; a text toast lets them through.
    for (const auto& hud : ui::HUDView::allHUDsForView(*view->window())) {
      if (hud->mode() != ui::HUDMode::kText) return false;
    }
    const gfx::Point centre = view->convertPoint(view->bounds().center(), nullptr);
    // The view itself, a part of it, or the control it is the title of takes the click.
    const auto hit = view->window()->hitTest(centre, nullptr);
    bool reachable = false;
    for (auto v = hit; v; v = v->superview()) reachable = reachable || v == view;
    for (auto v = view; v && !reachable; v = v->superview()) {
      reachable = v == hit && std::dynamic_pointer_cast<ui::Control>(v) != nullptr;
    }
    if (!reachable) return false;
    movePointer(centre);
    button(1, true);
    button(1, false);
    return true;
  }
  // Waits for the named view to be there and reachable, then clicks it.
  bool clickWhenThere(const std::string& name) {
    return serveUntil([&] { return click(find(name)); });
  }

  // The quick menu's gear, clicked (again, as a person would, while a transition swallows it)
  // until the settings overlay is up.
  bool openOverlay() {
    return serveUntil([&] {
      auto s = screen();
      if (!s) return false;
      auto overlay =
          std::dynamic_pointer_cast<StreamSettingsViewController>(s->presentedViewController());
      if (overlay) return !overlay->isBeingPresented();
      if (click(s->floatingMenu()->settingsButton())) serve(0.3);
      return false;
    });
  }

  // The connect that each scenario makes: pushed, landscape and showing the host's picture.
  bool connectAndWatch(const std::string& serviceId, const std::string& password = "1234") {
    forgetHostState();
    connectThroughBridge(serviceId, password);
    return serveUntil([&] { return showingPicture(); });
  }
  // Back on the page in portrait, and the host's session closed.
  bool backOnThePage() {
    if (!serveUntil([&] { return onPage() && hostClosed(); })) return false;
    serve(ui::NavigationController::kTransitionDuration + 0.05);  // the pop's slide ends
    return onPage();
  }
  // Where things stand, for a failure's message.
  std::string describe() const {
    auto top = root_->topViewController();
    auto presented = top ? top->presentedViewController() : nullptr;
    const ui::ViewController* shown = presented.get();
    return "screens " + std::to_string(root_->viewControllers().size()) +
           (program_->host().frontScreen().landscape ? ", landscape" : ", portrait") +
           (shown ? ", presenting " + std::string(typeid(*shown).name()) : "") +
           (screen() && screen()->isLeaving() ? ", leaving" : "") + "; host " + hostState().dump();
  }

 private:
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
    // Front to back: the frontmost match is the one a person sees.
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      if (auto found = find(*it, name)) return found;
    }
    return nullptr;
  }

  DesktopProgram::Options options_;
  std::filesystem::path folder_;
  std::filesystem::path statePath_;
  Display* display_ = nullptr;
  std::unique_ptr<DesktopProgram> program_;
  std::shared_ptr<ui::NavigationController> root_;
  std::shared_ptr<WebShellViewController> shell_;
};

}  // namespace farview::stream_e2e
