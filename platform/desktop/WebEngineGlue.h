// Ties the WebKitGTK engine to the host: lays each web view's GTK window over the SDL window where
// the web view is (kept above it, and hidden while the SDL window is minimised), reports the focus
// of the program's GTK windows, so that typing into a web page counts as the application being
// active, and makes GTK's file dialog ui::FileChooser's while it lives. It is the web engine
// module's (see WebEngine).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>

#include "desktop/WebEngine.h"
#include "ui/view/Window.h"

typedef struct _GdkWindow GdkWindow;
typedef union _GdkEvent GdkEvent;

namespace web {
class GtkWebBackend;
class WebBackend;
}  // namespace web

namespace desktop {

class HostWindow;

class WebEngineGlue : public WebEngine {
 public:
  // Null when GTK cannot open the display.
  static std::unique_ptr<WebEngineGlue> install(HostWindow& hostWindow,
                                                std::function<void(bool)> onFocus);
  ~WebEngineGlue() override;
  WebEngineGlue(const WebEngineGlue&) = delete;
  WebEngineGlue& operator=(const WebEngineGlue&) = delete;

  std::shared_ptr<web::WebBackend> backend() const override;
  void setWindow(std::weak_ptr<ui::Window> window) override { window_ = std::move(window); }
  void setHidden(bool hidden) override;
  void refreshPlacements() override;
  void updateStacking() override;
  // (A window manager keeps them there by the stacking hint; without one, this does.)
  void raisePages() override;
  bool isShowingPage() const override;

 private:
  WebEngineGlue(HostWindow& hostWindow, std::shared_ptr<web::GtkWebBackend> backend,
                std::function<void(bool)> onFocus);
  static void onGdkEvent(GdkEvent* event, void* self);

  HostWindow& hostWindow_;
  std::shared_ptr<web::GtkWebBackend> backend_;
  bool fileDialogInstalled_ = false;
  std::function<void(bool)> onFocus_;
  std::weak_ptr<ui::Window> window_;
  bool hidden_ = false;
  GdkWindow* sdlForeign_ = nullptr;
  std::set<GdkWindow*> stacked_;
  std::set<GdkWindow*> focused_;
};

}  // namespace desktop
