// The process's web engine: it makes the engines behind web views and in-app browsers, and hands
// URLs the app cannot show itself to the desktop. The desktop host installs the real one at start;
// until then, and in tests, a headless one serves.
#pragma once

#include <memory>
#include <string>

#include "web/BrowserBackend.h"
#include "web/BrowserBackendClient.h"
#include "web/WebViewBackend.h"
#include "web/WebViewBackendClient.h"
#include "web/WebViewConfiguration.h"

namespace web {

class WebBackend {
 public:
  virtual ~WebBackend() = default;

  virtual std::unique_ptr<WebViewBackend> createWebViewBackend(
      WebViewBackendClient& client, const WebViewConfiguration& configuration) = 0;
  virtual std::unique_ptr<BrowserBackend> createBrowserBackend(BrowserBackendClient& client) = 0;
  // Opens `url` with the desktop's handler for its scheme (mail, other apps). False when no
  // handler took it.
  virtual bool openURL(const std::string& url) = 0;

  // The installed backend, else a headless one made on first use.
  static std::shared_ptr<WebBackend> current();
  // Installs `backend` (nullptr: back to a headless one on next use) and returns the previous one.
  // Web views and browsers keep the backend they were made with.
  static std::shared_ptr<WebBackend> install(std::shared_ptr<WebBackend> backend);
};

}  // namespace web
