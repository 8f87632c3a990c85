// The page engine as the host uses it: WebKitGTK and GTK (the pages' windows, the file dialog),
// kept in a module of their own that is loaded only when a page, a browser or a dialog is first
// wanted. A program that shows none never loads their libraries or starts their processes, and
// one that does shows its first frame before they load.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ui/view/Window.h"

namespace web {
class WebBackend;
}

namespace desktop {

class HostWindow;

class WebEngine {
 public:
  // The module, beside the program (a build tree), in ../lib (installed) or where
  // FARVIEW_WEB_ENGINE says.
  static constexpr char kModuleName[] = "libfarview-webengine.so";
  // What the module exports, of type StartFunction.
  static constexpr char kStartSymbol[] = "farview_web_engine_start";
  using StartFunction = WebEngine* (*)(HostWindow& hostWindow, std::function<void(bool)> onFocus);

  // Loads the module and starts the engine for `hostWindow`: its pages are laid over that window
  // and GTK's file dialog answers ui::FileChooser. `onFocus` hears whether one of the engine's
  // windows has the keyboard focus. Null with the reason when the module or GTK cannot start
  // (no X display for GTK, the module missing).
  static std::unique_ptr<WebEngine> load(HostWindow& hostWindow, std::function<void(bool)> onFocus,
                                         std::string* problem);

  // In a start of this program that is the page sandbox's trial (web/WebSandbox.h), loads the
  // module, whose code runs the trial and ends the process; returns at once in any other start.
  // Call first thing in main.
  static void runSandboxTrialIfAsked();

  // What the engine and GTK read from the environment on a machine without a GPU: pages are
  // painted and shown in software, not through GL buffers, and GTK does not bring up GL when it
  // opens the display (GL is a software rasterizer there, slow to load and to draw with; nothing
  // of GTK's we use draws with it).
  static constexpr std::pair<const char*, const char*> kSoftwareEnvironment[] = {
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GDK_GL", "disable"}};
  // Sets kSoftwareEnvironment on a machine without a GPU, for this process and the engine's own
  // processes; a value the user set stays. Call first thing in main, before any thread starts.
  static void prepareEnvironment();

  virtual ~WebEngine() = default;
  // The engine behind web views and browsers.
  virtual std::shared_ptr<web::WebBackend> backend() const = 0;
  virtual void setWindow(std::weak_ptr<ui::Window> window) = 0;
  virtual void setHidden(bool hidden) = 0;
  // The host window moved, resized or turned: the pages move with it.
  virtual void refreshPlacements() = 0;
  // Keeps every page window stacked above the host window; cheap when nothing is new.
  virtual void updateStacking() = 0;
  // Puts the pages shown back on top after the host window was raised.
  virtual void raisePages() = 0;
  // Whether a page is on screen now.
  virtual bool isShowingPage() const = 0;
};

}  // namespace desktop
