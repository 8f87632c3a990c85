// A module that a screen can be entered through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {
class ViewController;
class ViewControllerTransitioningDelegate;
}  // namespace ui

namespace farview {

class AppModuleEntry {
 public:
  using Callback = std::function<void()>;

  virtual ~AppModuleEntry() = default;

  virtual void showInViewController(const std::shared_ptr<ui::ViewController>& viewController,
                                    int64_t topTransitionType) = 0;

  // Optional; a module that keeps none of these answers empty.
  virtual Callback callback() const { return {}; }
  virtual void setCallback(Callback callback) {}
  virtual std::weak_ptr<ui::ViewController> targetVC() const { return {}; }
  virtual void setTargetVC(std::weak_ptr<ui::ViewController> targetVC) {}
  virtual std::weak_ptr<ui::ViewControllerTransitioningDelegate> transitionDelegate() const {
    return {};
  }
  virtual void setTransitionDelegate(
      std::weak_ptr<ui::ViewControllerTransitioningDelegate> transitionDelegate) {}
};

}  // namespace farview
