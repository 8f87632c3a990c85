/*
 * Runs a controller's life: it loads the view on first use, keeps parent and child links, moves
 * through the appearance states, and presents and dismisses other controllers. Appearance changes
 * come as a begin and an end, started by containers, presentations or the root view changing
 * windows, and pass down to children whose views are inside. Presentation state is kept on the
 * topmost ancestor, and a request that meets a running transition waits in a shared queue until
 * transitionDidEnd() tries it again. Parents own their children, while a child's parent_ is a raw
 * pointer, so both sides must be unlinked together.
 */
#include "ui/controller/ViewController.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "ui/app/Application.h"
#include "ui/app/Device.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/NavigationItem.h"
#include "ui/controller/TransitionAnimator.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

void warnMisuse(const char* what) { std::fprintf(stderr, "farview: ui: %s\n", what); }

// Gives the controller only while this view is its current root view. A view that has been
// replaced gives null, so its layout and window events no longer reach the controller.
std::shared_ptr<ViewController> controllerOf(View& view) {
  auto controller = std::dynamic_pointer_cast<ViewController>(view.viewController());
  if (!controller || controller->viewIfLoaded().get() != &view) return nullptr;
  return controller;
}

std::mutex gWillAppearMutex;
std::shared_ptr<const ViewController::WillAppearObserver> gWillAppearObserver;

void notifyWillAppear(ViewController& controller) {
  std::shared_ptr<const ViewController::WillAppearObserver> observer;
  {
    // The pointer is copied under the lock and the observer runs outside it. An observer may
    // therefore set another one without a deadlock, and replacing it does not destroy one that is
    // still running.
    std::lock_guard lock(gWillAppearMutex);
    observer = gWillAppearObserver;
  }
  if (observer && *observer) (*observer)(controller);
}

}  // namespace

void ViewController::setWillAppearObserver(WillAppearObserver observer) {
  auto shared = observer ? std::make_shared<const WillAppearObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(gWillAppearMutex);
  gWillAppearObserver = std::move(shared);
}

// A presentation request waiting for a transition to end.
struct ViewController::Pending {
  // Weak, so a waiting request does not keep its controller alive; runPending() drops the entry
  // once the owner is gone.
  std::weak_ptr<ViewController> owner;
  // Asked again on each pass over the queue; the request runs once this gives false.
  std::function<bool(ViewController&)> blocked;
  std::function<void(ViewController&)> run;
};

ViewController::ViewController() = default;

ViewController::~ViewController() {
  // A child that someone else holds can outlive its parent, so its raw pointer is cleared here.
  // The comparison leaves alone a child that points to another parent.
  for (auto& child : children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// View

std::shared_ptr<View> ViewController::view() {
  // The flag keeps a loadView() that itself calls view() from starting a second load; the inner
  // call returns whatever view_ holds by then, which may be null.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    loadingView_ = false;
    // An override that sets no view gets the plain screen-sized one before viewDidLoad() runs.
    if (!view_) ViewController::loadView();
    viewDidLoad();
    viewDidFinishLoading();
  }
  if (view_ && !view_->viewController())
    view_->setViewController(Responder::weak_from_this().lock());
  return view_;
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::mainScreen()->bounds())); }

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ == view) return;
  // The old view is unlinked only if it still points here, since another controller may have taken
  // it over.
  if (view_ && view_->viewController().get() == this) view_->setViewController(nullptr);
  view_ = std::move(view);
  // Outside a shared_ptr (a constructor) the link waits for view().
  if (view_) view_->setViewController(Responder::weak_from_this().lock());
}

void ViewController::setTitle(std::string title) {
  // Stored first, because navigationItem() copies title_ into an item it creates. The setTitle()
  // that follows then finds an equal title and does nothing.
  title_ = std::move(title);
  navigationItem()->setTitle(title_);
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = std::make_shared<NavigationItem>();
    navigationItem_->setTitle(title_);
  }
  return navigationItem_;
}

// ---------------------------------------------------------------------------------------------
// Containment

std::shared_ptr<ViewController> ViewController::parent() const {
  if (!parent_) return nullptr;
  // A parent that no shared_ptr owns, as in its constructor, gives null here, where
  // shared_from_this() would throw.
  return std::static_pointer_cast<ViewController>(parent_->Responder::weak_from_this().lock());
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
  if (!child || child->parent_ == this) return;
  // Refuses this controller itself and its ancestors as a child. Either would close the parent
  // chain into a loop, and the walks along parent_ would not end.
  for (ViewController* p = this; p; p = p->parent_) {
    if (p == child.get()) return;
  }
  // Holds a reference while the child passes from one parent's list to the next.
  auto keep = child;
  if (child->parent_) child->removeFromParent();
  // Adding sends just the "will" half. The container calls didMoveToParent() itself once the view
  // is in place, as the split and tab controllers do; removeFromParent() is the other way round
  // and sends only the "did" half.
  child->willMoveToParent(shared_from_this());
  children_.push_back(child);
  child->parent_ = this;
  child->movingToParent_ = true;
}

// Erasing the entry can release the last reference to this controller, and its members are written
// afterwards. A caller must therefore hold a reference, as removeFromParent() does with self.
void ViewController::detachFromParent() {
  if (!parent_) return;
  std::erase_if(parent_->children_, [this](const auto& c) { return c.get() == this; });
  parent_ = nullptr;
  movingToParent_ = false;
  movingFromParent_ = false;
}

void ViewController::removeFromParent() {
  if (!parent_) return;
  auto self = shared_from_this();
  detachFromParent();
  didMoveToParent(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller gets the one around it and not
  // itself.
  for (ViewController* p = parent_; p; p = p->parent_) {
    if (auto* nav = dynamic_cast<NavigationController*>(p)) {
      return std::static_pointer_cast<NavigationController>(
          nav->Responder::weak_from_this().lock());
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Appearance

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
  // A repeated begin in the same direction is ignored, but a change of direction is taken. A
  // controller in kAppearing that is told to disappear goes to kDisappearing without a
  // viewDidAppear(), and the next end reports the disappearance.
  if (isAppearing) {
    if (appearState_ == AppearState::kAppearing || appearState_ == AppearState::kAppeared) return;
    appearState_ = AppearState::kAppearing;
  } else {
    if (appearState_ == AppearState::kDisappearing || appearState_ == AppearState::kDisappeared) {
      return;
    }
    appearState_ = AppearState::kDisappearing;
  }
  appearAnimated_ = animated;
  // Keeps the controller alive while the hooks run, as they may drop the other references to it.
  auto self = shared_from_this();
  if (isAppearing) {
    // The view is loaded first, so viewDidLoad() comes before viewWillAppear(). The observer
    // follows the controller's own hook, and the children come last.
    loadViewIfNeeded();
    viewWillAppear(animated);
    notifyWillAppear(*this);
  } else {
    viewWillDisappear(animated);
  }
  forwardAppearance(true, isAppearing, animated);
}

void ViewController::endAppearanceTransition() {
  bool isAppearing;
  // The direction is read from the state that begin left, so an end without a begin does nothing.
  if (appearState_ == AppearState::kAppearing) {
    appearState_ = AppearState::kAppeared;
    isAppearing = true;
  } else if (appearState_ == AppearState::kDisappearing) {
    appearState_ = AppearState::kDisappeared;
    isAppearing = false;
  } else {
    return;
  }
  auto self = shared_from_this();
  if (isAppearing) {
    viewDidAppear(appearAnimated_);
    // Cleared after viewDidAppear(), so the flag still stands while the hook runs.
    movingToParent_ = false;
  } else {
    viewDidDisappear(appearAnimated_);
  }
  forwardAppearance(false, isAppearing, appearAnimated_);
}

void ViewController::forwardAppearance(bool begin, bool isAppearing, bool animated) {
  if (!view_ || !shouldAutomaticallyForwardAppearanceMethods()) return;
  // A copy, since a child's hook may add or remove children during the loop.
  auto children = children_;
  for (auto& child : children) {
    // A child whose view is not inside this one, such as a tab that is not selected, keeps its
    // state.
    if (!child->view_ || !child->view_->isDescendantOfView(view_.get())) continue;
    if (begin) {
      child->beginAppearanceTransition(isAppearing, animated);
    } else {
      child->endAppearanceTransition();
    }
  }
}

void detail::RootViewLink::willLayoutSubviews(View& view) {
  if (auto controller = controllerOf(view)) controller->viewWillLayoutSubviews();
}

void detail::RootViewLink::didLayoutSubviews(View& view) {
  if (auto controller = controllerOf(view)) controller->viewDidLayoutSubviews();
}

// A root view that enters or leaves a window while no container runs its controller's appearance
// (a child's view added to a shown parent, a view taken off by hand) gives the controller both
// halves of the appearance change around the move.
void detail::RootViewLink::willMoveToWindow(View& view, const std::shared_ptr<Window>& window) {
  auto controller = controllerOf(view);
  if (!controller) return;
  using State = ViewController::AppearState;
  State state = controller->appearState_;
  bool shown = state == State::kAppeared || state == State::kAppearing;
  // The controller is already in, or on its way to, the state this move leads to, so nothing is
  // added. When a presentation inserts a view, for example, it has begun the appearance
  // beforehand, and the state here is kAppearing.
  if (window ? shown : !shown) return;
  // Tells didMoveToWindow() to end only a change that began here. One begun by a presentation ends
  // with its animation.
  controller->windowDrivenAppearance_ = true;
  controller->beginAppearanceTransition(window != nullptr, false);
}

void detail::RootViewLink::didMoveToWindow(View& view) {
  auto controller = controllerOf(view);
  if (!controller || !controller->windowDrivenAppearance_) return;
  controller->windowDrivenAppearance_ = false;
  controller->endAppearanceTransition();
}

// ---------------------------------------------------------------------------------------------
// Presentation

namespace {

// A presented view's offset or opacity at progress p of its entrance.
void placeEntering(View& view, ModalTransitionStyle style, double height, double p) {
  // The dissolve uses p as the opacity, and any other style slides up from below. With height 800,
  // p = 0.25 puts the view 600 down and p = 1 puts it in place. A dismissal passes 1 - p to run
  // the same path backwards.
  if (style == ModalTransitionStyle::kCrossDissolve) {
    view.setAlpha(p);
  } else {
    view.setTransform(gfx::AffineTransform::translation(0, (1 - p) * height));
  }
}

void settle(View& view) {
  // Both properties are reset whatever the style was, so a later presentation can use the other
  // style.
  view.setTransform(gfx::AffineTransform::identity());
  view.setAlpha(1);
}

}  // namespace

// The topmost ancestor, where the presentation links are kept. A child deep in a container and the
// container itself thus give the same presented and presenting controllers.
ViewController* ViewController::contextPointer() const {
  auto* c = const_cast<ViewController*>(this);
  while (c->parent_) c = c->parent_;
  return c;
}

std::shared_ptr<ViewController> ViewController::presentationContext() {
  return contextPointer()->shared_from_this();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  return contextPointer()->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  return contextPointer()->presenting_.lock();
}

bool ViewController::presentationBlocked() const {
  if (beingPresented_ || beingDismissed_) return true;
  // A transition further up the chain of presented controllers blocks this one as well, since
  // dismissing from here would take those controllers along.
  for (const ViewController* c = this; c; c = c->presented_.get()) {
    if (c->presentationTransition_ || c->hasTransitionInFlight()) return true;
  }
  return false;
}

// Finds the controller that has to do the dismissing. If the context presents something, that is
// what goes and the context stays; otherwise the context itself goes, through its presenter. With
// neither there is nothing to dismiss and the result is null.
ViewController* ViewController::dismissTarget() const {
  ViewController* c = contextPointer();
  if (c->presented_) return c;
  return c->presenting_.lock().get();
}

std::deque<ViewController::Pending>& ViewController::pendingRequests() {
  // One list for all controllers, allocated once and not destroyed, so calls late in the program's
  // exit still find it.
  static auto* list = new std::deque<Pending>();
  return *list;
}

void ViewController::transitionDidEnd() { runPending(); }

void ViewController::runPending() {
  static bool running = false;
  // A request can end a transition and lead back here. The inner call returns, and the outer loop
  // picks up the change by starting again from the front.
  if (running) return;
  running = true;
  auto& list = pendingRequests();
  for (size_t i = 0; i < list.size();) {
    auto owner = list[i].owner.lock();
    if (!owner) {
      list.erase(list.begin() + i);
      continue;
    }
    // A blocked request is stepped over, not waited for, so requests for unrelated controllers can
    // still run.
    if (list[i].blocked(*owner)) {
      ++i;
      continue;
    }
    // The entry leaves the list before it runs, so the restart from index 0 cannot run it twice,
    // and changes to the list made during the run do not touch it.
    auto run = std::move(list[i].run);
    list.erase(list.begin() + i);
    run(*owner);
    i = 0;  // what ran may have started or ended transitions the others wait for
  }
  running = false;
}

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             Completion completion) {
  if (!controller) return;
  auto context = presentationContext();
  if (!context->presentationBlocked()) {
    context->startPresentation(std::move(controller), animated, std::move(completion));
    return;
  }
  // The context is settled now, while startPresentation() makes its own checks when the request
  // runs, because the state may have changed by then.
  pendingRequests().push_back(Pending{context,
                                      [](ViewController& c) { return c.presentationBlocked(); },
                                      [controller, animated, completion](ViewController& c) {
                                        c.startPresentation(controller, animated, completion);
                                      }});
}

void ViewController::startPresentation(std::shared_ptr<ViewController> controller, bool animated,
                                       Completion completion) {
  // The checks below come before any state is written, so a refused request changes no links. It
  // also does not run the completion.
  if (presented_) {
    warnMisuse("present: the presenter already presents a controller");
    return;
  }
  if (controller.get() == this || controller->parent_ || controller->presenting_.lock() ||
      (controller->view_ && controller->view_->window())) {
    warnMisuse("present: the controller is already shown");
    return;
  }
  auto window = view_ ? view_->window() : nullptr;
  if (!window) {
    warnMisuse("present: the presenter's view is not in a window");
    return;
  }
  auto self = shared_from_this();
  presented_ = controller;
  controller->presenting_ = self;
  controller->firstResponderBeforePresentation_ = window->firstResponder();
  // This flag and the next are set before any hook runs. A present() or dismiss() made from
  // viewWillAppear() then finds the transition and queues up instead of running in the middle of
  // this one.
  controller->beingPresented_ = true;
  presentationTransition_ = true;
  // Only a covering presentation takes the presenter's view off and sends the presenter through a
  // disappearance. Under any other one the presenter stays in its appeared state.
  bool covers = controller->presentationStyle_ == ModalPresentationStyle::kFullScreen &&
                controller->coversPresenterWhenFullScreen();

  // The window turns first if the presented controller asks for another orientation.
  window->controllersDidChange();
  auto view = controller->view();
  // Read after the window has had its chance to turn, so the frame fits the new orientation.
  view->setFrame(window->bounds());
  view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // Both changes begin before the view enters the window. Otherwise RootViewLink would see a
  // hidden controller arrive and start an unanimated appearance of its own.
  if (covers) beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  // Checked again, since the hooks above may have moved the presenter's view.
  if (view_->window() == window) {
    window->insertSubviewAbove(view, view_);
  } else {
    window->addSubview(view);
  }

  ModalTransitionStyle style = controller->transitionStyle_;
  double height = window->bounds().height();
  std::weak_ptr<Window> weakWindow = window;
  // The first step runs inside start(), so the view is already at its starting offset or opacity
  // when this returns. The captured pointers keep both controllers alive until the completion has
  // run.
  TransitionAnimator::start(
      animated ? kPresentationDuration : 0, TransitionAnimator::Curve::kEaseOut,
      [view, style, height](double p) { placeEntering(*view, style, height, p); },
      [self, controller, covers, completion, view, weakWindow] {
        settle(*view);
        // The presenter's view stays behind the incoming one until the animation is over. Its
        // state is kDisappearing by now, so leaving the window starts no second appearance change.
        if (covers && self->view_) self->view_->removeFromSuperview();
        if (covers) self->endAppearanceTransition();
        controller->endAppearanceTransition();
        // The flags are cleared before the completion, so a present() or dismiss() made there is
        // not queued because of this transition.
        controller->beingPresented_ = false;
        self->presentationTransition_ = false;
        if (completion) completion();
        if (auto window = weakWindow.lock()) window->controllersDidChange();
        // Comes last, when the state is settled, to let the waiting requests try again.
        transitionDidEnd();
      });
}

void ViewController::dismiss(bool animated, Completion completion) {
  ViewController* target = dismissTarget();
  // With nothing to dismiss the completion does not run.
  if (!target) return;
  if (!target->presentationBlocked()) {
    target->dismissPresentedChain(animated, std::move(completion));
    return;
  }
  // Resolved again once the transition has ended: what this controller dismisses may change.
  pendingRequests().push_back(Pending{weak_from_this(),
                                      [](ViewController& c) {
                                        // A target that is gone by now counts as not blocked, so
                                        // the request leaves the queue and does nothing.
                                        ViewController* t = c.dismissTarget();
                                        return t && t->presentationBlocked();
                                      },
                                      [animated, completion](ViewController& c) {
                                        if (ViewController* t = c.dismissTarget())
                                          t->dismissPresentedChain(animated, completion);
                                      }});
}

void ViewController::dismissPresentedChain(bool animated, Completion completion) {
  if (!presented_) return;
  auto self = shared_from_this();
  std::vector<std::shared_ptr<ViewController>> chain;
  // If A presents B and B presents C, calling this on A gives the chain B, C. Both are dismissed,
  // and C is the top whose view animates.
  for (auto p = presented_; p; p = p->presented_) chain.push_back(p);
  auto top = chain.back();
  std::shared_ptr<Window> window;
  for (auto& c : chain) {
    // Later entries overwrite earlier ones, so the window of the topmost view that has one is
    // used. It stays null if none has.
    if (c->view_ && c->view_->window()) window = c->view_->window();
  }
  presentationTransition_ = true;
  // Set before the hooks, so requests they make wait for the end of this dismissal.
  for (auto& c : chain) c->beingDismissed_ = true;

  // The same test as in startPresentation(): the presenter appears again only if the presentation
  // had made it disappear.
  bool returns = chain.front()->presentationStyle_ == ModalPresentationStyle::kFullScreen &&
                 chain.front()->coversPresenterWhenFullScreen();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->beginAppearanceTransition(false, animated);
  }
  if (returns) beginAppearanceTransition(true, animated);
  // A full-screen presentation took this controller's view off the window: it goes back under
  // the presented view for the way out.
  if (window && returns && view_ && !view_->window()) {
    // The window may have changed size while the view was off it.
    view_->setFrame(window->bounds());
    if (chain.front()->view_ && chain.front()->view_->window() == window) {
      window->insertSubviewBelow(view_, chain.front()->view_);
    } else {
      window->addSubview(view_);
    }
  }
  if (window) window->controllersDidChange();
  // Only the topmost view animates; the ones between go at once.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (chain[i]->view_) chain[i]->view_->removeFromSuperview();
  }

  auto view = top->view_;
  ModalTransitionStyle style = top->transitionStyle_;
  double height = window ? window->bounds().height() : 0;
  std::weak_ptr<Window> weakWindow = window;
  // With no view or window to animate the duration is 0, and the completion still runs on a later
  // turn of the main loop.
  TransitionAnimator::start(
      animated && view && window ? kPresentationDuration : 0, TransitionAnimator::Curve::kEaseInOut,
      [view, style, height](double p) {
        if (view) placeEntering(*view, style, height, 1 - p);
      },
      [self, chain, returns, completion, view, weakWindow] {
        if (view) {
          // Removed before settle(), which would otherwise put the view back in full sight.
          view->removeFromSuperview();
          settle(*view);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
        if (returns) self->endAppearanceTransition();
        // The links are cut on both sides. startPresentation() refuses a controller that still has
        // a presenter, so without this the dismissed ones could not be shown again.
        self->presented_.reset();
        for (auto& c : chain) {
          c->presenting_.reset();
          c->presented_.reset();
          c->beingDismissed_ = false;
          c->presentationTransition_ = false;
        }
        self->presentationTransition_ = false;
        // Done before the completion, so a first responder that the completion picks is not
        // replaced.
        if (auto window = weakWindow.lock()) giveKeyboardBack(*window, *chain.front());
        if (completion) completion();
        if (auto window = weakWindow.lock()) window->controllersDidChange();
        transitionDidEnd();
      });
}

void ViewController::giveKeyboardBack(Window& window, ViewController& dismissed) {
  // Taken out as it is read, so one presentation hands the keyboard back once. It is null if the
  // earlier responder no longer exists.
  auto owner = std::exchange(dismissed.firstResponderBeforePresentation_, {}).lock();
  auto current = window.firstResponder();
  if (current && current->isFirstResponder()) return;  // something in the window has it
  // A text field on a dismissed screen gave the keyboard up as it left, and a controller that
  // held it is out of the window now: without this the keys would go nowhere until something
  // asked for them again.
  window.setFirstResponder(nullptr);
  if (owner) owner->becomeFirstResponder();
}

// ---------------------------------------------------------------------------------------------
// Preferences

unsigned ViewController::supportedInterfaceOrientations() const {
  return Device::current()->userInterfaceIdiom() == UserInterfaceIdiom::kPad
             ? kInterfaceOrientationMaskAll
             : kInterfaceOrientationMaskAllButUpsideDown;
}

void ViewController::updateWindowPreferences(bool orientationToo) {
  // Reads view_ and not view(), so a preference change does not load a view. The window is told
  // nothing while the view is outside it.
  auto window = view_ ? view_->window() : nullptr;
  if (!window) return;
  if (orientationToo) window->updateInterfaceOrientation();
  window->updateSystemPreferences();
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { updateWindowPreferences(false); }

void ViewController::setNeedsUpdateOfHomeIndicatorAutoHidden() { updateWindowPreferences(false); }

void ViewController::setNeedsUpdateOfScreenEdgesDeferringSystemGestures() {
  updateWindowPreferences(false);
}

void ViewController::setNeedsUpdateOfPrefersPointerLocked() { updateWindowPreferences(false); }

void ViewController::attemptRotationToDeviceOrientation() {
  for (auto& window : Application::shared()->windows()) window->updateInterfaceOrientation();
}

// ---------------------------------------------------------------------------------------------
// Responder chain

std::shared_ptr<Responder> ViewController::nextResponder() const {
  // The first match wins. A presented controller leads to its presenter even though its view sits
  // in the window, and others lead to the view holding theirs. A child whose view has no superview
  // ends the chain with null.
  if (auto presenting = presenting_.lock()) return presenting;
  if (view_) {
    if (auto superview = view_->superview()) return superview;
  }
  // A window's root leads to its window even while a full-screen presentation has its view off.
  if (!parent_) {
    for (auto& window : Application::shared()->windows()) {
      if (window->rootViewController().get() == this) return window;
    }
  }
  return nullptr;
}

std::shared_ptr<Window> ViewController::responderWindow() const {
  // Unlike nextResponder(), this gives null for a window's root while its view is off the window.
  return view_ ? view_->window() : nullptr;
}

}  // namespace ui
