// The program's host on a Linux desktop: one process, one main thread, base::RunLoop driving it
// all. The loop serves SDL's events (window, mouse, keyboard, touch screen, controllers), GLib's
// main context (WebKitGTK, D-Bus), SIGTERM, SIGINT, SIGHUP and SIGQUIT, and draws frames at the
// display's rate when something changed; it sleeps otherwise.
//
//   desktop::DesktopHost host(options);
//   if (!host.start(&error)) ...;    // SDL, window, renderer, web engine
//   ...                              // launch the application, which makes its window
//   auto binding = desktop::ApplicationBinding::attach(host, window);
//   return host.run();               // until the window closes or a signal
//
// (ApplicationBinding sets the delegate and the window; without it, setDelegate and setWindow.)
//
// Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/HostDelegate.h"
#include "desktop/HostLifecycle.h"
#include "desktop/HostOptions.h"
#include "ui/event/EventDispatcher.h"
#include "ui/view/Window.h"

namespace base {
class Timer;
}

namespace hid {
class GameControllers;
class Mouse;
}  // namespace hid

namespace web {
class DeferredWebBackend;
class WebBackend;
}  // namespace web

namespace desktop {

class Compositor;
class FramePacer;
class GLibMainContextSource;
class HostWindow;
class InputTranslator;
class RelativePointerListener;
class SdlEventSource;
class TerminationSignalSource;
class Viewport;
class WebEngine;

class DesktopHost {
 public:
  // While an input method is in use, or the display connection offers no descriptor, SDL is pumped
  // this often: those inputs reach it by no other way. (Game pads wake the loop through their
  // device nodes; see hid::GameControllers.)
  static constexpr double kDevicePollPeriod = 0.004;
  // Controllers plugged in are noticed within this long.
  static constexpr double kHotplugPollPeriod = 0.5;
  // A window the window manager has not mapped at start is asked for again this often.
  static constexpr double kShowAgainPeriod = 0.5;

  explicit DesktopHost(HostOptions options);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Whether a display is there to open windows on ($DISPLAY or $WAYLAND_DISPLAY, or a driver
  // chosen with SDL_VIDEODRIVER).
  static bool hasDisplay();

  // Starts SDL (video, events, controllers), makes the window and its renderer and adds the loop's
  // sources. The web engine is installed to start when first wanted: for web views made before
  // the window shows, right after its first frame. False with the reason when there is no display
  // to use.
  bool start(std::string* error);
  // Starts the web engine now if it is not yet (web views waiting for it get their pages); false
  // when it could not start (web views then stay headless).
  bool startWebEngine();
  bool isWebEngineStarted() const { return web_ != nullptr; }

  // Held weakly.
  void setDelegate(const std::shared_ptr<HostDelegate>& delegate);
  // The view tree to show; its size follows the window's orientation. Input goes to it through
  // dispatcher().
  void setWindow(std::shared_ptr<ui::Window> window);
  const std::shared_ptr<ui::Window>& window() const { return window_; }
  const std::shared_ptr<ui::EventDispatcher>& dispatcher() const { return dispatcher_; }

  // Input-method compositions for the first responder (see InputTranslator); kept across
  // setWindow().
  void setMarkedTextHandler(std::function<void(const std::string&, int, int)> handler);
  // Takes the mouse while the pointer is locked (held weakly); kept across setWindow().
  void setRelativePointerListener(const std::shared_ptr<RelativePointerListener>& listener);
  // Runs before the loop sleeps, after the host has settled its own state.
  void setBeforeWaitHook(std::function<void()> hook) { beforeWaitHook_ = std::move(hook); }

  // The screen in front changed: the window turns and the pointer locks as it wants.
  void setFrontScreen(const FrontScreen& screen);
  const FrontScreen& frontScreen() const { return frontScreen_; }

  // Shows the window and runs the main loop until terminate(). Takes the screenshots the options
  // ask for on the way. Returns the process's exit status.
  int run();
  // Ends the program as closing its window does: input ends, the delegate hears of it, the loop
  // stops.
  void terminate();

  // What the window shows now, as a PNG file.
  bool saveScreenshot(const std::string& path);

  const HostOptions& options() const { return options_; }
  HostWindow& hostWindow() const { return *hostWindow_; }
  Compositor& compositor() const { return *compositor_; }
  InputTranslator& input() const { return *input_; }
  hid::GameControllers& controllers() const;
  // The desktop mouse as a controller mouse (--controller-mouse), or null.
  const std::shared_ptr<hid::Mouse>& controllerMouse() const { return controllerMouse_; }
  HostLifecycle& lifecycle() { return lifecycle_; }
  SdlEventSource& eventSource() const { return *sdlSource_; }

 private:
  // The first frame, the pages and the focus, once the window is on the screen.
  void windowFirstShown();
  void updateWindowVisibility();
  void updateMinimized();
  void handleEvent(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void endTurn();
  void beforeWait();
  void viewportChanged(const Viewport& viewport);
  void updatePollPeriod();
  void scheduleScreenshots();
  void installWebEngine();
  // The engine's module loaded and started for the window; null when it cannot be.
  std::shared_ptr<web::WebBackend> loadWebEngine();
  // On the loop's next turn.
  void startWebEngineSoon();
  void uninstallWebEngine();

  HostOptions options_;
  bool sdlStarted_ = false;
  bool inputMethod_ = false;
  bool cursorHidden_ = false;
  std::unique_ptr<HostWindow> hostWindow_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<InputTranslator> input_;
  bool controllersStarted_ = false;
  std::shared_ptr<hid::Mouse> controllerMouse_;
  std::shared_ptr<RelativePointerListener> controllerMouseFeed_;
  std::unique_ptr<WebEngine> web_;
  // The process's web backend while the host lives; it starts web_ when first wanted.
  std::shared_ptr<web::DeferredWebBackend> webBackend_;
  std::shared_ptr<web::WebBackend> previousWebBackend_;
  bool fileChooserInstalled_ = false;
  bool firstFrameShown_ = false;
  std::shared_ptr<base::Timer> webEngineTimer_;
  std::shared_ptr<SdlEventSource> sdlSource_;
  std::shared_ptr<GLibMainContextSource> glibSource_;
  std::shared_ptr<FramePacer> pacer_;
  std::shared_ptr<TerminationSignalSource> signalSource_;
  HostLifecycle lifecycle_;

  std::shared_ptr<ui::Window> window_;
  // Mapped and not minimised, as the window system last said; the interface's window follows.
  bool windowShown_ = true;
  bool windowMinimized_ = false;
  std::shared_ptr<ui::EventDispatcher> dispatcher_;
  FrontScreen frontScreen_;
  std::function<void(const std::string&, int, int)> markedTextHandler_;
  std::weak_ptr<RelativePointerListener> relativeListener_;
  std::function<void()> beforeWaitHook_;
  std::vector<std::shared_ptr<base::Timer>> screenshotTimers_;
  std::shared_ptr<base::Timer> showTimer_;
};

}  // namespace desktop
