#include "kit/AppNavigationController.h"

#include "gfx/Font.h"
#include "kit/HexColor.h"
#include "kit/Images.h"
#include "kit/PresentationStyle.h"

namespace farview {

AppNavigationController::AppNavigationController(
    std::shared_ptr<ui::ViewController> rootViewController)
    : ui::NavigationController(std::move(rootViewController)) {
  kit::preferFullScreenOverPageSheet(*this);
}

void AppNavigationController::viewDidLoad() {
  ui::NavigationController::viewDidLoad();
  buildNavBarStyle();
}

void AppNavigationController::buildNavBarStyle() {
  const auto& bar = navigationBar();
  bar->setTranslucent(true);
  // Clear images: no bar colour and no hairline, so each screen's band shows through.
  bar->setBackgroundImage(kit::imageWithColor(gfx::Color::kClear));
  bar->setShadowImage(kit::imageWithColor(gfx::Color::kClear));
  bar->setTitleTextAttributes({.font = gfx::Font::system(18, gfx::FontWeight::kSemibold),
                               .color = kit::colorWithHexString("#222333")});
  interactivePopGestureRecognizer()->setDelegate(
      std::shared_ptr<ui::GestureRecognizerDelegate>(shared_from_this(), this));
}

void AppNavigationController::setDisableBackPanGesture(bool disable) {
  disableBackPanGesture_ = disable;
  interactivePopGestureRecognizer()->setEnabled(!disable);
}

bool AppNavigationController::gestureRecognizerShouldBegin(ui::GestureRecognizer& /*recognizer*/) {
  return viewControllers().size() >= 2 && !disableBackPanGesture_;
}

void AppNavigationController::pushViewController(std::shared_ptr<ui::ViewController> controller,
                                                 bool animated) {
  if (controller && !viewControllers().empty()) {
    controller->setHidesBottomBarWhenPushed(true);
    if (viewControllers().size() >= 2) controller->setHidesBottomBarWhenPushed(false);
  }
  ui::NavigationController::pushViewController(std::move(controller), animated);
}

ui::StatusBarStyle AppNavigationController::preferredStatusBarStyle() const {
  const auto& stack = viewControllers();
  return stack.empty() ? ui::StatusBarStyle::kDefault : stack.back()->preferredStatusBarStyle();
}

}  // namespace farview
