#include "kit/ScreenHelpers.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "ui/app/Application.h"
#include "ui/view/Screen.h"

namespace farview::kit {

double screenScale() {
  // The scale is an atomic the screen keeps, so any thread reads it without a hop to main.
  static const double scale = ui::Screen::mainScreen()->scale();
  return scale;
}

gfx::Rect boundsForOrientation(ui::InterfaceOrientation orientation) {
  // Our screen's bounds already turn with the window, so start from the portrait shape rather
  // than exchange the sides twice.
  const gfx::Rect screen = ui::Screen::mainScreen()->bounds();
  const double shorter = std::min(screen.width(), screen.height());
  const double longer = std::max(screen.width(), screen.height());
  const bool landscape = orientation == ui::InterfaceOrientation::kLandscapeRight ||
                         orientation == ui::InterfaceOrientation::kLandscapeLeft;
  return gfx::Rect(screen.origin, landscape ? gfx::Size(longer, shorter)
                                            : gfx::Size(shorter, longer));
}

gfx::Rect currentBounds() {
  auto application = ui::Application::shared();
  auto window = application ? application->keyWindow() : nullptr;
  return boundsForOrientation(window ? window->interfaceOrientation()
                                     : ui::InterfaceOrientation::kPortrait);
}

double screenWidth() { return currentBounds().width(); }
double screenHeight() { return currentBounds().height(); }

void scrollToTop(ui::ScrollView& scroll, bool animated) {
  scroll.setContentOffset({scroll.contentOffset().x, -scroll.contentInset().top}, animated);
}

void scrollToBottom(ui::ScrollView& scroll, bool animated) {
  const double y = scroll.contentSize().height - scroll.bounds().height() +
                   scroll.contentInset().bottom;
  scroll.setContentOffset({scroll.contentOffset().x, y}, animated);
}

void scrollToLeft(ui::ScrollView& scroll, bool animated) {
  scroll.setContentOffset({-scroll.contentInset().left, scroll.contentOffset().y}, animated);
}

void scrollToRight(ui::ScrollView& scroll, bool animated) {
  const double x = scroll.contentSize().width - scroll.bounds().width() +
                   scroll.contentInset().right;
  scroll.setContentOffset({x, scroll.contentOffset().y}, animated);
}

void stopScrolling(ui::ScrollView& scroll) {
  if (!scroll.isDragging()) return;
  const gfx::Point offset = scroll.contentOffset();
  scroll.setContentOffset({offset.x, offset.y - 1});
  scroll.setContentOffset(offset);
}

void removeChildViewControllerClasses(ui::NavigationController& navigation,
                                      const std::vector<std::type_index>& classes) {
  std::vector<std::shared_ptr<ui::ViewController>> stack = navigation.viewControllers();
  if (stack.empty()) return;
  const auto top = stack.back();
  std::vector<std::shared_ptr<ui::ViewController>> kept;
  for (const auto& controller : stack) {
    const ui::ViewController& object = *controller;
    const std::type_index type(typeid(object));
    const bool listed = std::find(classes.begin(), classes.end(), type) != classes.end();
    if (controller == top || !listed) kept.push_back(controller);
  }
  if (kept.size() != stack.size()) navigation.setViewControllers(std::move(kept), false);
}

bool hasBang(const ui::Window& window) { return window.safeAreaInsets().bottom > 0; }

}  // namespace farview::kit
