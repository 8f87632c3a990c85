/*
 * Keeps a stack of child controllers and brings the view on screen in line with it. Push, pop and
 * set calls edit children_ first and then go through stackChanged(), which leaves the work to the
 * end of a running transition or calls updateShown() to swap the views or start a slide. The
 * slide's state lives in transition_, created by startTransition() or by the edge swipe and
 * cleared by finishTransition() or cancelInteractiveTransition(), which then compare the stack
 * with the screen again. Controllers wait in arriving_ and departing_ until settleDeparted() sends
 * their didMoveToParent calls. Calls into controllers and the delegate can change the stack, so
 * settingUp_ guards the steps that prepare a transition.
 */
#include "ui/controller/NavigationController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "ui/controller/NavigationItem.h"
#include "ui/controller/TransitionAnimator.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

// How far the controller underneath moves while the top one slides over it, as a share of the
// width.
constexpr double kParallax = 0.3;
// A swipe released faster than this (points per second) goes where it is heading.
constexpr double kFlingVelocity = 300;

void warn(const char* what) { std::fprintf(stderr, "farview: ui: %s\n", what); }

// Compares pointers, so only the very same controller object counts as contained.
bool contains(const std::vector<std::shared_ptr<ViewController>>& list,
              const std::shared_ptr<ViewController>& controller) {
  return std::find(list.begin(), list.end(), controller) != list.end();
}

// Places a view by bounds and centre, which leave a running transform alone.
void place(View& view, const gfx::Rect& frame) {
  // The bounds origin is kept, so a view's scrolled content does not jump. A frame of {0, 64, 400,
  // 736} gives a size of 400 by 736 and a centre of (200, 432).
  view.setBounds({view.bounds().origin, frame.size});
  view.setCenter({frame.midX(), frame.midY()});
}

// The navigation controller's own view: it lays out the bar and the content.
class NavigationView : public View {
 public:
  using View::View;
  std::function<void()> onLayout;
  void layoutSubviews() override {
    if (onLayout) onLayout();
  }
};

}  // namespace

// The state of one slide. Both controllers are held strongly, so one that has been popped lives at
// least until its view has slid out.
struct NavigationController::Transition {
  std::shared_ptr<ViewController> from;
  std::shared_ptr<ViewController> to;
  bool pop = false;
  bool animated = false;
  // Set when the edge swipe started the slide; the finger then drives it until an animator takes
  // over.
  bool interactive = false;
  double progress = 0;
  // Null while a finger drives the slide. Once set, handlePopGesture() ignores further changes
  // from the recognizer.
  std::shared_ptr<TransitionAnimator> animator;
};

// The edge swipe: it fails as soon as a pop could not begin, so that it never holds touches back
// from the views for nothing.
class NavigationController::PopGestureRecognizer : public ScreenEdgePanGestureRecognizer {
 public:
  PopGestureRecognizer() { setEdges(kRectEdgeLeft); }
  // Weak, because the navigation controller owns the recognizer and a strong pointer back would
  // keep both alive for ever.
  std::weak_ptr<NavigationController> navigation;

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override {
    // Only a recognizer that has not begun is tested. During its own swipe transition_ is set and
    // allowed() is false, so without the state check a second finger would fail a swipe in
    // progress.
    if (state() == State::kPossible && !allowed()) {
      setState(State::kFailed);
      return;
    }
    ScreenEdgePanGestureRecognizer::touchesBegan(touches, event);
  }
  bool shouldBeginWithTranslation(gfx::Point translation) const override {
    // Asked again here, since the stack may have changed or a transition started between the touch
    // and the movement.
    return allowed() && ScreenEdgePanGestureRecognizer::shouldBeginWithTranslation(translation);
  }

 private:
  bool allowed() const {
    auto nav = navigation.lock();
    return nav && nav->canBeginInteractivePop();
  }
};

// Holds the children's views. Under a translucent bar the content runs beneath the bar, so its
// safe area reaches down past the bar.
class NavigationController::ContentView : public View {
 public:
  using View::View;

  void setExtraTop(double top) {
    // layoutContent() calls this on every pass; an unchanged value must not set off another round
    // of inset changes.
    if (top == extraTop_) return;
    extraTop_ = top;
    apply();
  }

  void safeAreaInsetsDidChange() override {
    // A change that did not come from apply() is the insets derived from the superview.
    if (!applying_) {
      derived_ = safeAreaInsets();
      apply();
    }
    View::safeAreaInsetsDidChange();
  }

 private:
  void apply() {
    // Starts from the derived insets and not from the current ones, so repeated calls do not add
    // up: 20 from the superview and 44 for the bar give 64 however often this runs.
    gfx::EdgeInsets insets = derived_;
    insets.top += extraTop_;
    // The flag marks the change as our own. Without it safeAreaInsetsDidChange() would store the
    // sum as derived_, and the bar's height would be added again.
    applying_ = true;
    setSafeAreaInsetsDirectly(insets);
    applying_ = false;
  }

  gfx::EdgeInsets derived_;
  double extraTop_ = 0;
  bool applying_ = false;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> rootViewController)
    : bar_(std::make_shared<NavigationBar>()),
      popGesture_(std::make_shared<PopGestureRecognizer>()) {
  auto& root = rootViewController;
  // A root that is null, already has a parent or is being presented is left out, and the stack
  // starts empty.
  if (root && !root->parent_ && !root->presenting_.lock()) {
    // Adopted now so that the stack is right at once; the move calls wait for a shared_ptr.
    children_.push_back(root);
    root->parent_ = this;
    root->movingToParent_ = true;
    arriving_.push_back(root);
    rootAdoptionPending_ = true;
  }
}

NavigationController::~NavigationController() {
  // The animators are stopped first, so that no step runs for a controller that is going away.
  if (transition_ && transition_->animator) transition_->animator->cancel();
  if (barAnimator_) barAnimator_->cancel();
  // These are no longer in children_, but their parent_ still points here. Somebody else may hold
  // them, and the plain pointer would dangle.
  for (auto& c : departing_) {
    if (c->parent_ == this) c->parent_ = nullptr;
  }
}

std::shared_ptr<ScreenEdgePanGestureRecognizer>
NavigationController::interactivePopGestureRecognizer() const {
  return popGesture_;
}

void NavigationController::adoptPending() {
  if (!rootAdoptionPending_) return;
  // Cleared before the calls go out, so that a stack change made from willMoveToParent() does not
  // send them a second time.
  rootAdoptionPending_ = false;
  auto self = shared_from_this();
  for (auto& child : children_) child->willMoveToParent(self);
}

// ---------------------------------------------------------------------------------------------
// The stack

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return children_.empty() ? nullptr : children_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  if (auto presented = presentedViewController()) return presented;
  return topViewController();
}

// Does the parent side of an addition; placing the controller in children_ is up to the caller.
// didMoveToParent() follows from settleDeparted().
void NavigationController::take(const std::shared_ptr<ViewController>& controller) {
  controller->willMoveToParent(shared_from_this());
  controller->parent_ = this;
  controller->movingToParent_ = true;
  arriving_.push_back(controller);
}

void NavigationController::release(const std::shared_ptr<ViewController>& controller) {
  // One that is popped before it has arrived must not be told afterwards that it did.
  std::erase(arriving_, controller);
  controller->movingFromParent_ = true;
  controller->willMoveToParent(nullptr);
  // parent_ stays set until settleDeparted(), so the controller can still find its navigation
  // controller while it slides out.
  departing_.push_back(controller);
}

bool NavigationController::prepareToTake(const std::shared_ptr<ViewController>& controller) {
  if (!contains(departing_, controller)) return true;
  // Its view is still part of the slide, so it cannot be let go now and the caller has to refuse
  // it.
  if (transition_ && (controller == transition_->from || controller == transition_->to)) {
    return false;
  }
  // The departure is completed early, including its didMoveToParent(nullptr), so that the calls
  // for the new arrival start from a controller without a parent.
  std::erase(departing_, controller);
  controller->detachFromParent();
  controller->didMoveToParent(nullptr);
  return true;
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
  adoptPending();
  if (!controller || controller.get() == this || contains(children_, controller) ||
      controller->presenting_.lock()) {
    warn("push: the controller is already on the stack or presented");
    return;
  }
  // Read before prepareToTake(), which removes the controller from departing_. A leaving
  // controller still has this as its parent and would otherwise be refused as belonging to a
  // container.
  bool leaving = contains(departing_, controller);
  if ((controller->parent_ && !leaving) || !prepareToTake(controller)) {
    warn("push: the controller belongs to another container or is still leaving");
    return;
  }
  // On the stack before any call goes out, so willMoveToParent() and viewDidLoad() already see the
  // new stack.
  children_.push_back(controller);
  take(controller);
  stackChanged(animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  adoptPending();
  // The last controller stays, so a stack of one or none gives null and changes nothing.
  if (children_.size() < 2) return nullptr;
  auto top = children_.back();
  children_.pop_back();
  release(top);
  stackChanged(animated);
  return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
  adoptPending();
  auto it = std::find(children_.begin(), children_.end(), controller);
  // Nothing to pop when the controller is not on the stack or is already its top. For {A, B, C}
  // and A, the range from it + 1 is {B, C}.
  if (it == children_.end() || it + 1 == children_.end()) return {};
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, children_.end());
  children_.erase(it + 1, children_.end());
  // Released from the top down, the order in which single pops would have let them go, while the
  // returned list keeps stack order.
  for (auto p = popped.rbegin(); p != popped.rend(); ++p) release(*p);
  stackChanged(animated);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
  if (children_.empty()) return {};
  return popToViewController(children_.front(), animated);
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  adoptPending();
  std::vector<std::shared_ptr<ViewController>> list;
  for (auto& c : controllers) {
    // Unusable entries are skipped without a warning; of repeated ones the first keeps its place.
    if (!c || c.get() == this || contains(list, c) || c->presenting_.lock()) continue;
    // One that stays on the stack needs no preparation. One that is still part of a running slide
    // is dropped from the list.
    if (!contains(children_, c) && !prepareToTake(c)) continue;
    list.push_back(c);
  }
  // A copy, because children_ shrinks in the loop and the old members are needed again below to
  // tell new controllers from kept ones.
  auto old = children_;
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    if (!contains(list, *it)) {
      std::erase(children_, *it);
      release(*it);
    }
  }
  for (auto& c : list) {
    if (contains(old, c)) continue;
    // Unlike a push, this takes a controller out of another container instead of refusing it.
    if (c->parent_ && c->parent_ != this) c->removeFromParent();
    take(c);
  }
  // Going from {A, B} to {A, C}, B has been released and C taken by now, while A heard nothing.
  // The assignment also brings kept controllers into their new order.
  children_ = std::move(list);
  stackChanged(animated);
}

// ---------------------------------------------------------------------------------------------
// What is on screen follows the stack

bool NavigationController::isShownOnScreen() const {
  // While the navigation controller is itself still appearing this is false, so stack changes then
  // swap the views without a slide.
  return view_ && view_->window() && appearState_ == AppearState::kAppeared;
}

void NavigationController::stackChanged(bool animated) {
  // Several changes during one slide are caught up in a single step: with C and D pushed while B
  // slides in, the screen goes from B straight to D. The last call decides whether that step is
  // animated.
  if (transition_ || settingUp_) {
    // The running transition goes on to the new top when it ends.
    pendingAnimated_ = animated;
    return;
  }
  updateShown(animated);
}

// A stack built before the view existed gets its top view here, without a slide.
void NavigationController::viewDidFinishLoading() { updateShown(false); }

void NavigationController::updateShown(bool animated) {
  auto target = topViewController();
  if (!isViewLoaded() || target == shown_) {
    // The top is the same, but controllers below it may have changed. The next slide's direction
    // is judged by this record, so it has to follow.
    if (target == shown_) shownStack_ = children_;
    updateBar();
    settleDeparted();
    return;
  }
  if (shown_ && target && isShownOnScreen()) {
    // The slide is a pop when the target was in the recorded stack. From {A, B} to {A}, A is in it
    // and B slides out; from {A} to {A, C}, C is not, and it slides in.
    startTransition(target, contains(shownStack_, target), animated);
    return;
  }
  // Not on screen (or nothing to slide from or to): the views change places at once, and the
  // root views' window moves give any appearance calls.
  auto old = shown_;
  shown_ = target;
  shownStack_ = children_;
  // The superview is checked because the view may have been moved elsewhere in the meantime, and
  // then it is not ours to remove.
  if (old && old->view_ && old->view_->superview() == content_) old->view_->removeFromSuperview();
  if (target) {
    auto v = target->view();
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    content_->addSubview(v);
  }
  layoutContent();
  updateBar();
  settleDeparted();
  if (auto window = view_->window()) window->updateSystemPreferences();
}

void NavigationController::startTransition(std::shared_ptr<ViewController> to, bool pop,
                                           bool animated) {
  // Loading the view, the appearance calls and the delegate can all call back into the stack. With
  // this set such changes are only noted and do not start a second transition inside this one.
  settingUp_ = true;
  auto self = shared_from_this();
  auto from = shown_;
  transition_ = std::make_unique<Transition>();
  transition_->from = from;
  transition_->to = to;
  transition_->pop = pop;
  transition_->animated = animated;

  // The view is loaded before the appearance calls, so viewDidLoad() comes ahead of
  // viewWillAppear().
  to->loadViewIfNeeded();
  from->beginAppearanceTransition(false, animated);
  to->beginAppearanceTransition(true, animated);
  auto v = to->view_;
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // In a pop the outgoing view has to stay in front, since it slides away over the one beneath.
  if (pop && from->view_ && from->view_->superview() == content_) {
    content_->insertSubviewBelow(v, from->view_);
  } else {
    content_->addSubview(v);
  }
  layoutContent();
  if (auto d = delegate()) d->navigationControllerWillShow(*this, *to, animated);
  updateBar();
  settingUp_ = false;
  // Moves the views to their starting places before anything is drawn; otherwise the new view
  // could show for a moment where it ends up.
  placeTransition(0);

  // The controller owns the transition and the transition owns the animator, so strong captures in
  // its callbacks would form a cycle.
  std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(self);
  auto animator = TransitionAnimator::start(
      animated ? kTransitionDuration : 0, TransitionAnimator::Curve::kEaseInOut,
      [weak](double p) {
        if (auto nav = weak.lock()) nav->placeTransition(p);
      },
      [weak] {
        if (auto nav = weak.lock()) nav->finishTransition();
      });
  // The completion may have run within start(), as with a duration of zero, and cleared
  // transition_ already.
  if (transition_) transition_->animator = std::move(animator);
}

// Slides both views by transforms only, leaving bounds and centre to layoutContent(). With a width
// of 400 and a progress of 0.5, the top view stands at 200 and the one underneath at -60, in a
// push as in a pop.
void NavigationController::placeTransition(double progress) {
  if (!transition_) return;
  transition_->progress = progress;
  double w = content_->bounds().width();
  View* from = transition_->from->view_.get();
  View* to = transition_->to->view_.get();
  auto shift = [](View* v, double x) {
    if (v) v->setTransform(gfx::AffineTransform::translation(x, 0));
  };
  if (transition_->pop) {
    shift(from, progress * w);
    shift(to, -kParallax * w * (1 - progress));
  } else {
    shift(to, (1 - progress) * w);
    shift(from, -kParallax * w * progress);
  }
}

void NavigationController::finishTransition() {
  if (!transition_) return;
  auto self = shared_from_this();
  auto from = transition_->from;
  auto to = transition_->to;
  bool animated = transition_->animated;
  // The transforms go back to identity so that a view shown again later does not start out
  // shifted.
  for (auto& c : {from, to}) {
    if (c->view_) c->view_->setTransform(gfx::AffineTransform::identity());
  }
  if (from->view_ && from->view_->superview() == content_) from->view_->removeFromSuperview();
  from->endAppearanceTransition();
  to->endAppearanceTransition();
  shown_ = to;
  shownStack_ = children_;
  // Cleared before settleDeparted(), which leaves the controllers of a running transition alone;
  // the outgoing one would otherwise stay in departing_.
  transition_.reset();
  settleDeparted();
  if (auto d = delegate()) d->navigationControllerDidShow(*this, *to, animated);
  if (auto window = view_ ? view_->window() : nullptr) window->updateSystemPreferences();
  if (topViewController() != shown_) {
    updateShown(pendingAnimated_);
  } else {
    shownStack_ = children_;
    updateBar();
  }
  // Comes after the catch-up, so hasTransitionInFlight() already tells whether another slide has
  // begun.
  transitionDidEnd();
}

void NavigationController::settleDeparted() {
  auto self = shared_from_this();
  auto involved = [this](const std::shared_ptr<ViewController>& c) {
    return c == shown_ || (transition_ && (c == transition_->from || c == transition_->to));
  };
  // Works on a copy, because didMoveToParent() can change the stack and with it departing_.
  auto departing = departing_;
  for (auto& c : departing) {
    if (involved(c)) continue;
    std::erase(departing_, c);
    if (c->view_ && content_ && c->view_->superview() == content_) c->view_->removeFromSuperview();
    // Cleared only if it still points here, so that a new parent is not overwritten.
    if (c->parent_ == this) c->parent_ = nullptr;
    c->movingFromParent_ = false;
    c->didMoveToParent(nullptr);
  }
  // A controller on its way in hears that it has arrived once its transition has run.
  auto top = topViewController();
  // A top that still waits for its own slide is not told yet that it has arrived. Off screen there
  // is no slide to wait for, so arrivals are told at once.
  bool topStillToCome = top && top != shown_ && isShownOnScreen();
  auto arriving = arriving_;
  for (auto& c : arriving) {
    if ((transition_ && c == transition_->to) || (topStillToCome && c == top)) continue;
    std::erase(arriving_, c);
    if (c->parent_ == this) c->didMoveToParent(self);
  }
}

// ---------------------------------------------------------------------------------------------
// The edge swipe

bool NavigationController::canBeginInteractivePop() const {
  // The shown controller must also be the top one. While the screen lags behind the stack, a swipe
  // would pop something other than what the user sees.
  return children_.size() >= 2 && !transition_ && !settingUp_ && shown_ &&
         shown_ == children_.back() && isShownOnScreen();
}

void NavigationController::handlePopGesture(GestureRecognizer& recognizer) {
  auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
  auto self = shared_from_this();
  switch (recognizer.state()) {
    case GestureRecognizerState::kBegan: {
      if (!canBeginInteractivePop()) return;
      settingUp_ = true;
      auto from = shown_;
      auto to = children_[children_.size() - 2];
      transition_ = std::make_unique<Transition>();
      transition_->from = from;
      transition_->to = to;
      transition_->pop = true;
      transition_->animated = true;
      transition_->interactive = true;
      // Marks the controller as leaving, as release() does, but keeps it on the stack, because the
      // swipe may still be cancelled.
      from->movingFromParent_ = true;
      from->willMoveToParent(nullptr);
      to->loadViewIfNeeded();
      from->beginAppearanceTransition(false, true);
      to->beginAppearanceTransition(true, true);
      to->view_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
      content_->insertSubviewBelow(to->view_, from->view_);
      layoutContent();
      if (auto d = delegate()) d->navigationControllerWillShow(*this, *to, true);
      settingUp_ = false;
      placeTransition(0);
      return;
    }
    case GestureRecognizerState::kChanged: {
      // Ignored unless a swipe is under way and the finger still drives it.
      if (!transition_ || !transition_->interactive || transition_->animator) return;
      // At least 1, so that an empty view does not lead to a division by zero. At a width of 400,
      // a pan of 100 points gives 0.25, and a pan to the left stays at 0.
      double w = std::max(1.0, content_->bounds().width());
      placeTransition(std::clamp(pan.translationInView(view_.get()).x / w, 0.0, 1.0));
      return;
    }
    case GestureRecognizerState::kEnded:
    case GestureRecognizerState::kCancelled: {
      if (!transition_ || !transition_->interactive || transition_->animator) return;
      double velocity = pan.velocityInView(view_.get()).x;
      double start = transition_->progress;
      // A fling decides first, then the halfway mark: 0.2 at 500 points per second pops, 0.7 at
      // -400 goes back and 0.7 at -100 pops. A cancelled gesture goes back in either case.
      bool complete = recognizer.state() == GestureRecognizerState::kEnded &&
                      (velocity > kFlingVelocity || (start > 0.5 && velocity > -kFlingVelocity));
      double target = complete ? 1 : 0;
      std::weak_ptr<NavigationController> weak =
          std::static_pointer_cast<NavigationController>(self);
      // The time shrinks with the distance left: released at 0.6 and completing, the rest takes
      // 0.4 of 0.35 seconds, or 0.14.
      auto animator = TransitionAnimator::start(
          kTransitionDuration * std::abs(target - start), TransitionAnimator::Curve::kEaseOut,
          [weak, start, target](double p) {
            // Maps the animator's 0 to 1 onto the stretch from the release point to the target:
            // from 0.6 back to 0, half way is 0.3.
            if (auto nav = weak.lock()) nav->placeTransition(start + (target - start) * p);
          },
          [weak, complete] {
            auto nav = weak.lock();
            if (!nav || !nav->transition_) return;
            if (!complete) {
              nav->cancelInteractiveTransition();
              return;
            }
            auto from = nav->transition_->from;
            // The stack gives up the controller only now. If other calls have changed the top
            // since the release, it is left as it is and finishTransition() catches up.
            if (!nav->children_.empty() && nav->children_.back() == from) {
              nav->children_.pop_back();
              std::erase(nav->arriving_, from);
              // Not done through release(), because willMoveToParent(nullptr) was already sent
              // when the swipe began.
              nav->departing_.push_back(from);
            }
            nav->finishTransition();
          });
      if (transition_) transition_->animator = std::move(animator);
      return;
    }
    default:
      return;
  }
}

// Undoes a swipe. shown_ was not changed when it began, so only the views, the appearance calls
// and the parent calls have to be turned back.
void NavigationController::cancelInteractiveTransition() {
  auto self = shared_from_this();
  auto from = transition_->from;
  auto to = transition_->to;
  for (auto& c : {from, to}) {
    if (c->view_) c->view_->setTransform(gfx::AffineTransform::identity());
  }
  // The controller underneath goes back out, and the top one comes back.
  to->beginAppearanceTransition(false, true);
  from->beginAppearanceTransition(true, true);
  if (to->view_ && to->view_->superview() == content_) to->view_->removeFromSuperview();
  to->endAppearanceTransition();
  from->endAppearanceTransition();
  from->movingFromParent_ = false;
  transition_.reset();
  // Answers the willMoveToParent(nullptr) from the start of the swipe. A controller that was
  // popped in the meantime gets its call from settleDeparted() instead.
  if (from->parent_ == this && contains(children_, from)) from->didMoveToParent(self);
  settleDeparted();
  if (topViewController() != shown_) {
    updateShown(pendingAnimated_);
  } else {
    updateBar();
  }
  transitionDidEnd();
}

// ---------------------------------------------------------------------------------------------
// The bar and the layout

void NavigationController::loadView() {
  adoptPending();
  auto view = std::make_shared<NavigationView>(Screen::mainScreen()->bounds());
  // The controller owns the view, the bar and the gesture, so their callbacks hold it weakly.
  std::weak_ptr<NavigationController> weak =
      std::static_pointer_cast<NavigationController>(shared_from_this());
  view->onLayout = [weak] {
    if (auto nav = weak.lock()) nav->layoutContent();
  };
  content_ = std::make_shared<ContentView>(view->bounds());
  content_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // Added before the bar, so that the bar lies above the content.
  view->addSubview(content_);
  bar_->setHidden(barHidden_);
  view->addSubview(bar_);
  bar_->setBackAction([weak] {
    if (auto nav = weak.lock()) nav->popViewController(true);
  });
  popGesture_->navigation = weak;
  popGesture_->addTarget([weak](GestureRecognizer& recognizer) {
    if (auto nav = weak.lock()) nav->handlePopGesture(recognizer);
  });
  view->addGestureRecognizer(popGesture_);
  setView(view);
}

void NavigationController::updateBar() {
  // In a timed slide the bar shows the incoming item from the start. During a swipe it keeps the
  // old one until the outcome is known.
  auto top = transition_ && !transition_->interactive ? transition_->to : shown_;
  if (!top) top = topViewController();
  std::shared_ptr<NavigationItem> below;
  auto it = std::find(children_.begin(), children_.end(), top);
  // The item beneath is passed along for the back button; the root has none.
  if (it != children_.end() && it != children_.begin()) below = (*(it - 1))->navigationItem();
  bar_->setItems(top ? top->navigationItem() : nullptr, below);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  // The member is emptied before the old animation is finished, so its completion does not find
  // itself still registered. The bar is then at rest before a new slide begins.
  if (barAnimator_) std::exchange(barAnimator_, nullptr)->finishNow();
  if (hidden == barHidden_) return;
  barHidden_ = hidden;
  if (!isViewLoaded()) {
    bar_->setHidden(hidden);
    return;
  }
  // The content takes its new frame in the next layout pass and does not wait for the bar's slide.
  view_->setNeedsLayout();
  if (!animated || !view_->window()) {
    bar_->setHidden(hidden);
    return;
  }
  // The bar has to be visible during the slide in both directions; the completion hides it if
  // needed.
  bar_->setHidden(false);
  // Far enough to clear the safe area as well: with 20 at the top and a bar of 44, the offset is
  // -64.
  double offset = -(view_->safeAreaInsets().top + NavigationBar::kHeight);
  auto bar = bar_;
  std::weak_ptr<NavigationController> weak =
      std::static_pointer_cast<NavigationController>(shared_from_this());
  barAnimator_ = TransitionAnimator::start(
      kBarAnimationDuration, TransitionAnimator::Curve::kEaseInOut,
      [bar, hidden, offset](double p) {
        bar->setTransform(gfx::AffineTransform::translation(0, offset * (hidden ? p : 1 - p)));
      },
      [bar, weak] {
        bar->setTransform(gfx::AffineTransform::identity());
        // Reads the current setting at the end and not the one captured at the start.
        if (auto nav = weak.lock()) bar->setHidden(nav->barHidden_);
      });
}

gfx::Rect NavigationController::contentFrame() const {
  gfx::Rect b = content_->bounds();
  if (barHidden_ || bar_->isTranslucent()) return b;
  // With 20 of safe area and a bar of 44 in a view 400 by 800, opaque content gets {0, 64, 400,
  // 736}. The height stops at 0 when the view is shorter than the bar.
  double barBottom = view_->safeAreaInsets().top + NavigationBar::kHeight;
  return {b.minX(), b.minY() + barBottom, b.width(), std::max(0.0, b.height() - barBottom)};
}

void NavigationController::layoutContent() {
  if (!view_ || !content_) return;
  gfx::Rect b = view_->bounds();
  double top = view_->safeAreaInsets().top;
  bar_->setBounds({0, 0, b.width(), NavigationBar::kHeight});
  // The bar sits below the safe area: with 20 at the top and a height of 44 its centre is at 42.
  // Bounds and centre are set so that a running slide of the bar is not disturbed.
  bar_->setCenter({b.midX(), b.minY() + top + NavigationBar::kHeight / 2});
  place(*content_, b);
  content_->setExtraTop(!barHidden_ && bar_->isTranslucent() ? NavigationBar::kHeight : 0);
  gfx::Rect frame = contentFrame();
  // Both sides of a slide are placed too, so a resize in mid-slide reaches them while their
  // transforms stay.
  for (auto& c : {shown_, transition_ ? transition_->to : nullptr,
                  transition_ ? transition_->from : nullptr}) {
    if (c && c->view_ && c->view_->superview() == content_) place(*c->view_, frame);
  }
}

// ---------------------------------------------------------------------------------------------
// Preferences follow the top controller

std::shared_ptr<ViewController> NavigationController::childViewControllerForStatusBarHidden()
    const {
  // Taken from the stack and not from shown_, so a pushed controller decides from the moment of
  // the push.
  return topViewController();
}

std::shared_ptr<ViewController>
NavigationController::childViewControllerForHomeIndicatorAutoHidden() const {
  return topViewController();
}

std::shared_ptr<ViewController>
NavigationController::childViewControllerForScreenEdgesDeferringSystemGestures() const {
  return topViewController();
}

std::shared_ptr<ViewController> NavigationController::childViewControllerForPointerLock() const {
  return topViewController();
}

bool NavigationController::shouldAutorotate() const {
  auto top = topViewController();
  // An empty stack falls back to the base class's answer.
  return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned NavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations()
             : ViewController::supportedInterfaceOrientations();
}

InterfaceOrientation NavigationController::preferredInterfaceOrientationForPresentation() const {
  auto top = topViewController();
  return top ? top->preferredInterfaceOrientationForPresentation()
             : ViewController::preferredInterfaceOrientationForPresentation();
}

}  // namespace ui
