// A web view engine without a page: it records what the web view asks for, and a test plays the
// page's part (posting messages, finishing or failing loads, answering scripts).
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "web/WebViewBackend.h"
#include "web/WebViewBackendClient.h"
#include "web/WebViewConfiguration.h"

namespace web {

class WebView;

class HeadlessWebViewBackend : public WebViewBackend {
 public:
  HeadlessWebViewBackend(WebViewBackendClient& client, const WebViewConfiguration& configuration);
  // Scripts still waiting complete with Error::webViewInvalidated(), as with a real engine.
  ~HeadlessWebViewBackend() override;

  // The web view's engine when it is a headless one, else null.
  static HeadlessWebViewBackend* of(const WebView& webView);

  // What the web view asked for.
  struct Load {
    std::string url;
    // Empty for loadRequest().
    std::string readAccessURL;
  };
  const std::vector<Load>& loads() const { return loads_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluatedScripts_; }
  const std::set<std::string>& scriptMessageHandlerNames() const { return handlerNames_; }
  const gfx::Color& backgroundColor() const { return backgroundColor_; }
  const WebViewPlacement& placement() const { return placement_; }
  bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
  unsigned mediaTypesRequiringUserActionForPlayback() const {
    return mediaTypesRequiringUserAction_;
  }

  // The page's part. A post to a name the page does not have is dropped (in a page the script
  // would throw) and returns false. By default the post comes from the main frame at the
  // current address.
  bool postMessage(const std::string& name, base::Value body,
                   std::optional<FrameInfo> frame = std::nullopt);
  // A navigation the page or the user starts: asks the web view, and starts loading the address
  // only when allowed. Loads the web view asks for are asked about as kOther actions.
  NavigationActionPolicy navigate(const NavigationAction& action);
  // The navigations the web view was asked about, and the policies it answered.
  const std::vector<std::pair<NavigationAction, NavigationActionPolicy>>& decisions() const {
    return decisions_;
  }
  void setTitle(std::string title) { title_ = std::move(title); }
  // End the current load. A provisional failure leaves the address of the page before it.
  void finishNavigation();
  void failNavigation(const Error& error);
  void failProvisionalNavigation(const Error& error);
  size_t pendingScriptCount() const { return pendingScripts_.size(); }
  // Answer the oldest script still waiting; false when none waits.
  bool completeScript(base::Value result);
  bool failScript(const Error& error);

  void loadFileURL(const std::string& url, const std::string& readAccessURL) override;
  void loadRequest(const std::string& url) override;
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
  void addScriptMessageHandler(const std::string& name) override;
  void removeScriptMessageHandler(const std::string& name) override;
  void setBackgroundColor(const gfx::Color& color) override { backgroundColor_ = color; }
  void setPlacement(const WebViewPlacement& placement) override { placement_ = placement; }
  std::string url() const override { return url_; }
  std::string title() const override { return title_; }
  bool isLoading() const override { return loading_; }

 private:
  void startLoad(Load load);

  WebViewBackendClient& client_;
  const bool allowsInlineMediaPlayback_;
  const unsigned mediaTypesRequiringUserAction_;
  std::vector<Load> loads_;
  std::vector<std::pair<NavigationAction, NavigationActionPolicy>> decisions_;
  std::vector<std::string> evaluatedScripts_;
  std::deque<JavaScriptCompletion> pendingScripts_;
  std::set<std::string> handlerNames_;
  gfx::Color backgroundColor_ = gfx::Color::kWhite;
  WebViewPlacement placement_;
  std::string url_;
  std::string committedURL_;
  std::string title_;
  bool loading_ = false;
};

}  // namespace web
