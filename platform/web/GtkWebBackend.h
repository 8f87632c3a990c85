// The real web engine: WebKitGTK. Each web view's page lives in an undecorated GTK window that the
// desktop host lays over its own window where the web view is; in-app browsers are ordinary GTK
// windows. GTK runs on the main thread, from GLib's default main context, which the host serves
// from its run loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Rect.h"
#include "web/WebBackend.h"
#include "web/WebViewPlacement.h"

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace web {

class GtkWebViewBackend;

class GtkWebBackend : public WebBackend, public std::enable_shared_from_this<GtkWebBackend> {
 public:
  // Starts GTK on the calling thread, which must be the main thread. Null when no display can be
  // opened (then the headless backend is the one to use).
  static std::shared_ptr<GtkWebBackend> create();
  ~GtkWebBackend() override;

  std::unique_ptr<WebViewBackend> createWebViewBackend(
      WebViewBackendClient& client, const WebViewConfiguration& configuration) override;
  std::unique_ptr<BrowserBackend> createBrowserBackend(BrowserBackendClient& client) override;
  // The desktop's default handler for the URL's scheme (as xdg-open would choose).
  bool openURL(const std::string& url) override;

  // Where a web view's window goes on screen, in GTK's screen coordinates, for a placement; null
  // hides it. By default a visible placement's frame is used as it is, as if the host window sat
  // at the screen's origin. The host sets its own and calls refreshPlacements() whenever its
  // window moves or changes size.
  using ScreenFrameMapper = std::function<std::optional<gfx::Rect>(const WebViewPlacement&)>;
  void setScreenFrameMapper(ScreenFrameMapper mapper);
  std::optional<gfx::Rect> screenFrameFor(const WebViewPlacement& placement) const;
  void refreshPlacements();

  // The live web view engines, oldest first.
  const std::vector<GtkWebViewBackend*>& webViewBackends() const { return webViews_; }

 private:
  friend class GtkWebViewBackend;
  friend class GtkBrowserBackend;
  GtkWebBackend() = default;
  // What every page of ours runs with (a new reference).
  static WebKitSettings* newSettings(const WebViewConfiguration& configuration);

  ScreenFrameMapper mapper_;
  std::vector<GtkWebViewBackend*> webViews_;
  WebKitWebContext* context_ = nullptr;  // every page's, owned
};

}  // namespace web
