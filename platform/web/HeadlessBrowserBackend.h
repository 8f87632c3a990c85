// An in-app browser without a window: it records the URL it shows, and a test can close it as the
// user would.
#pragma once

#include <memory>
#include <string>

#include "web/BrowserBackend.h"
#include "web/BrowserBackendClient.h"

namespace web {

class HeadlessWebBackend;

class HeadlessBrowserBackend : public BrowserBackend {
 public:
  HeadlessBrowserBackend(BrowserBackendClient& client, std::weak_ptr<HeadlessWebBackend> owner);

  void show(const std::string& url) override;
  void close() override;

  bool isShown() const { return shown_; }
  const std::string& url() const { return url_; }
  // The user closes the browser.
  void closeByUser();

 private:
  BrowserBackendClient& client_;
  std::weak_ptr<HeadlessWebBackend> owner_;
  std::string url_;
  bool shown_ = false;
};

}  // namespace web
