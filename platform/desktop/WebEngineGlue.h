// Ties the WebKitGTK engine to the host: installs it as the web backend, lays each web view's GTK
// window over the SDL window where the web view is (kept above it, and hidden while the SDL window
// is minimised), and reports the focus of the program's GTK windows, so that typing into a web
// page counts as the application being active.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "ui/view/Window.h"

typedef struct _GdkWindow GdkWindow;
typedef union _GdkEvent GdkEvent;

namespace web {
class GtkWebBackend;
class WebBackend;
}  // namespace web

namespace desktop {

class HostWindow;

class WebEngineGlue {
 public:
  // Null when GTK cannot open the display (then the headless web backend stays).
  static std::unique_ptr<WebEngineGlue> install(HostWindow& hostWindow,
                                                std::function<void(bool)> onFocus);
  ~WebEngineGlue();
  WebEngineGlue(const WebEngineGlue&) = delete;
  WebEngineGlue& operator=(const WebEngineGlue&) = delete;

  void setWindow(std::weak_ptr<ui::Window> window) { window_ = std::move(window); }
  void setHidden(bool hidden);
  // The SDL window moved, resized or turned: the pages move with it.
  void refreshPlacements();
  // Keeps every page window stacked above the SDL window; cheap when nothing is new.
  void updateStacking();
  // Puts the pages shown back on top after the SDL window was raised (a window manager keeps
  // them there by the stacking hint; without one, this does).
  void raisePages();
  // Whether a page is on screen now.
  bool isShowingPage() const;

  const std::shared_ptr<web::GtkWebBackend>& backend() const { return backend_; }

 private:
  WebEngineGlue(HostWindow& hostWindow, std::shared_ptr<web::GtkWebBackend> backend,
                std::function<void(bool)> onFocus);
  static void onGdkEvent(GdkEvent* event, void* self);

  HostWindow& hostWindow_;
  std::shared_ptr<web::GtkWebBackend> backend_;
  std::shared_ptr<web::WebBackend> previousBackend_;
  std::function<void(bool)> onFocus_;
  std::weak_ptr<ui::Window> window_;
  bool hidden_ = false;
  GdkWindow* sdlForeign_ = nullptr;
  std::set<GdkWindow*> stacked_;
  std::set<GdkWindow*> focused_;
};

}  // namespace desktop
