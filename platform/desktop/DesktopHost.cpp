#include "desktop/DesktopHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/Compositor.h"
#include "desktop/ControllerMouseFeed.h"
#include "desktop/FramePacer.h"
#include "desktop/GLibMainContextSource.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "desktop/NativeKeyEvent.h"
#include "desktop/ScreenCapture.h"
#include "desktop/SdlEventSource.h"
#include "desktop/TerminationSignalSource.h"
#include "desktop/WebEngine.h"
#include "desktop/WindowBackdrop.h"
#include "desktop/WindowManagerState.h"
#include "hid/GameControllers.h"
#include "hid/Mouse.h"
#include "ui/app/FileChooser.h"
#include "ui/view/Screen.h"
#include "web/DeferredWebBackend.h"
#include "web/WebSandbox.h"

namespace desktop {

namespace {

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The user's session bus at its usual place ($XDG_RUNTIME_DIR/bus), which the bus library finds
// without being told.
bool hasUserBus() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// SDL talks to an input method (IBus, Fcitx) over D-Bus, whose replies it reads only when pumped.
bool inputMethodConfigured() {
  if (envSet("SDL_IM_MODULE")) return true;
  const char* modifiers = std::getenv("XMODIFIERS");
  return modifiers && std::strstr(modifiers, "@im=") && !std::strstr(modifiers, "@im=none");
}

// Drivers that have no input devices at all: nothing to poll for.
bool isDeviceLessDriver(const char* driver) {
  return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

// The colour the interface starts with behind whatever its screen draws: that of the frontmost
// opaque view under the middle of the window.
std::optional<gfx::Color> startColor(const std::shared_ptr<ui::Window>& window) {
  if (!window) return std::nullopt;
  window->layoutIfNeeded();
  const gfx::Point middle = window->bounds().center();
  std::optional<gfx::Color> color;
  std::shared_ptr<ui::View> view = window;
  while (view) {
    const auto& background = view->backgroundColor();
    if (background && background->alpha() > 0.99) color = background;
    std::shared_ptr<ui::View> next;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend() && !next; ++it) {
      const auto& subview = *it;
      if (subview->isHidden() || subview->alpha() < 0.99) continue;
      if (subview->convertRect(subview->bounds(), nullptr).contains(middle)) next = subview;
    }
    view = std::move(next);
  }
  return color;
}

}  // namespace

DesktopHost::DesktopHost(HostOptions options) : options_(std::move(options)) {}

DesktopHost::~DesktopHost() {
  for (auto& timer : screenshotTimers_) timer->invalidate();
  if (showTimer_) showTimer_->invalidate();
  base::RunLoop& loop = base::RunLoop::main();
  if (sdlSource_) loop.removeSource(sdlSource_);
  if (glibSource_) loop.removeSource(glibSource_);
  if (pacer_) loop.removeSource(pacer_);
  if (signalSource_) loop.removeSource(signalSource_);
  if (input_) input_->cancelAll();
  input_.reset();
  dispatcher_.reset();
  if (compositor_) compositor_->setFrameArrivalHandler(nullptr);
  compositor_.reset();
  uninstallWebEngine();
  if (controllerMouse_) controllerMouse_->disconnect();
  if (controllersStarted_) {
    hid::GameControllers::shared().closeAll();
    hid::GameControllers::shared().detach();
  }
  hostWindow_.reset();
  sdlSource_.reset();
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
}

bool DesktopHost::hasDisplay() {
  return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER");
}

bool DesktopHost::start(std::string* error) {
  auto fail = [error](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (!hasDisplay()) return fail("no display to open a window on ($DISPLAY is not set)");

  // The host handles SIGTERM, SIGINT, SIGHUP and SIGQUIT itself, on the loop.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Touch screens give touches and mice give pointer events, never one posing as the other.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Long compositions (Chinese input) arrive whole instead of cut at 32 bytes.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // A full-screen window stays up while focus is in one of our web pages' windows.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The click that focuses the window is also a click on the interface.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Keep the desktop's compositor on: the page windows are laid over ours.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL's video asks for the session bus (screen saver, input methods). Where there is none, the
  // bus library would start one of its own for the display (dbus-launch), which costs the start a
  // process and leaves a bus daemon behind with nothing on it: SDL goes without.
  const bool noSessionBus = !envSet("DBUS_SESSION_BUS_ADDRESS") && !hasUserBus();
  if (noSessionBus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  const bool videoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (noSessionBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (!videoStarted) {
    return fail(std::string("SDL could not start its video: ") + SDL_GetError());
  }
  sdlStarted_ = true;
  // Without controller support the rest still works.
  hid::GameControllers::setHints();
  controllersStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;

  hostWindow_ = HostWindow::create(options_, error);
  if (!hostWindow_) return false;
  compositor_ = Compositor::create(hostWindow_->sdlWindow());
  if (!compositor_) return fail(std::string("SDL could not draw: ") + SDL_GetError());
  compositor_->setFrameArrivalHandler([] { base::RunLoop::main().wakeUp(); });
  inputMethod_ = inputMethodConfigured();

  base::RunLoop& loop = base::RunLoop::main();
  sdlSource_ = std::make_shared<SdlEventSource>(
      loop, [this](const SDL_Event& event) { handleEvent(event); }, [this] { endTurn(); });
  const auto connection = SdlEventSource::connectionOf(hostWindow_->sdlWindow());
  sdlSource_->setConnectionDescriptor(connection.fd);
  sdlSource_->setX11Display(connection.x11Display);
  // The server's own key events, to catch a release SDL's X11 backend drops.
  if (connection.x11Display) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  sdlSource_->setPrepareHook([this] { beforeWait(); });
  // GTK's modal dialogs and message boxes run GLib loops of their own: the loop stays served.
  glibSource_ = std::make_shared<GLibMainContextSource>(&loop);
  pacer_ = std::make_shared<FramePacer>(
      [this] {
        return !(SDL_GetWindowFlags(hostWindow_->sdlWindow()) & SDL_WINDOW_MINIMIZED) &&
               compositor_->needsFrame();
      },
      [this] { compositor_->drawFrame(); });
  const int rate = hostWindow_->refreshRate();
  pacer_->setFramesPerSecond(rate);
  ui::Screen::mainScreen()->setMaximumFramesPerSecond(rate);
  signalSource_ = std::make_shared<TerminationSignalSource>([this](int) { terminate(); });
  // Ahead of SDL's own source: a pad's node wakes this one, which pumps SDL for the pads.
  if (controllersStarted_) hid::GameControllers::shared().attach(loop);
  loop.addSource(sdlSource_);
  loop.addSource(glibSource_);
  loop.addSource(pacer_);
  loop.addSource(signalSource_);

  installWebEngine();
  hostWindow_->setViewportHandler([this](const Viewport& viewport) { viewportChanged(viewport); });
  viewportChanged(hostWindow_->viewport());
  updatePollPeriod();
  if (options_.controllerMouse) {
    controllerMouse_ = hid::Mouse::connect();
    controllerMouseFeed_ = std::make_shared<ControllerMouseFeed>(controllerMouse_);
    setRelativePointerListener(controllerMouseFeed_);
  }
  return true;
}

void DesktopHost::installWebEngine() {
  webBackend_ = std::make_shared<web::DeferredWebBackend>([this] { return loadWebEngine(); });
  // A page made before the window shows waits for its first frame; one made later starts the
  // engine on the loop's next turn.
  webBackend_->setWaitingHandler([this] {
    if (firstFrameShown_) {
      startWebEngineSoon();
    } else if (!isDeviceLessDriver(SDL_GetCurrentVideoDriver())) {
      // The sandbox's checks that wait on other processes run while the window shows and the
      // engine loads.
      web::sandbox::checkPreconditionsAhead();
    }
  });
  previousWebBackend_ = web::WebBackend::install(webBackend_);
  // GTK's file dialog comes with the engine's module: the first request loads it. (Its handler
  // replaces this one; without it the headless answers serve.)
  ui::FileChooser::setHandler(
      [this](const ui::FileChooser::Request& request, ui::FileChooser::Reply reply) {
        if (!startWebEngine()) ui::FileChooser::setHandler(nullptr);
        ui::FileChooser::choose(request, std::move(reply));
      });
  fileChooserInstalled_ = true;
}

std::shared_ptr<web::WebBackend> DesktopHost::loadWebEngine() {
  // Pages are windows of their own laid over ours: a driver without a display has none.
  if (isDeviceLessDriver(SDL_GetCurrentVideoDriver())) return nullptr;
  std::string problem;
  auto onFocus = [this](bool focused) { lifecycle_.setCompanionFocused(focused); };
  web_ = WebEngine::load(*hostWindow_, onFocus, &problem);
  if (!web_) {
    std::fprintf(stderr, "farview: web pages cannot be shown: %s\n", problem.c_str());
    return nullptr;
  }
  web_->setWindow(window_);
  web_->setHidden(windowMinimized_ || lifecycle_.isTerminating());
  web_->refreshPlacements();
  return web_->backend();
}

void DesktopHost::uninstallWebEngine() {
  if (webEngineTimer_) webEngineTimer_->invalidate();
  webEngineTimer_.reset();
  web_.reset();
  if (fileChooserInstalled_) ui::FileChooser::setHandler(nullptr);
  fileChooserInstalled_ = false;
  if (webBackend_) {
    webBackend_->setWaitingHandler(nullptr);
    web::WebBackend::install(previousWebBackend_);
  }
  webBackend_.reset();
}

void DesktopHost::startWebEngineSoon() {
  if (webEngineTimer_) return;
  webEngineTimer_ = base::Timer::scheduledTimer(0, false, [this](base::Timer&) {
    webEngineTimer_.reset();
    startWebEngine();
  });
}

bool DesktopHost::startWebEngine() {
  if (!webBackend_) return false;
  webBackend_->start();
  return web_ != nullptr;
}

hid::GameControllers& DesktopHost::controllers() const { return hid::GameControllers::shared(); }

void DesktopHost::setDelegate(const std::shared_ptr<HostDelegate>& delegate) {
  lifecycle_.setDelegate(delegate);
}

void DesktopHost::setWindow(std::shared_ptr<ui::Window> window) {
  if (input_) input_->cancelAll();
  window_ = std::move(window);
  updateWindowVisibility();
  dispatcher_ = window_ ? std::make_shared<ui::EventDispatcher>(window_) : nullptr;
  input_.reset();
  if (dispatcher_) {
    // A desktop always has a hardware keyboard: no on-screen keyboard takes space.
    dispatcher_->setHardwareKeyboardAttached(true);
    input_ = std::make_unique<InputTranslator>(dispatcher_);
    input_->setTouchEmulation(options_.touchEmulation);
    input_->setRelativeModeHandler([this](bool on) {
      if (hostWindow_) hostWindow_->setRelativeMouseMode(on);
    });
    input_->setPointerLockWanted(frontScreen_.pointerLocked, frontScreen_.pointerLockLent);
    input_->setMarkedTextHandler(markedTextHandler_);
    input_->setRelativePointerListener(relativeListener_.lock());
  }
  if (compositor_) compositor_->setWindow(window_);
  if (web_) web_->setWindow(window_);
  if (hostWindow_) viewportChanged(hostWindow_->viewport());
}

void DesktopHost::setMarkedTextHandler(std::function<void(const std::string&, int, int)> handler) {
  markedTextHandler_ = std::move(handler);
  if (input_) input_->setMarkedTextHandler(markedTextHandler_);
}

void DesktopHost::setRelativePointerListener(
    const std::shared_ptr<RelativePointerListener>& listener) {
  relativeListener_ = listener;
  if (input_) input_->setRelativePointerListener(listener);
}

void DesktopHost::setFrontScreen(const FrontScreen& screen) {
  frontScreen_ = screen;
  if (hostWindow_ && screen.landscape != hostWindow_->isLandscape()) {
    // What the window gains as it turns shows the new screen's colour until its first frame at
    // the new size lands, not the screen it leaves (nor, as X would leave it, the desktop).
    if (const auto color = startColor(window_)) setWindowBackdrop(hostWindow_->sdlWindow(), *color);
    hostWindow_->setLandscape(screen.landscape);
  }
  if (input_) input_->setPointerLockWanted(screen.pointerLocked, screen.pointerLockLent);
}

int DesktopHost::run() {
  if (!hostWindow_) return 1;
  // The window appears with its first frame: until the frame lands the window system fills it
  // with the interface's own colour (not the desktop behind it), and the frame is presented right
  // after the window is mapped, before any event is handled.
  if (const auto color = startColor(window_)) setWindowBackdrop(hostWindow_->sdlWindow(), *color);
  if (hostWindow_->show()) {
    windowFirstShown();
  } else {
    // The window manager took the request and has not acted on it (one that is just starting may
    // never do): it is asked again until it does, while the program runs.
    std::fprintf(stderr,
                 "farview: the window manager has not shown the window in %g s; asking again\n",
                 HostWindow::kMapWait);
    showTimer_ = base::Timer::scheduledTimer(kShowAgainPeriod, true, [this](base::Timer& timer) {
      if (!hostWindow_->show(0)) return;
      timer.invalidate();
      windowFirstShown();
    });
  }
  scheduleScreenshots();
  if (!lifecycle_.isTerminating()) {
    base::RunLoop::main().run();
  }
  return 0;
}

void DesktopHost::windowFirstShown() {
  compositor_->drawFrame();
  firstFrameShown_ = true;
  // Pages made while the program started get their engine now that the window has shown.
  if (webBackend_ && webBackend_->hasWaitingWebViews()) startWebEngineSoon();
  if (web_) web_->raisePages();
  // The focus arrives as an event once the window system has given it; drivers without input
  // devices never give it, and their window counts as focused.
  lifecycle_.setWindowFocused(
      (SDL_GetWindowFlags(hostWindow_->sdlWindow()) & SDL_WINDOW_INPUT_FOCUS) ||
      isDeviceLessDriver(SDL_GetCurrentVideoDriver()));
}

void DesktopHost::terminate() {
  if (lifecycle_.isTerminating()) return;
  if (input_) input_->cancelAll();
  // The user sees the program gone at once; what the application does on the way out, and the
  // web engine's teardown, happen behind it.
  if (web_) web_->setHidden(true);
  if (hostWindow_) hostWindow_->hide();
  lifecycle_.terminate();
  base::RunLoop::main().stop();
}

bool DesktopHost::saveScreenshot(const std::string& path) {
  if (!compositor_) return false;
  std::optional<gfx::Image> image;
  // A page is a window of its own over ours: only the screen has both.
  if (web_ && web_->isShowingPage()) {
    compositor_->drawFrame();
    image = ScreenCapture::captureWindowArea(hostWindow_->sdlWindow());
  }
  if (!image) image = compositor_->screenshot();
  return image && image->writePNG(path);
}

void DesktopHost::scheduleScreenshots() {
  for (size_t i = 0; i < options_.screenshotTimes.size(); ++i) {
    screenshotTimers_.push_back(
        base::Timer::scheduledTimer(options_.screenshotTimes[i], false, [this, i](base::Timer&) {
          const std::string path = options_.screenshotPathFor(i);
          std::error_code ec;
          const std::string shown = std::filesystem::absolute(path, ec).string();
          if (saveScreenshot(path)) {
            std::printf("farview: screenshot saved to %s\n", shown.c_str());
          } else {
            std::fprintf(stderr, "farview: could not save a screenshot to %s\n", shown.c_str());
          }
          std::fflush(stdout);
        }));
  }
}

void DesktopHost::handleEvent(const SDL_Event& event) {
  if (hid::GameControllers::shared().handleEvent(event)) return;
  switch (event.type) {
    case SDL_QUIT:
      terminate();
      return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      compositor_->texturesLost();
      return;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != hostWindow_->id()) return;
      // Input ends before the application hears it lost focus or is going.
      if (input_) input_->handleEvent(event);
      handleWindowEvent(event.window);
      return;
    case SDL_SYSWMEVENT: {
      if (const auto key = nativeKeyEvent(event); key && input_) {
        input_->handleNativeKey(key->code, key->down, key->time);
        return;
      }
      if (windowMinimized_ && isWindowManagerStateChange(event, hostWindow_->sdlWindow())) {
        updateMinimized();
      }
      if (input_) input_->handleEvent(event);
      return;
    }
    default:
      if (input_) input_->handleEvent(event);
      return;
  }
}

void DesktopHost::updateWindowVisibility() {
  if (window_) window_->setVisibleOnScreen(windowShown_ && !windowMinimized_);
}

void DesktopHost::updateMinimized() {
  // A switch to another desktop, or a shaded window, is not the user sending the program away.
  lifecycle_.setMinimized(windowMinimized_ &&
                          whoMinimized(hostWindow_->sdlWindow()) != MinimizedBy::kNobody);
}

void DesktopHost::handleWindowEvent(const SDL_WindowEvent& event) {
  // The window manager's frame shows up with the first events after mapping.
  if (event.event != SDL_WINDOWEVENT_CLOSE) hostWindow_->refitToFrame();
  switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      compositor_->setNeedsRedraw();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      hostWindow_->updateViewport();
      compositor_->setNeedsRedraw();
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (web_) web_->refreshPlacements();
      break;
    case SDL_WINDOWEVENT_SHOWN:
      windowShown_ = true;
      updateWindowVisibility();
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      windowShown_ = false;
      updateWindowVisibility();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      windowMinimized_ = true;
      updateWindowVisibility();
      updateMinimized();
      if (web_) web_->setHidden(true);
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      windowMinimized_ = false;
      updateWindowVisibility();
      lifecycle_.setMinimized(false);
      if (web_) web_->setHidden(false);
      compositor_->setNeedsRedraw();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      lifecycle_.setWindowFocused(true);
      // Clicking the window may have raised it over the pages laid on it.
      if (web_) web_->raisePages();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      lifecycle_.setWindowFocused(false);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      terminate();
      break;
    default:
      break;
  }
}

void DesktopHost::endTurn() {
  hid::GameControllers::shared().endTurn();
  if (input_) input_->endFrame();
}

void DesktopHost::beforeWait() {
  if (dispatcher_ && hostWindow_) {
    const bool text = dispatcher_->isTextInputActive();
    gfx::Rect caret;
    if (text) {
      if (auto view = std::dynamic_pointer_cast<ui::View>(window_->firstResponder())) {
        caret = view->convertRect(view->bounds(), nullptr);
      }
    }
    hostWindow_->setTextInput(text, caret);
  }
  // The pointer style the interface asks for: hidden over a region that draws its own.
  const bool hideCursor = window_ && window_->pointerStyle() == ui::PointerStyle::kHidden;
  if (hideCursor != cursorHidden_ && sdlStarted_) {
    SDL_ShowCursor(hideCursor ? SDL_DISABLE : SDL_ENABLE);
    cursorHidden_ = hideCursor;
  }
  if (web_) web_->updateStacking();
  // Pads read released while the application is not active.
  hid::GameControllers::shared().setApplicationActive(lifecycle_.state() == HostState::kActive);
  updatePollPeriod();
  if (beforeWaitHook_) beforeWaitHook_();
}

void DesktopHost::viewportChanged(const Viewport& viewport) {
  const gfx::Size content = viewport.contentSize();
  if (window_) {
    const gfx::Rect frame(0, 0, content.width, content.height);
    if (window_->frame() != frame) window_->setFrame(frame);
  }
  auto screen = ui::Screen::mainScreen();
  screen->setScale(viewport.pixelsPerPoint());
  screen->setBounds({0, 0, content.width, content.height});
  if (compositor_) compositor_->setViewport(viewport);
  if (input_) input_->setViewport(viewport);
  if (web_) web_->refreshPlacements();
}

void DesktopHost::updatePollPeriod() {
  if (!sdlSource_) return;
  double period = base::RunLoop::kNoLimit;
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) period = kHotplugPollPeriod;
  const bool undescribedInput =
      sdlSource_->connectionDescriptor() < 0 && !isDeviceLessDriver(SDL_GetCurrentVideoDriver());
  if ((inputMethod_ && hostWindow_->isTextInputOn()) || undescribedInput) {
    period = kDevicePollPeriod;
  }
  sdlSource_->setPollPeriod(period);
}

}  // namespace desktop
