#include "kit/GeometryHelpers.h"

#include <cmath>
#include <utility>

#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/SplitViewController.h"
#include "ui/controller/TabBarController.h"
#include "ui/view/Window.h"

namespace farview::kit {

gfx::Rect DYCGRectFitWithContentMode(const gfx::Rect& rect, gfx::Size size, ui::ContentMode mode) {
  const gfx::Rect r = rect.standardized();
  const double w = std::fabs(size.width);
  const double h = std::fabs(size.height);
  const gfx::Point c = r.center();
  using ui::ContentMode;
  switch (mode) {
    case ContentMode::kScaleAspectFit:
    case ContentMode::kScaleAspectFill: {
      if (r.width() < 0.01 || r.height() < 0.01 || w < 0.01 || h < 0.01) {
        return gfx::Rect(c.x, c.y, 0, 0);
      }
      const bool sizeNarrower = w / h < r.width() / r.height();
      const bool byHeight = (mode == ContentMode::kScaleAspectFit) == sizeNarrower;
      const double scale = byHeight ? r.height() / h : r.width() / w;
      const double sw = w * scale;
      const double sh = h * scale;
      return gfx::Rect(c.x - sw / 2, c.y - sh / 2, sw, sh);
    }
    case ContentMode::kCenter:
      return gfx::Rect(c.x - w / 2, c.y - h / 2, w, h);
    case ContentMode::kTop:
      return gfx::Rect(c.x - w / 2, r.minY(), w, h);
    case ContentMode::kBottom:
      return gfx::Rect(c.x - w / 2, r.maxY() - h, w, h);
    case ContentMode::kLeft:
      return gfx::Rect(r.minX(), c.y - h / 2, w, h);
    case ContentMode::kRight:
      return gfx::Rect(r.maxX() - w, c.y - h / 2, w, h);
    case ContentMode::kTopLeft:
      return gfx::Rect(r.minX(), r.minY(), w, h);
    case ContentMode::kTopRight:
      return gfx::Rect(r.maxX() - w, r.minY(), w, h);
    case ContentMode::kBottomLeft:
      return gfx::Rect(r.minX(), r.maxY() - h, w, h);
    case ContentMode::kBottomRight:
      return gfx::Rect(r.maxX() - w, r.maxY() - h, w, h);
    default:
      return r;
  }
}

std::shared_ptr<base::Timer> scheduledTimerWithTimeInterval(double interval,
                                                            base::Timer::Callback block,
                                                            bool repeats) {
  return base::Timer::scheduledTimer(interval, repeats, std::move(block));
}

std::shared_ptr<base::Timer> timerWithTimeInterval(double interval, base::Timer::Callback block,
                                                   bool repeats) {
  return base::Timer::create(interval, repeats, std::move(block));
}

std::shared_ptr<ui::ViewController> topViewControllerOf(
    const std::shared_ptr<ui::ViewController>& controller) {
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
    return topViewControllerOf(navigation->topViewController());
  }
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(controller)) {
    return topViewControllerOf(tabs->selectedViewController());
  }
  if (auto split = std::dynamic_pointer_cast<ui::SplitViewController>(controller)) {
    if (!split->viewControllers().empty()) {
      return topViewControllerOf(split->viewControllers().back());
    }
  }
  return controller;
}

std::shared_ptr<ui::ViewController> topViewController() {
  auto application = ui::Application::shared();
  if (!application || !application->delegate()) return nullptr;
  auto window = application->delegate()->window();
  if (!window) return nullptr;
  auto top = topViewControllerOf(window->rootViewController());
  if (!top) return nullptr;
  while (auto presented = top->presentedViewController()) top = topViewControllerOf(presented);
  return top;
}

}  // namespace farview::kit
