// The real web engine: WebKitGTK. Each web view's page lives in an undecorated GTK window that the
// desktop host lays over its own window where the web view is; in-app browsers are ordinary GTK
// windows. Web views show the app's own pages and never reach the network; outside pages belong
// in the in-app browser. GTK runs on the main thread, from GLib's default main context, which the host serves
// from its run loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/Rect.h"
#include "web/WebBackend.h"
#include "web/WebViewPlacement.h"

typedef struct _GVariant GVariant;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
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

  // Whether pages run in the engine's sandbox (bwrap): none of the user's files but the folders
  // pages are allowed to read, no network of their own. Off, with one line said at start, where
  // the sandbox cannot work (no bwrap or xdg-dbus-proxy, no user namespaces, no home folder, a
  // bus announced at a socket that is gone, a trial page that failed: see web/WebSandbox.h).
  bool isSandboxed() const { return sandboxed_; }
  // Lets pages read the folder of a file:// URL (or path) inside the sandbox. Only before the
  // first page's engine is made; later, a folder not already readable is refused with a warning.
  // The resources folder is added at start.
  void allowReading(const std::string& folderURL);
  void allowReadingFolder(const std::filesystem::path& folder);
  // Why the sandbox cannot run here, short of a trial page; empty when nothing is known to stop it.
  static std::string sandboxProblem();

 private:
  friend class GtkWebViewBackend;
  friend class GtkBrowserBackend;
  GtkWebBackend() = default;
  // What every page of ours runs with (a new reference).
  static WebKitSettings* newSettings(const WebViewConfiguration& configuration);
  // Where confined pages' content filters are compiled to.
  WebKitUserContentFilterStore* filterStore();
  // The in-app browsers' context: outside pages keep no cookies or storage, and share none with
  // the app's own pages.
  WebKitWebContext* browserContext();
  // Keeps every page's loads of files below the folder of a file:// URL to files really inside it
  // (FileLoadJudge.h), links resolved at each load, in page processes running and to come.
  void confineFolder(const std::string& folderURL);
  // The folders confineFolder() named, as the page processes take them.
  GVariant* confinedFoldersVariant() const;

  ScreenFrameMapper mapper_;
  std::vector<GtkWebViewBackend*> webViews_;
  WebKitWebContext* context_ = nullptr;         // the app's own pages', owned
  WebKitWebContext* browserContext_ = nullptr;  // owned, made on first use
  WebKitUserContentFilterStore* filterStore_ = nullptr;  // owned, made on first use
  bool sandboxed_ = false;
  std::vector<std::filesystem::path> readableFolders_;
  // Folders confined pages are kept in: as named, and with links resolved.
  std::vector<std::pair<std::string, std::string>> confinedFolders_;
  // Set once the first page's engine is made: the sandbox's folders are fixed from then on.
  bool pagesStarted_ = false;
};

}  // namespace web
