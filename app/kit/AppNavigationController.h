// The navigation controller of every stack in the app: full screen when presented, a clear
// translucent bar without a hairline so that each screen's band shows through it, a dark
// semibold title, and a back swipe that a screen can switch off.
#pragma once

#include <memory>

#include "ui/controller/NavigationController.h"
#include "ui/event/GestureRecognizerDelegate.h"

namespace farview {

class AppNavigationController : public ui::NavigationController,
                                public ui::GestureRecognizerDelegate {
 public:
  explicit AppNavigationController(
      std::shared_ptr<ui::ViewController> rootViewController = nullptr);

  void viewDidLoad() override;

  // Switches the interactive pop gesture off while set. The screens copy their own flag here each
  // time they appear.
  bool disableBackPanGesture() const { return disableBackPanGesture_; }
  void setDisableBackPanGesture(bool disable);

  // Only a controller pushed onto a stack of exactly one hides the bottom bar; deeper ones show it
  // again.
  void pushViewController(std::shared_ptr<ui::ViewController> controller, bool animated) override;

  // The top screen decides the status bar.
  ui::StatusBarStyle preferredStatusBarStyle() const override;

  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

 private:
  void buildNavBarStyle();

  bool disableBackPanGesture_ = false;
};

}  // namespace farview
