// Hears a navigation controller show a new top controller. Both methods have empty defaults.
#pragma once

namespace ui {

class NavigationController;
class ViewController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;

  // Before the transition to `controller` runs (after the appearance will-calls).
  virtual void navigationControllerWillShow(NavigationController& navigationController,
                                            ViewController& controller, bool animated) {}
  // After it has finished (after the did-calls).
  virtual void navigationControllerDidShow(NavigationController& navigationController,
                                           ViewController& controller, bool animated) {}
};

}  // namespace ui
