#include "shell/AppRouter.h"

#include <optional>
#include <string_view>

#include "base/OnceFlag.h"
#include "base/Strings.h"
#include "kit/AppNavigationController.h"
#include "shell/ContentReloading.h"
#include "shell/StreamViewController.h"
#include "shell/WebShellViewController.h"
#include "stream/session/StreamSessionConfig.h"
#include "ui/app/Application.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/TabBarController.h"
#include "ui/view/Window.h"
#include "web/BrowserViewController.h"

namespace farview {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of `url` when a URL can be made of the text: it starts with a scheme (a letter, then
// letters, digits, "+", "-" or "."; then ":") and holds no white space or control characters.
std::optional<std::string> urlScheme(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(url[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!isAsciiAlpha(c) && !isSchemeDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return std::string(url.substr(0, colon));
}

}  // namespace

std::shared_ptr<AppRouter> AppRouter::sharedRouter() {
  static base::OnceFlag once;
  static std::shared_ptr<AppRouter>* router = nullptr;
  once.call([] { router = new std::shared_ptr<AppRouter>(new AppRouter()); });
  return *router;
}

void AppRouter::attachWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }

void AppRouter::showLoginRoot() {
  if (!window_) return;
  auto navigation =
      std::make_shared<AppNavigationController>(std::make_shared<WebShellViewController>());
  navigation->setNavigationBarHidden(true);
  rootNavigationController_ = navigation;
  window_->setRootViewController(navigation);
}

void AppRouter::showStreamWithConfig(const StreamSessionConfig& config) {
  if (!rootNavigationController_) showLoginRoot();
  if (!rootNavigationController_) return;
  // One transport session per process: a second screen would start a second connection.
  for (const auto& screen : rootNavigationController_->viewControllers()) {
    if (dynamic_cast<StreamViewController*>(screen.get())) return;
  }
  std::shared_ptr<StreamViewController> screen = StreamViewController::create(config);
  rootNavigationController_->setNavigationBarHidden(true, false);
  rootNavigationController_->pushViewController(screen, true);
}

void AppRouter::presentWebPage(const std::string& url,
                               const std::shared_ptr<ui::ViewController>& presenter) {
  if (url.empty()) return;
  const std::optional<std::string> scheme = urlScheme(url);
  if (!scheme) return;
  const std::shared_ptr<ui::ViewController> target =
      presenter ? presenter : topPresenterViewController();
  if (!target) return;
  const std::string lowered = base::toLower(*scheme);
  if (lowered == "http" || lowered == "https") {
    web::BrowserViewController::create(url)->present();
    return;
  }
  ui::Application::shared()->openURL(url);
}

void AppRouter::handleLogout() {
  if (!rootNavigationController_) {
    showLoginRoot();
    return;
  }
  // A stream on the stack is left as the user leaves it: nothing held, the session closed, the
  // settings stored and the page in portrait.
  for (const auto& controller : rootNavigationController_->viewControllers()) {
    if (auto stream = std::dynamic_pointer_cast<StreamRuntimeViewController>(controller)) {
      stream->backToMainFrame();
    }
  }
  rootNavigationController_->popToRootViewController(false);
  const auto& stack = rootNavigationController_->viewControllers();
  if (stack.empty()) return;
  if (auto* reloading = dynamic_cast<ContentReloading*>(stack.front().get())) {
    reloading->reloadContent();
  }
}

std::shared_ptr<ui::ViewController> AppRouter::topPresenterViewController() const {
  if (!window_) return nullptr;
  std::shared_ptr<ui::ViewController> top = window_->rootViewController();
  if (!top) return nullptr;
  while (std::shared_ptr<ui::ViewController> presented = top->presentedViewController()) {
    top = presented;
  }
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(top)) {
    return navigation->topViewController();
  }
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(top)) {
    std::shared_ptr<ui::ViewController> selected = tabs->selectedViewController();
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(selected)) {
      return navigation->topViewController();
    }
    return selected;
  }
  return top;
}

void AppRouter::resetForTesting() {
  window_.reset();
  rootNavigationController_.reset();
}

}  // namespace farview
