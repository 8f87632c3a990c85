#include "web/GtkWebBackend.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/Container.h"
#include "base/Strings.h"
#include "web/GtkBrowserBackend.h"
#include "web/GtkWebViewBackend.h"

namespace web {

namespace {

// A GPU the web process could render with. Without one (a server, a container under Xvfb) GL
// falls back to a software rasterizer that costs far more than WebKit's own software path.
bool hasRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (std::string_view(entry.path().filename().c_str()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<GtkWebBackend> GtkWebBackend::create() {
  // WebKitGTK 4.1 leaves its web-process sandbox off unless asked, so running as root needs
  // nothing further; the software rendering choice is made per page (newSettings).
  static const bool started = gtk_init_check(nullptr, nullptr);
  if (!started) return nullptr;
  auto backend = std::shared_ptr<GtkWebBackend>(new GtkWebBackend());
  // Pages keep their storage and caches in the app's container, not in folders the engine would
  // name after the process under the user's data home.
  const std::string data = (base::Container::libraryDirectory() / "WebKit").string();
  const std::string cache = (base::Container::cachesDirectory() / "WebKit").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  backend->context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return backend;
}

GtkWebBackend::~GtkWebBackend() {
  if (context_) g_object_unref(context_);
}

WebKitSettings* GtkWebBackend::newSettings(const WebViewConfiguration& configuration) {
  static const bool software = !hasRenderNode();
  WebKitSettings* settings = webkit_settings_new();
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_media_playback_allows_inline(settings,
                                                   configuration.allowsInlineMediaPlayback);
  // The engine has one switch for all media: any type that waits for a gesture makes all wait.
  webkit_settings_set_media_playback_requires_user_gesture(
      settings,
      configuration.mediaTypesRequiringUserActionForPlayback != kAudiovisualMediaTypeNone);
  return settings;
}

std::unique_ptr<WebViewBackend> GtkWebBackend::createWebViewBackend(
    WebViewBackendClient& client, const WebViewConfiguration& configuration) {
  return std::make_unique<GtkWebViewBackend>(shared_from_this(), client, configuration);
}

std::unique_ptr<BrowserBackend> GtkWebBackend::createBrowserBackend(BrowserBackendClient& client) {
  return std::make_unique<GtkBrowserBackend>(client, context_);
}

bool GtkWebBackend::openURL(const std::string& url) {
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) {
    // The URL comes from a page: only a bounded part of it goes to the log.
    g_warning("no application opened %s: %s", base::logExcerpt(url).c_str(), error->message);
    g_error_free(error);
  }
  return opened;
}

void GtkWebBackend::setScreenFrameMapper(ScreenFrameMapper mapper) {
  mapper_ = std::move(mapper);
  refreshPlacements();
}

std::optional<gfx::Rect> GtkWebBackend::screenFrameFor(const WebViewPlacement& placement) const {
  if (mapper_) return mapper_(placement);
  if (!placement.visible) return std::nullopt;
  return placement.frame;
}

void GtkWebBackend::refreshPlacements() {
  for (GtkWebViewBackend* webView : webViews_) webView->applyPlacement();
}

}  // namespace web
