// A view that shows a web page. It takes part in the view tree like any view; the page itself is
// drawn by the engine behind it (see WebBackend), which follows the view's place in its window.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/ObserverToken.h"
#include "ui/view/View.h"
#include "web/NavigationDelegate.h"
#include "web/WebViewBackend.h"
#include "web/WebViewBackendClient.h"
#include "web/WebViewConfiguration.h"
#include "web/WebViewPlacement.h"

namespace web {

class WebView : public ui::View, private WebViewBackendClient {
 public:
  // The engine comes from WebBackend::current() at construction.
  explicit WebView(const gfx::Rect& frame = {}, WebViewConfiguration configuration = {});
  ~WebView() override;

  const WebViewConfiguration& configuration() const { return configuration_; }

  // Held weakly.
  std::shared_ptr<NavigationDelegate> navigationDelegate() const {
    return navigationDelegate_.lock();
  }
  void setNavigationDelegate(const std::shared_ptr<NavigationDelegate>& delegate) {
    navigationDelegate_ = delegate;
  }

  // Loads a file:// page, letting it read below `readAccessURL` (a file:// folder, or the page
  // itself). Nothing happens unless both are file:// URLs. A confined view (see
  // WebViewConfiguration) stays below that folder from then on.
  void loadFileURL(const std::string& url, const std::string& readAccessURL);
  void loadRequest(const std::string& url);
  // Runs `script` in the page. The completion (optional) gets the result or the error.
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = nullptr);

  // The page's address (during a load, the one being loaded), its title, and whether a load is
  // under way.
  std::string url() const { return backend_->url(); }
  std::string title() const { return backend_->title(); }
  bool isLoading() const { return backend_->isLoading(); }

  // Also what the engine shows where the page draws nothing (white when none).
  void setBackgroundColor(const std::optional<gfx::Color>& color) override;

  // Where the page is to be shown now. The engine is told of changes when the view moves between
  // windows, is laid out, and before the main loop sleeps (which catches moves and hiding of the
  // views above it).
  WebViewPlacement placement() const;
  void updatePlacement();

  WebViewBackend& backend() const { return *backend_; }

  void didMoveToWindow() override;
  void layoutSubviews() override;

 private:
  void backendDidFinishNavigation() override;
  void backendDidFailNavigation(const Error& error) override;
  void backendDidFailProvisionalNavigation(const Error& error) override;
  void backendDidReceiveScriptMessage(const std::string& name, base::Value body,
                                      FrameInfo frame) override;
  NavigationActionPolicy backendDecidePolicyForNavigationAction(
      const NavigationAction& action) override;

  WebViewConfiguration configuration_;
  std::unique_ptr<WebViewBackend> backend_;
  std::weak_ptr<NavigationDelegate> navigationDelegate_;
  std::optional<WebViewPlacement> placement_;
  // The folder the last loadFileURL let the page read.
  std::string readAccessURL_;
  base::ObserverToken handlerNamesToken_;
  base::ObserverToken loopToken_;
};

}  // namespace web
