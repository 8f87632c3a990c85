/*
 * Ties a view in the tree to the engine backend that draws its page. Loads and scripts go down to
 * the backend; its reports come back through the private client methods to the weakly held
 * delegate or the shared controller. Placement is recomputed on window changes, layout and main
 * loop passes, and sent on when it differs from the last one sent. The backend is made before the
 * observers that use it and destroyed after them.
 */
#include "web/WebView.h"

#include <strings.h>

#include <utility>

#include "base/RunLoop.h"
#include "ui/view/Window.h"
#include "web/WebBackend.h"

namespace web {

namespace {

bool isFileURL(const std::string& url) {
  // The scheme alone is not enough: "file:" has size 5 and fails, while "FILE:/" passes.
  return url.size() > 5 && strncasecmp(url.c_str(), "file:", 5) == 0;
}

}  // namespace

WebView::WebView(const gfx::Rect& frame, WebViewConfiguration configuration)
    : ui::View(frame), configuration_(std::move(configuration)) {
  // A caller may pass a null controller, but the observer below and message delivery use it
  // unchecked.
  if (!configuration_.userContentController) {
    configuration_.userContentController = std::make_shared<UserContentController>();
  }
  backend_ = WebBackend::current()->createWebViewBackend(*this, configuration_);
  handlerNamesToken_ = configuration_.userContentController->observeHandlerNames(
      [this](const std::string& name, bool added) {
        if (added) {
          backend_->addScriptMessageHandler(name);
        } else {
          backend_->removeScriptMessageHandler(name);
        }
      });
  // Like a compositor's commit: whatever moved or was hidden during this pass shows before the
  // loop sleeps.
  loopToken_ =
      base::RunLoop::main().addObserver(base::RunLoop::kBeforeWaiting | base::RunLoop::kExit,
                                        [this](base::RunLoop::Activity) { updatePlacement(); });
}

WebView::~WebView() {
  // Both callbacks capture this and use backend_, so they must go before it does.
  loopToken_.reset();
  handlerNamesToken_.reset();
  backend_.reset();
}

void WebView::loadFileURL(const std::string& url, const std::string& readAccessURL) {
  if (!isFileURL(url) || !isFileURL(readAccessURL)) return;
  // Set before the backend is called: one that asks for the policy during the load would otherwise
  // have a confined view judge it by the previous folder.
  readAccessURL_ = readAccessURL;
  backend_->loadFileURL(url, readAccessURL);
}

void WebView::loadRequest(const std::string& url) { backend_->loadRequest(url); }

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
  backend_->evaluateJavaScript(script, std::move(completion));
}

void WebView::setBackgroundColor(const std::optional<gfx::Color>& color) {
  ui::View::setBackgroundColor(color);
  backend_->setBackgroundColor(color.value_or(gfx::Color::kWhite));
}

WebViewPlacement WebView::placement() const {
  WebViewPlacement placement;
  auto window = this->window();
  if (!window) return placement;
  placement.window = window;
  placement.frame = convertRect(bounds(), nullptr);
  // The same rule as hit testing: a hidden or almost transparent view counts as not there.
  auto shows = [](const View& view) { return !view.isHidden() && view.alpha() >= 0.01; };
  placement.visible = shows(*this);
  // Each view's alpha is tested alone, not multiplied: two nested views at 0.05 still count as
  // showing.
  for (auto view = superview(); view && placement.visible; view = view->superview()) {
    placement.visible = shows(*view);
  }
  return placement;
}

void WebView::updatePlacement() {
  WebViewPlacement now = placement();
  // placement_ starts empty, so the first call reports whatever it finds.
  if (placement_ && *placement_ == now) return;
  placement_ = now;
  backend_->setPlacement(now);
}

void WebView::didMoveToWindow() {
  ui::View::didMoveToWindow();
  updatePlacement();
}

void WebView::layoutSubviews() {
  ui::View::layoutSubviews();
  updatePlacement();
}

// lock() gives null instead of throwing when no shared_ptr owns the view, as during its
// destruction.
void WebView::backendDidFinishNavigation() {
  // Kept alive through the call: the delegate may let go of this view.
  auto self = weak_from_this().lock();
  if (auto delegate = navigationDelegate_.lock()) delegate->didFinishNavigation(*this);
}

void WebView::backendDidFailNavigation(const Error& error) {
  auto self = weak_from_this().lock();
  if (auto delegate = navigationDelegate_.lock()) delegate->didFailNavigation(*this, error);
}

void WebView::backendDidFailProvisionalNavigation(const Error& error) {
  auto self = weak_from_this().lock();
  if (auto delegate = navigationDelegate_.lock()) {
    delegate->didFailProvisionalNavigation(*this, error);
  }
}

void WebView::backendDidReceiveScriptMessage(const std::string& name, base::Value body,
                                             FrameInfo frame) {
  auto self = weak_from_this().lock();
  // The controller too: the handler may destroy this view, the controller's last owner.
  auto controller = configuration_.userContentController;
  controller->didReceiveScriptMessage(ScriptMessage{name, std::move(body), std::move(frame)});
}

NavigationActionPolicy WebView::backendDecidePolicyForNavigationAction(
    const NavigationAction& action) {
  auto self = weak_from_this().lock();
  // Asked first even when the answer is fixed: the delegate may hand a link elsewhere.
  NavigationActionPolicy policy = NavigationActionPolicy::kAllow;
  if (auto delegate = navigationDelegate_.lock()) {
    policy = delegate->decidePolicyForNavigationAction(*this, action);
  }
  // Can only tighten the delegate's answer. Until loadFileURL has set a folder, the empty one
  // holds nothing, so each navigation is cancelled.
  if (configuration_.confinedToReadAccessFolder && !isURLInFolder(action.url, readAccessURL_)) {
    policy = NavigationActionPolicy::kCancel;
  }
  return policy;
}

}  // namespace web
