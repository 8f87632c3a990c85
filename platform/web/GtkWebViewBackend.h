// A web view's page in WebKitGTK: a WebKitWebView in an undecorated GTK window, shown at the
// screen frame its placement maps to (see GtkWebBackend::setScreenFrameMapper) and hidden while
// the web view is not visible in a window.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/DispatchQueue.h"
#include "gfx/Rect.h"
#include "web/ScriptMessageGate.h"
#include "web/WebViewBackend.h"
#include "web/WebViewBackendClient.h"
#include "web/WebViewConfiguration.h"

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GError GError;
typedef struct _GObject GObject;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace web {

class GtkWebBackend;

class GtkWebViewBackend : public WebViewBackend {
 public:
  GtkWebViewBackend(std::shared_ptr<GtkWebBackend> owner, WebViewBackendClient& client,
                    const WebViewConfiguration& configuration);
  // Scripts still running complete with Error::webViewInvalidated(): the engine itself never
  // answers for a page that is gone.
  ~GtkWebViewBackend() override;
  GtkWebViewBackend(const GtkWebViewBackend&) = delete;
  GtkWebViewBackend& operator=(const GtkWebViewBackend&) = delete;

  // The GTK window holding the page and the page's view, for the host (stacking, focus).
  GtkWidget* window() const { return window_; }
  WebKitWebView* webView() const { return webView_; }

  // Shows the window at `frame` (GTK screen coordinates), or hides it for null.
  void setScreenFrame(const std::optional<gfx::Rect>& frame);
  std::optional<gfx::Rect> screenFrame() const { return screenFrame_; }
  // Maps the last placement through the owner's mapper and applies the result.
  void applyPlacement();
  // Has the window system fill the page's window with backdrop_ where the page has not been
  // drawn yet (as the window appears, before the engine's first picture of it).
  void applyBackdrop();

  void loadFileURL(const std::string& url, const std::string& readAccessURL) override;
  void loadRequest(const std::string& url) override;
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
  void addScriptMessageHandler(const std::string& name) override;
  void removeScriptMessageHandler(const std::string& name) override;
  void setBackgroundColor(const gfx::Color& color) override;
  void setPlacement(const WebViewPlacement& placement) override;
  std::string url() const override;
  std::string title() const override;
  bool isLoading() const override;

 private:
  struct MessageChannel;
  struct PendingScript;
  static void onScriptFinished(GObject* source, GAsyncResult* result, void* pending);
  static void onLoadChanged(WebKitWebView* view, int event, void* self);
  static int onLoadFailed(WebKitWebView* view, int event, char* uri, GError* error, void* self);
  static void onScriptMessage(WebKitUserContentManager* manager, void* result, void* channel);
  // A piece of a long message: [index, last, text(, the frame's address on the first)].
  void takeMessagePiece(const std::string& name, void* value);
  // Reads an admitted message off the main thread and hands it on.
  void readMessage(const std::string& name, std::string url, std::string json);
  void reportDrop(const std::string& why);
  static int onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, int type,
                            void* self);
  static void onFilterSaved(GObject* store, GAsyncResult* result, void* request);
  // Loads `url` now, or once the filter that keeps a confined page in its folder is in place.
  void loadConfined(const std::string& url, const std::string& folderURL);

  std::shared_ptr<GtkWebBackend> owner_;
  WebViewBackendClient& client_;
  WebKitUserContentManager* contentManager_ = nullptr;
  GtkWidget* window_ = nullptr;
  gfx::Color backdrop_ = gfx::Color::kWhite;
  WebKitWebView* webView_ = nullptr;
  std::list<std::shared_ptr<PendingScript>> pendingScripts_;
  std::map<std::string, unsigned long> messageHandlers_;
  WebViewPlacement placement_;
  std::optional<gfx::Rect> screenFrame_;
  // Set when the current load failed: the engine still reports it finished right after.
  bool loadFailed_ = false;
  const bool confined_;
  // The folder the installed (or compiling) content filter keeps the page in, and the load that
  // waits for it.
  std::string filterFolderURL_;
  bool filterReady_ = false;
  std::optional<std::string> pendingLoad_;
  // Why messages from the page were dropped, each said once.
  std::set<std::string> reportedDrops_;
  ScriptMessageGate gate_;
  // The address of the frame sending a message in pieces.
  std::string pieceURL_;
  // Reads the page's messages, in the order they came.
  std::shared_ptr<base::DispatchQueue> messageReader_ =
      base::DispatchQueue::createSerial("page messages");
  // Lets the engine's late answers find out that this backend is gone.
  std::shared_ptr<GtkWebViewBackend*> alive_ = std::make_shared<GtkWebViewBackend*>(this);
};

}  // namespace web
