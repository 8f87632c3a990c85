// A web engine without windows, for tests and runs without a display: web views and browsers
// record what they are asked to do, and a test plays the page's part (see HeadlessWebViewBackend).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "web/WebBackend.h"

namespace web {

class HeadlessWebBackend : public WebBackend,
                           public std::enable_shared_from_this<HeadlessWebBackend> {
 public:
  std::unique_ptr<WebViewBackend> createWebViewBackend(
      WebViewBackendClient& client, const WebViewConfiguration& configuration) override;
  std::unique_ptr<BrowserBackend> createBrowserBackend(BrowserBackendClient& client) override;
  // Records the URL and reports it taken.
  bool openURL(const std::string& url) override;

  // Every URL handed to the desktop, and every URL shown in an in-app browser, in order.
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }
  const std::vector<std::string>& browserURLs() const { return browserURLs_; }

 private:
  friend class HeadlessBrowserBackend;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> browserURLs_;
};

}  // namespace web
