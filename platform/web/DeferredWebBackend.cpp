#include "web/DeferredWebBackend.h"

#include <algorithm>
#include <list>
#include <optional>
#include <utility>

#include "web/HeadlessWebBackend.h"

namespace web {

// Keeps what its web view asks until the engine is there, then forwards everything to the
// engine's own backend.
class DeferredWebViewBackend : public WebViewBackend {
 public:
  DeferredWebViewBackend(std::shared_ptr<DeferredWebBackend> owner, WebViewBackendClient& client,
                         WebViewConfiguration configuration)
      : owner_(std::move(owner)), client_(client), configuration_(std::move(configuration)) {
    owner_->waiting_.push_back(this);
  }
  ~DeferredWebViewBackend() override {
    std::erase(owner_->waiting_, this);
    // Taken first: completions run code of their own.
    auto scripts = std::move(scripts_);
    for (auto& [script, completion] : scripts) {
      if (completion) completion(nullptr, Error::webViewInvalidated());
    }
  }

  // The engine is there: its backend takes over, with what this one was asked so far. Handler
  // names need no replay: the engine's backend takes the configuration's current ones.
  void attach(WebBackend& engine) {
    real_ = engine.createWebViewBackend(client_, configuration_);
    if (background_) real_->setBackgroundColor(*background_);
    if (placement_) real_->setPlacement(*placement_);
    if (load_) {
      if (load_->readAccessURL) {
        real_->loadFileURL(load_->url, *load_->readAccessURL);
      } else {
        real_->loadRequest(load_->url);
      }
    }
    auto scripts = std::move(scripts_);
    for (auto& [script, completion] : scripts) {
      real_->evaluateJavaScript(script, std::move(completion));
    }
    load_.reset();
  }

  void loadFileURL(const std::string& url, const std::string& readAccessURL) override {
    if (real_) return real_->loadFileURL(url, readAccessURL);
    load_ = Load{url, readAccessURL};
  }
  void loadRequest(const std::string& url) override {
    if (real_) return real_->loadRequest(url);
    load_ = Load{url, std::nullopt};
  }
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override {
    if (real_) return real_->evaluateJavaScript(script, std::move(completion));
    scripts_.emplace_back(script, std::move(completion));
  }
  void addScriptMessageHandler(const std::string& name) override {
    if (real_) real_->addScriptMessageHandler(name);
  }
  void removeScriptMessageHandler(const std::string& name) override {
    if (real_) real_->removeScriptMessageHandler(name);
  }
  void setBackgroundColor(const gfx::Color& color) override {
    if (real_) return real_->setBackgroundColor(color);
    background_ = color;
  }
  void setPlacement(const WebViewPlacement& placement) override {
    if (real_) return real_->setPlacement(placement);
    placement_ = placement;
  }
  std::string url() const override {
    if (real_) return real_->url();
    return load_ ? load_->url : std::string();
  }
  std::string title() const override { return real_ ? real_->title() : std::string(); }
  bool isLoading() const override { return real_ ? real_->isLoading() : load_.has_value(); }

 private:
  struct Load {
    std::string url;
    std::optional<std::string> readAccessURL;  // set for a file load
  };
  std::shared_ptr<DeferredWebBackend> owner_;
  WebViewBackendClient& client_;
  WebViewConfiguration configuration_;
  std::unique_ptr<WebViewBackend> real_;
  std::optional<Load> load_;
  std::list<std::pair<std::string, JavaScriptCompletion>> scripts_;
  std::optional<gfx::Color> background_;
  std::optional<WebViewPlacement> placement_;
};

DeferredWebBackend::DeferredWebBackend(Starter starter) : starter_(std::move(starter)) {}

DeferredWebBackend::~DeferredWebBackend() = default;

const std::shared_ptr<WebBackend>& DeferredWebBackend::start() {
  if (!started_) {
    started_ = starter_ ? starter_() : nullptr;
    if (!started_) started_ = std::make_shared<HeadlessWebBackend>();
  }
  // Taken first: a web view's engine backend may call back into code that makes or ends others.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (DeferredWebViewBackend* webView : waiting) webView->attach(*started_);
  return started_;
}

std::unique_ptr<WebViewBackend> DeferredWebBackend::createWebViewBackend(
    WebViewBackendClient& client, const WebViewConfiguration& configuration) {
  if (started_) return started_->createWebViewBackend(client, configuration);
  const bool first = waiting_.empty();
  auto webView =
      std::make_unique<DeferredWebViewBackend>(shared_from_this(), client, configuration);
  if (first && waitingHandler_) waitingHandler_();
  return webView;
}

std::unique_ptr<BrowserBackend> DeferredWebBackend::createBrowserBackend(
    BrowserBackendClient& client) {
  return start()->createBrowserBackend(client);
}

bool DeferredWebBackend::openURL(const std::string& url) { return start()->openURL(url); }

}  // namespace web
