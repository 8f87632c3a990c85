#include "web/HeadlessWebViewBackend.h"

#include <utility>

#include "web/WebView.h"

namespace web {

HeadlessWebViewBackend::HeadlessWebViewBackend(WebViewBackendClient& client,
                                               const WebViewConfiguration& configuration)
    : client_(client),
      allowsInlineMediaPlayback_(configuration.allowsInlineMediaPlayback),
      mediaTypesRequiringUserAction_(configuration.mediaTypesRequiringUserActionForPlayback) {
  if (configuration.userContentController) {
    for (auto& name : configuration.userContentController->scriptMessageHandlerNames()) {
      handlerNames_.insert(name);
    }
  }
}

HeadlessWebViewBackend::~HeadlessWebViewBackend() {
  auto pending = std::move(pendingScripts_);
  for (auto& completion : pending) completion(nullptr, Error::webViewInvalidated());
}

HeadlessWebViewBackend* HeadlessWebViewBackend::of(const WebView& webView) {
  return dynamic_cast<HeadlessWebViewBackend*>(&webView.backend());
}

bool HeadlessWebViewBackend::postMessage(const std::string& name, base::Value body,
                                         std::optional<FrameInfo> frame) {
  if (!handlerNames_.contains(name)) return false;
  client_.backendDidReceiveScriptMessage(name, std::move(body),
                                         frame.value_or(FrameInfo{true, url_}));
  return true;
}

NavigationActionPolicy HeadlessWebViewBackend::navigate(const NavigationAction& action) {
  const NavigationActionPolicy policy = client_.backendDecidePolicyForNavigationAction(action);
  decisions_.emplace_back(action, policy);
  if (policy == NavigationActionPolicy::kAllow && !action.newWindow) {
    url_ = action.url;
    loading_ = true;
  }
  return policy;
}

void HeadlessWebViewBackend::finishNavigation() {
  loading_ = false;
  committedURL_ = url_;
  client_.backendDidFinishNavigation();
}

void HeadlessWebViewBackend::failNavigation(const Error& error) {
  loading_ = false;
  committedURL_ = url_;
  client_.backendDidFailNavigation(error);
}

void HeadlessWebViewBackend::failProvisionalNavigation(const Error& error) {
  loading_ = false;
  url_ = committedURL_;
  client_.backendDidFailProvisionalNavigation(error);
}

bool HeadlessWebViewBackend::completeScript(base::Value result) {
  if (pendingScripts_.empty()) return false;
  auto completion = std::move(pendingScripts_.front());
  pendingScripts_.pop_front();
  completion(std::move(result), std::nullopt);
  return true;
}

bool HeadlessWebViewBackend::failScript(const Error& error) {
  if (pendingScripts_.empty()) return false;
  auto completion = std::move(pendingScripts_.front());
  pendingScripts_.pop_front();
  completion(nullptr, error);
  return true;
}

void HeadlessWebViewBackend::loadFileURL(const std::string& url, const std::string& readAccessURL) {
  startLoad({url, readAccessURL});
}

void HeadlessWebViewBackend::loadRequest(const std::string& url) { startLoad({url, {}}); }

void HeadlessWebViewBackend::startLoad(Load load) {
  const std::string url = load.url;
  loads_.push_back(std::move(load));
  navigate(NavigationAction{url, NavigationType::kOther, false, false});
}

void HeadlessWebViewBackend::evaluateJavaScript(const std::string& script,
                                                JavaScriptCompletion completion) {
  evaluatedScripts_.push_back(script);
  if (!completion) completion = [](base::Value, std::optional<Error>) {};
  pendingScripts_.push_back(std::move(completion));
}

void HeadlessWebViewBackend::addScriptMessageHandler(const std::string& name) {
  handlerNames_.insert(name);
}

void HeadlessWebViewBackend::removeScriptMessageHandler(const std::string& name) {
  handlerNames_.erase(name);
}

}  // namespace web
