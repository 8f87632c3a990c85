#include "desktop/WebEngineGlue.h"

#include <SDL2/SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <type_traits>

#include "desktop/HostWindow.h"
#include "desktop/NativeFileDialog.h"
#include "web/GtkWebBackend.h"
#include "web/GtkWebViewBackend.h"

namespace desktop {

namespace {

// GTK's own handler, as gtk_init installs it.
void gtkHandler(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

// The module's entry (see WebEngine::load).
extern "C" __attribute__((visibility("default"))) WebEngine* farview_web_engine_start(
    HostWindow& hostWindow, std::function<void(bool)> onFocus) {
  return WebEngineGlue::install(hostWindow, std::move(onFocus)).release();
}
static_assert(std::is_same_v<decltype(&farview_web_engine_start), WebEngine::StartFunction>);

std::unique_ptr<WebEngineGlue> WebEngineGlue::install(HostWindow& hostWindow,
                                                      std::function<void(bool)> onFocus) {
  auto backend = web::GtkWebBackend::create();
  if (!backend) return nullptr;
  auto glue = std::unique_ptr<WebEngineGlue>(
      new WebEngineGlue(hostWindow, std::move(backend), std::move(onFocus)));
  return glue;
}

WebEngineGlue::WebEngineGlue(HostWindow& hostWindow, std::shared_ptr<web::GtkWebBackend> backend,
                             std::function<void(bool)> onFocus)
    : hostWindow_(hostWindow), backend_(std::move(backend)), onFocus_(std::move(onFocus)) {
  backend_->setScreenFrameMapper(
      [this](const web::WebViewPlacement& placement) -> std::optional<gfx::Rect> {
        auto window = window_.lock();
        if (!placement.visible || hidden_ || !window || placement.window.lock() != window) {
          return std::nullopt;
        }
        return hostWindow_.screenRectFromPoints(placement.frame);
      });
  // Every GDK event passes here first, so that focus changes of all the program's GTK windows
  // (pages and browsers) are seen, then goes on to GTK as usual.
  gdk_event_handler_set(&WebEngineGlue::onGdkEvent, this, nullptr);

  GdkDisplay* display = gdk_display_get_default();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (display && GDK_IS_X11_DISPLAY(display) &&
      SDL_GetWindowWMInfo(hostWindow.sdlWindow(), &info) && info.subsystem == SDL_SYSWM_X11) {
    sdlForeign_ = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
  }
  // Where GTK has a display, picking files and folders uses its dialog.
  fileDialogInstalled_ = NativeFileDialog::install(hostWindow.sdlWindow());
}

std::shared_ptr<web::WebBackend> WebEngineGlue::backend() const { return backend_; }

WebEngineGlue::~WebEngineGlue() {
  if (fileDialogInstalled_) NativeFileDialog::uninstall();
  gdk_event_handler_set(gtkHandler, nullptr, nullptr);
  backend_->setScreenFrameMapper(nullptr);
  if (sdlForeign_) g_object_unref(sdlForeign_);
}

void WebEngineGlue::onGdkEvent(GdkEvent* event, void* data) {
  auto* self = static_cast<WebEngineGlue*>(data);
  if (event->type == GDK_FOCUS_CHANGE || event->type == GDK_DESTROY) {
    GdkWindow* toplevel = gdk_window_get_toplevel(event->any.window);
    const bool wasFocused = !self->focused_.empty();
    if (event->type == GDK_FOCUS_CHANGE && event->focus_change.in) {
      self->focused_.insert(toplevel);
    } else {
      self->focused_.erase(toplevel);
    }
    const bool focused = !self->focused_.empty();
    if (focused != wasFocused && self->onFocus_) self->onFocus_(focused);
  }
  gtk_main_do_event(event);
}

void WebEngineGlue::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  refreshPlacements();
  // Off the screen now, not at GTK's next turn (there may be none when the program ends).
  if (GdkDisplay* display = gdk_display_get_default(); hidden && display) {
    gdk_display_flush(display);
  }
}

void WebEngineGlue::refreshPlacements() { backend_->refreshPlacements(); }

void WebEngineGlue::updateStacking() {
  if (!sdlForeign_) return;
  std::set<GdkWindow*> current;
  for (web::GtkWebViewBackend* webView : backend_->webViewBackends()) {
    GdkWindow* window = gtk_widget_get_window(webView->window());
    if (!window) continue;  // not realised yet: shown later
    current.insert(window);
    if (!stacked_.count(window)) gdk_window_set_transient_for(window, sdlForeign_);
  }
  stacked_ = std::move(current);
}

void WebEngineGlue::raisePages() {
  for (web::GtkWebViewBackend* webView : backend_->webViewBackends()) {
    GdkWindow* window = gtk_widget_get_window(webView->window());
    if (window && webView->screenFrame()) gdk_window_raise(window);
  }
}

bool WebEngineGlue::isShowingPage() const {
  for (web::GtkWebViewBackend* webView : backend_->webViewBackends()) {
    if (webView->screenFrame()) return true;
  }
  return false;
}

}  // namespace desktop
