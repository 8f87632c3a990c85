#include "web/HeadlessWebBackend.h"

#include "web/HeadlessBrowserBackend.h"
#include "web/HeadlessWebViewBackend.h"

namespace web {

std::unique_ptr<WebViewBackend> HeadlessWebBackend::createWebViewBackend(
    WebViewBackendClient& client, const WebViewConfiguration& configuration) {
  return std::make_unique<HeadlessWebViewBackend>(client, configuration);
}

std::unique_ptr<BrowserBackend> HeadlessWebBackend::createBrowserBackend(
    BrowserBackendClient& client) {
  return std::make_unique<HeadlessBrowserBackend>(client, weak_from_this());
}

bool HeadlessWebBackend::openURL(const std::string& url) {
  openedURLs_.push_back(url);
  return true;
}

}  // namespace web
