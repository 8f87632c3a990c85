// A stack of controllers of which the top one is shown, under a navigation bar. Pushes slide the
// new controller in from the right, pops slide the top one out, and a swipe from the left edge
// pops interactively.
//
// The stack (viewControllers()) changes at once on every call, so a pushed controller is already
// in it when its view loads. What is on screen follows: when a transition is running, the next one
// starts from where it ends, towards whatever is then on top. While the navigation controller is
// not shown, the stack changes without transitions or appearance calls.
#pragma once

#include <memory>
#include <vector>

#include "ui/controller/NavigationBar.h"
#include "ui/controller/NavigationControllerDelegate.h"
#include "ui/controller/ViewController.h"
#include "ui/event/ScreenEdgePanGestureRecognizer.h"

namespace ui {

class TransitionAnimator;

class NavigationController : public ViewController {
 public:
  static constexpr double kTransitionDuration = 0.35;
  static constexpr double kBarAnimationDuration = 0.2;

  // The root, if given, is on the stack at once.
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController = nullptr);
  ~NavigationController() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children(); }
  // Replaces the stack. Shown, it pops when the new top was already on the stack and pushes
  // otherwise. Repeated controllers count once.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                          bool animated = false);
  // A controller already on the stack, or contained or presented elsewhere, is refused.
  virtual void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Nothing is popped from a stack of one; the popped controllers come back in stack order.
  std::shared_ptr<ViewController> popViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToViewController(
      const std::shared_ptr<ViewController>& controller, bool animated);
  std::shared_ptr<ViewController> topViewController() const;
  // What presents over the navigation controller, else the top controller.
  std::shared_ptr<ViewController> visibleViewController() const;

  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  // Animated, the bar slides up out of sight (or back down).
  void setNavigationBarHidden(bool hidden, bool animated = false);

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& delegate) {
    delegate_ = delegate;
  }

  // A left-edge pan on the navigation controller's view. It never begins while the stack holds
  // fewer than two controllers or a transition runs, whatever its delegate answers; its delegate
  // (none by default) may refuse it further, and switching it off stops it altogether.
  std::shared_ptr<ScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer() const;

  void loadView() override;
  // The top controller decides these.
  std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const override;
  std::shared_ptr<ViewController> childViewControllerForHomeIndicatorAutoHidden() const override;
  std::shared_ptr<ViewController> childViewControllerForScreenEdgesDeferringSystemGestures()
      const override;
  std::shared_ptr<ViewController> childViewControllerForPointerLock() const override;
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

 protected:
  bool hasTransitionInFlight() const override { return transition_ != nullptr || settingUp_; }

 private:
  class PopGestureRecognizer;
  class ContentView;
  struct Transition;

  // Adopts a root given to the constructor (which could not yet name this as the parent).
  void adoptPending();
  // Whether `controller` may go on the stack; one still leaving it is let go first, unless it is
  // part of the running transition.
  bool prepareToTake(const std::shared_ptr<ViewController>& controller);
  void take(const std::shared_ptr<ViewController>& controller);
  void release(const std::shared_ptr<ViewController>& controller);
  // The stack changed: bring the screen in line with it.
  void stackChanged(bool animated);
  void updateShown(bool animated);
  void viewDidFinishLoading() override;
  void startTransition(std::shared_ptr<ViewController> to, bool pop, bool animated);
  void placeTransition(double progress);
  void finishTransition();
  void cancelInteractiveTransition();
  void settleDeparted();
  bool isShownOnScreen() const;
  bool canBeginInteractivePop() const;
  void handlePopGesture(GestureRecognizer& recognizer);
  void updateBar();
  void layoutContent();
  gfx::Rect contentFrame() const;

  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<PopGestureRecognizer> popGesture_;
  std::shared_ptr<ContentView> content_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  bool barHidden_ = false;
  std::shared_ptr<TransitionAnimator> barAnimator_;
  bool rootAdoptionPending_ = false;

  // The controller whose view is on screen, and the stack as it was when it got there.
  std::shared_ptr<ViewController> shown_;
  std::vector<std::shared_ptr<ViewController>> shownStack_;
  // Taken off the stack, waiting for their views to leave before didMoveToParent(nullptr).
  std::vector<std::shared_ptr<ViewController>> departing_;
  // Put on the stack, waiting for didMoveToParent(this).
  std::vector<std::shared_ptr<ViewController>> arriving_;
  std::unique_ptr<Transition> transition_;
  bool settingUp_ = false;
  bool pendingAnimated_ = false;
};

}  // namespace ui
