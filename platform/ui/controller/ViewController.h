// A controller of one screen or part of one: it owns a view that it makes on first use, hears
// when that view appears, disappears and lays out, holds child controllers, presents other
// controllers over itself, and tells the system what it prefers (status bar, home indicator,
// screen edges, rotation, pointer locking).
//
// Controllers live in shared_ptr and are used on the main thread only. A parent owns its
// children, a presenter owns what it presents; the back references are weak (or, for the parent,
// a raw pointer the parent clears), so a container may adopt a child in its constructor.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/app/InterfaceOrientation.h"
#include "ui/event/ScreenEdgePanGestureRecognizer.h"
#include "ui/view/View.h"

namespace ui {

class NavigationController;
class NavigationItem;
class Window;

// How a presented controller covers its presenter. Full screen takes the presenter's view off the
// window once the presentation has finished (the presenter disappears); every other style leaves
// it in place under the presented view (the presenter stays "appeared"). On the desktop the sheet
// and popover styles cover the window as over-full-screen does.
enum class ModalPresentationStyle : int {
  kFullScreen = 0,
  kPageSheet = 1,
  kFormSheet = 2,
  kOverFullScreen = 5,
  kPopover = 7,
};

// How a presented view comes in: sliding up from the bottom, or fading in.
enum class ModalTransitionStyle { kCoverVertical, kCrossDissolve };

enum class StatusBarStyle : int { kDefault = 0, kLightContent = 1, kDarkContent = 3 };

class ViewController;

namespace detail {
// What a controller's root view reports to its controller (View calls these for any view that
// has a controller): its layout passes, and entering or leaving a window outside a transition
// the controller's container runs (the appearance calls).
struct RootViewLink {
  static void willLayoutSubviews(View& view);
  static void didLayoutSubviews(View& view);
  static void willMoveToWindow(View& view, const std::shared_ptr<Window>& window);
  static void didMoveToWindow(View& view);
};
}  // namespace detail

class ViewController : public Responder {
 public:
  using Completion = std::function<void()>;

  // How long an animated presentation or dismissal takes.
  static constexpr double kPresentationDuration = 0.3;

  ViewController();
  ~ViewController() override;

  std::shared_ptr<ViewController> shared_from_this() {
    return std::static_pointer_cast<ViewController>(Responder::shared_from_this());
  }
  std::weak_ptr<ViewController> weak_from_this() {
    return std::static_pointer_cast<ViewController>(Responder::weak_from_this().lock());
  }

  // The view, made by loadView() and followed by viewDidLoad() on first use. Not from a
  // constructor: the controller must already be held by a shared_ptr.
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }
  // Makes `view` this controller's view (null unloads it); the view's next responder becomes
  // this controller.
  void setView(std::shared_ptr<View> view);

  // Life cycle. Overrides call the base version; the base bodies do nothing else.
  // loadView() makes the view: a plain View with the main screen's bounds.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // The title; setting it also titles the navigation item.
  const std::string& title() const { return title_; }
  virtual void setTitle(std::string title);
  // What a navigation bar shows while this controller is on top of a navigation stack; made on
  // first use.
  const std::shared_ptr<NavigationItem>& navigationItem();
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }

  // Child controllers. addChild() calls the child's willMoveToParent(this); the caller adds the
  // child's view and then calls didMoveToParent(this). To take a child away the caller calls
  // willMoveToParent(nullptr) and removes the view; removeFromParent() then calls
  // didMoveToParent(nullptr).
  std::shared_ptr<ViewController> parent() const;
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
  void addChild(const std::shared_ptr<ViewController>& child);
  void removeFromParent();
  virtual void willMoveToParent(const std::shared_ptr<ViewController>& parent) {}
  virtual void didMoveToParent(const std::shared_ptr<ViewController>& parent) {}
  // The nearest navigation controller above this one.
  std::shared_ptr<NavigationController> navigationController() const;

  // Appearance calls for containers that place children themselves: begin sends
  // viewWillAppear or viewWillDisappear, end the matching did-call. A repeated begin in the same
  // direction and an end with nothing begun are ignored.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // One process-wide observer told of every controller right after its viewWillAppear (on the
  // main thread); replaces the previous one, null removes it.
  using WillAppearObserver = std::function<void(ViewController&)>;
  static void setWillAppearObserver(WillAppearObserver observer);
  // Whether this controller passes its appearance calls on to the children whose views are in
  // its view.
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

  // Presentation. A controller inside a container presents through the outermost one (its
  // presentation context): the presented view covers the window, and presentedViewController()
  // and presentingViewController() read the same for every controller in that context. The
  // presented controller is recorded at once, and the completion runs after the transition (on
  // the next turn of the main loop when not animated). A request made while the context or its
  // presented controller is in a transition waits until that transition ends. A request is
  // refused (with a warning, and its completion never runs) when the context already presents
  // a controller, when its view is not in a window, or when `controller` is already presented
  // or contained somewhere.
  void present(std::shared_ptr<ViewController> controller, bool animated,
               Completion completion = nullptr);
  // Dismisses the controller this one (through its context) presents, with everything that one
  // presents in turn; only the topmost view animates. Sent to a presented controller with nothing
  // above it, it goes to its presenter, which dismisses it. With nothing to dismiss it does
  // nothing and the completion never runs. Once the views are gone, and before the completion,
  // the keyboard goes back to the first responder of the time the lowest of them was presented,
  // unless something still in the window holds it (a text field on a dismissed screen let go).
  void dismiss(bool animated, Completion completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  // True from the request until the end of viewDidAppear (viewDidDisappear for dismissal).
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  // True while a controller being added to (removed from) a container gets its appearance calls.
  bool isMovingToParent() const { return movingToParent_; }
  bool isMovingFromParent() const { return movingFromParent_; }
  // A controller is presented as a page sheet unless told otherwise.
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

  // What this controller asks of the system while it decides them: the window asks the root
  // controller or the topmost full-screen presented one, following the childViewControllerFor...
  // answers down into containers. After a change, call the matching setNeeds... so that the
  // window reads them again and tells the host.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::kDefault; }
  virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
  // RectEdge flags.
  virtual unsigned preferredScreenEdgesDeferringSystemGestures() const { return kRectEdgeNone; }
  virtual bool prefersPointerLocked() const { return false; }
  // Whether the window may turn to the device's orientation while this controller decides;
  // the window still leaves an orientation that is no longer allowed.
  virtual bool shouldAutorotate() const { return true; }
  // InterfaceOrientationMask flags: all on a pad, all but upside down on a phone.
  virtual unsigned supportedInterfaceOrientations() const;
  // kUnknown leaves the choice to the window.
  virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
    return InterfaceOrientation::kUnknown;
  }
  virtual std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const {
    return nullptr;
  }
  virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const {
    return nullptr;
  }
  virtual std::shared_ptr<ViewController> childViewControllerForHomeIndicatorAutoHidden() const {
    return nullptr;
  }
  virtual std::shared_ptr<ViewController> childViewControllerForScreenEdgesDeferringSystemGestures()
      const {
    return nullptr;
  }
  virtual std::shared_ptr<ViewController> childViewControllerForPointerLock() const {
    return nullptr;
  }
  void setNeedsStatusBarAppearanceUpdate();
  void setNeedsUpdateOfHomeIndicatorAutoHidden();
  void setNeedsUpdateOfScreenEdgesDeferringSystemGestures();
  void setNeedsUpdateOfPrefersPointerLocked();
  // Every window turns to the device's orientation if its controllers and the application now
  // allow it, or leaves an orientation they no longer allow.
  static void attemptRotationToDeviceOrientation();

  // Responder chain: the presenter for a presented controller, else the view's superview.
  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  std::shared_ptr<Window> responderWindow() const override;

  // Whether a container transition of this controller is running; presentations wait for it.
  virtual bool hasTransitionInFlight() const { return false; }
  // Whether presenting this controller full screen takes the presenter's view off the window.
  // A controller whose content is a window of its own (a system dialog) keeps the screen that
  // asked drawn beneath it, as over full screen.
  virtual bool coversPresenterWhenFullScreen() const { return true; }
  // Lets waiting presentations go once a container transition has ended.
  static void transitionDidEnd();

 private:
  friend class NavigationController;
  friend class Window;
  friend struct detail::RootViewLink;
  enum class AppearState { kDisappeared, kAppearing, kAppeared, kDisappearing };
  struct Pending;

  // The outermost container of this controller, which presents for it.
  std::shared_ptr<ViewController> presentationContext();
  ViewController* contextPointer() const;
  // Whether a presentation request on this context must wait: it, or a controller it presents,
  // is in a transition.
  bool presentationBlocked() const;
  // The controller that dismisses when this one is asked to.
  ViewController* dismissTarget() const;
  void startPresentation(std::shared_ptr<ViewController> controller, bool animated,
                         Completion completion);
  void dismissNow(bool animated, Completion completion);
  void dismissPresentedChain(bool animated, Completion completion);
  // After `dismissed` (the lowest of a dismissed chain) has left the window.
  static void giveKeyboardBack(Window& window, ViewController& dismissed);
  // Requests waiting for a transition to end, oldest first.
  static std::deque<Pending>& pendingRequests();
  static void runPending();
  void forwardAppearance(bool begin, bool isAppearing, bool animated);
  void updateWindowPreferences(bool orientationToo);
  // Takes this controller out of its parent without the move calls (a container's own work).
  void detachFromParent();
  // Right after viewDidLoad(), for containers that place their children's views then.
  virtual void viewDidFinishLoading() {}

  std::shared_ptr<View> view_;
  bool loadingView_ = false;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  bool hidesBottomBarWhenPushed_ = false;

  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;

  AppearState appearState_ = AppearState::kDisappeared;
  bool appearAnimated_ = false;
  // An appearance begun because the root view entered or left a window.
  bool windowDrivenAppearance_ = false;

  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  // The window's first responder when this controller was presented: it has the keyboard back
  // once this controller is dismissed, if nothing left in the window holds it then.
  std::weak_ptr<Responder> firstResponderBeforePresentation_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
  // The presentation or dismissal this context runs, if any.
  bool presentationTransition_ = false;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::kPageSheet;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::kCoverVertical;
};

}  // namespace ui
