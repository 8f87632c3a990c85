// A web engine that is started only when something needs it, and whose web views can wait for it.
// Starting the real engine takes long (its libraries, its processes): a program that shows a page
// later, or never, should not wait for it before its first frame.
//
// Web views made before the engine is there get stand-ins that keep what they were asked (the
// page to load, scripts to run, where they are, their colour) and hand it to the engine's own
// backend once it is there; start() brings it (the host calls it once its window has drawn).
// Browsers and URLs handed to the desktop start it at once: the user asked for them.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "web/WebBackend.h"

namespace web {

class DeferredWebViewBackend;

class DeferredWebBackend : public WebBackend,
                           public std::enable_shared_from_this<DeferredWebBackend> {
 public:
  // Makes the real engine; null when it cannot start (then a headless one serves).
  using Starter = std::function<std::shared_ptr<WebBackend>()>;
  explicit DeferredWebBackend(Starter starter);
  ~DeferredWebBackend() override;

  std::unique_ptr<WebViewBackend> createWebViewBackend(
      WebViewBackendClient& client, const WebViewConfiguration& configuration) override;
  std::unique_ptr<BrowserBackend> createBrowserBackend(BrowserBackendClient& client) override;
  bool openURL(const std::string& url) override;

  // Starts the engine now, if it is not yet, and gives the web views made so far theirs. The
  // engine (headless when the real one could not start).
  const std::shared_ptr<WebBackend>& start();
  bool isStarted() const { return started_ != nullptr; }
  // Whether a web view waits for the engine.
  bool hasWaitingWebViews() const { return !waiting_.empty(); }
  // Told when a web view starts waiting (the first of them since the last start()).
  void setWaitingHandler(std::function<void()> handler) { waitingHandler_ = std::move(handler); }

 private:
  friend class DeferredWebViewBackend;
  Starter starter_;
  std::shared_ptr<WebBackend> started_;
  std::vector<DeferredWebViewBackend*> waiting_;
  std::function<void()> waitingHandler_;
};

}  // namespace web
