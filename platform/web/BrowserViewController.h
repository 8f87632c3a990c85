// An in-app browser for an outside page: a window of its own with the page and a way to close it.
// While presented it keeps itself alive, as a presentation keeps its screen; closing it (by the
// user or dismiss()) lets it go. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "web/BrowserBackend.h"
#include "web/BrowserBackendClient.h"

namespace web {

class BrowserViewController final : public std::enable_shared_from_this<BrowserViewController>,
                                    private BrowserBackendClient {
 public:
  // The window comes from WebBackend::current().
  static std::shared_ptr<BrowserViewController> create(std::string url);
  ~BrowserViewController();

  const std::string& url() const { return url_; }
  bool isPresented() const { return presented_; }
  // Shows the browser; nothing when it is already shown.
  void present();
  void dismiss();

  BrowserBackend& backend() const { return *backend_; }

 private:
  explicit BrowserViewController(std::string url);
  void browserBackendDidClose() override;
  void release();

  std::string url_;
  std::unique_ptr<BrowserBackend> backend_;
  bool presented_ = false;
};

}  // namespace web
