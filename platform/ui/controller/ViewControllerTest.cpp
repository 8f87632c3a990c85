/*
 * Checks the order and timing of controller callbacks by comparing a recorded list of calls with
 * the list expected at each step. The fixture gives its recording controllers one shared log, so a
 * single comparison also fixes the order between presenter, presented controller, container and
 * child. A typical test shows a root in a window, empties the log, makes a request, compares what
 * was called inside the request, then moves the test clock on and compares what followed. The
 * later tests turn from callbacks to state: the preferences and the orientation the window ends up
 * with after asking its controllers and the application delegate.
 */
#include "ui/controller/ViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/app/Device.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/RecordingViewController.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::RecordingViewController;
using Log = std::vector<std::string>;

// Controllers keep a raw pointer to `log`; those a test holds in local variables go before the
// fixture's members do.
class ViewControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingViewController> make(std::string name) {
    return std::make_shared<RecordingViewController>(std::move(name), &log);
  }
  // Presenting needs a presenter whose view is in a window, so tests that present start here. The
  // caller keeps the returned pointer for as long as the controllers must stay on screen.
  std::shared_ptr<Window> show(const std::shared_ptr<ViewController>& root) {
    auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return window;
  }
  // Leaves the log empty, so the next comparison covers only the calls made since this one. Called
  // with its result unused, it drops the calls of the setup.
  Log take() { return std::exchange(log, {}); }
  // The loaded check has to come first: view() on a controller without a view would make one and
  // put a viewDidLoad in the log.
  bool inWindow(const std::shared_ptr<ViewController>& c) {
    return c->isViewLoaded() && c->view()->window() != nullptr;
  }

  // Declared first, so it exists before the application is set up and is still there while the
  // application is torn down.
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  Log log;
};

// A root view class of a controller's own, which writes down its layout pass.
class TracingView : public View {
 public:
  using View::View;
  // Must be set before the first layout pass, because layoutSubviews() uses it without a null
  // check.
  Log* log = nullptr;
  void layoutSubviews() override { log->push_back("view.layoutSubviews"); }
};

class CustomViewController : public RecordingViewController {
 public:
  using RecordingViewController::RecordingViewController;
  // Copied into the view when loadView() runs, so it must be set before the first call of view();
  // a later change does not reach the view.
  Log* viewLog = nullptr;
  // The small 50 by 50 frame differs from the window sizes used in the tests, so a view that has
  // been resized by its window can be told from one that has not.
  void loadView() override {
    auto view = std::make_shared<TracingView>(gfx::Rect{0, 0, 50, 50});
    view->log = viewLog;
    setView(view);
  }
};

TEST_F(ViewControllerTest, LoadsItsViewOnceOnFirstUseAndComesNextInTheResponderChain) {
  auto a = make("A");
  EXPECT_FALSE(a->isViewLoaded());
  EXPECT_EQ(a->viewIfLoaded(), nullptr);
  // Asking whether there is a view must not make one, so the two queries above leave no
  // viewDidLoad behind.
  EXPECT_TRUE(log.empty());
  auto view = a->view();
  EXPECT_TRUE(a->isViewLoaded());
  a->loadViewIfNeeded();
  // One entry for two requests: view() loaded the view, and loadViewIfNeeded() found it there.
  EXPECT_EQ(take(), Log{"A.viewDidLoad"});

  auto superview = std::make_shared<View>();
  superview->addSubview(view);
  // The chain passes through the controller between a root view and its superview: view, then A,
  // then superview.
  EXPECT_EQ(view->nextResponder(), a);
  EXPECT_EQ(a->nextResponder(), superview);

  // A replaced view no longer leads to the controller.
  auto other = std::make_shared<View>();
  a->setView(other);
  // The old view is still a subview of `superview`, so without a controller its next responder is
  // the superview directly.
  EXPECT_EQ(view->nextResponder(), superview);
  EXPECT_EQ(other->nextResponder(), a);
}

// Runs the same layout on a plain view and on a view class that logs its own pass. Only the second
// shows where the view's work falls between the two controller calls.
TEST_F(ViewControllerTest, LayoutCallsSurroundTheRootViewsOwnLayoutForDefaultAndCustomViews) {
  auto plain = make("A");
  plain->recordsLayout = true;
  auto custom = std::make_shared<CustomViewController>("B", &log);
  custom->recordsLayout = true;
  custom->viewLog = &log;
  // Neither view is in a window yet, so this also shows that the layout calls do not depend on
  // one.
  plain->view()->layoutIfNeeded();
  custom->view()->layoutIfNeeded();
  EXPECT_EQ(take(), (Log{"A.viewDidLoad", "A.viewWillLayoutSubviews", "A.viewDidLayoutSubviews",
                         "B.viewDidLoad", "B.viewWillLayoutSubviews", "view.layoutSubviews",
                         "B.viewDidLayoutSubviews"}));
  EXPECT_NE(dynamic_cast<TracingView*>(custom->view().get()), nullptr);

  // A resize lays the view out again on the window's render pass.
  auto window = show(custom);
  // Gets the first layout in the window over with; the take() after it drops those calls, and the
  // list below then holds the resize alone.
  window->render();
  take();
  window->setFrame({0, 0, 300, 500});
  window->render();
  EXPECT_EQ(take(),
            (Log{"B.viewWillLayoutSubviews", "view.layoutSubviews", "B.viewDidLayoutSubviews"}));
  // The root view has followed the window from 400 by 800 to 300 by 500, although loadView() made
  // it 50 by 50.
  EXPECT_EQ(custom->view()->frame(), (gfx::Rect{0, 0, 300, 500}));
}

TEST_F(ViewControllerTest, RootAppearsWhenTheWindowIsShownAndForwardsToChildrenInItsView) {
  auto root = make("R");
  auto child = make("C");
  root->addChild(child);
  root->view()->addSubview(child->view());
  child->didMoveToParent(root);
  // Both views were loaded while the tree was built. Dropping those calls here is why no
  // viewDidLoad shows up in the lists for R and C.
  take();

  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
  window->setRootViewController(root);
  EXPECT_TRUE(log.empty()) << "nothing appears before the window is shown";
  window->makeKeyAndVisible();
  // The will-calls reach parent and child before either gets its did-call, and in each pair the
  // parent comes first.
  EXPECT_EQ(take(),
            (Log{"R.viewWillAppear", "C.viewWillAppear", "R.viewDidAppear", "C.viewDidAppear"}));
  EXPECT_EQ(root->view()->frame(), window->bounds());
  EXPECT_TRUE(window->isKeyWindow());

  // A new root takes over; the old one disappears, with its child.
  auto next = make("N");
  window->setRootViewController(next);
  // The old tree has finished disappearing before the new root even loads its view: N.viewDidLoad
  // comes after C.viewDidDisappear.
  EXPECT_EQ(take(),
            (Log{"R.viewWillDisappear", "C.viewWillDisappear", "R.viewDidDisappear",
                 "C.viewDidDisappear", "N.viewDidLoad", "N.viewWillAppear", "N.viewDidAppear"}));
  EXPECT_FALSE(inWindow(root));
}

TEST_F(ViewControllerTest, ChildContainmentCallsAndAppearanceThroughTheChildsView) {
  auto parent = make("P");
  auto window = show(parent);
  take();
  auto child = make("C");
  bool movingIn = false;
  // isMovingToParent() holds only while the appearance calls run, so it has to be sampled from
  // inside viewWillAppear; after addSubview() returns it would be too late. The hook gets the bare
  // call name, without the "C." of the log.
  child->onCall = [&](const std::string& call) {
    if (call == "viewWillAppear") movingIn = child->isMovingToParent();
  };
  parent->addChild(child);
  EXPECT_EQ(child->parent(), parent);
  parent->view()->addSubview(child->view());
  child->didMoveToParent(parent);
  // addChild() makes only the first call. child->view() then loads the view, and adding it to a
  // parent already on screen sends both appearance calls at once, before the caller reports
  // didMoveToParent().
  EXPECT_EQ(take(), (Log{"C.willMoveToParent", "C.viewDidLoad", "C.viewWillAppear",
                         "C.viewDidAppear", "C.didMoveToParent"}));
  EXPECT_TRUE(movingIn);
  EXPECT_FALSE(child->isMovingToParent());

  // These three steps keep their order: the announcement comes first, taking the view out sends
  // the disappearance calls, and removeFromParent() closes with didMoveToParent(null) while also
  // clearing the link.
  child->willMoveToParent(nullptr);
  child->view()->removeFromSuperview();
  child->removeFromParent();
  EXPECT_EQ(take(), (Log{"C.willMoveToParent(null)", "C.viewWillDisappear", "C.viewDidDisappear",
                         "C.didMoveToParent(null)"}));
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_TRUE(parent->children().empty());

  // Adding a child to another parent takes it from the first.
  auto other = make("O");
  parent->addChild(child);
  other->addChild(child);
  EXPECT_TRUE(parent->children().empty());
  EXPECT_EQ(child->parent(), other);

  // The nearest navigation controller above, not counting the controller itself.
  auto nav = std::make_shared<NavigationController>(other);
  // The search climbs from C to its parent O and from there to the navigation controller that
  // holds O as its root.
  EXPECT_EQ(child->navigationController(), nav);
  EXPECT_EQ(nav->navigationController(), nullptr);
}

// Each row splits a round trip into four lists: the calls made inside present(), those after it,
// the calls made inside dismiss(), and those after it. Full screen involves the presenter A in all
// four; the other two styles leave A out, since its view never leaves the window.
TEST_F(ViewControllerTest, PresentationAndDismissalCallbacksInOrderWithCompletionsAfterwards) {
  struct Case {
    const char* name;
    ModalPresentationStyle style;
    bool animated;
    Log presentStart, presentEnd, dismissStart, dismissEnd;
    bool presenterStaysInWindow;
  } cases[] = {
      {"full screen, animated",
       ModalPresentationStyle::kFullScreen,
       true,
       {"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"},
       {"A.viewDidDisappear", "B.viewDidAppear", "presented"},
       {"B.viewWillDisappear", "A.viewWillAppear"},
       {"B.viewDidDisappear", "A.viewDidAppear", "dismissed"},
       false},
      {"full screen, not animated",
       ModalPresentationStyle::kFullScreen,
       false,
       {"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"},
       {"A.viewDidDisappear", "B.viewDidAppear", "presented"},
       {"B.viewWillDisappear", "A.viewWillAppear"},
       {"B.viewDidDisappear", "A.viewDidAppear", "dismissed"},
       false},
      {"over full screen",
       ModalPresentationStyle::kOverFullScreen,
       true,
       {"B.viewDidLoad", "B.viewWillAppear"},
       {"B.viewDidAppear", "presented"},
       {"B.viewWillDisappear"},
       {"B.viewDidDisappear", "dismissed"},
       true},
      {"page sheet keeps the presenter too",
       ModalPresentationStyle::kPageSheet,
       true,
       {"B.viewDidLoad", "B.viewWillAppear"},
       {"B.viewDidAppear", "presented"},
       {"B.viewWillDisappear"},
       {"B.viewDidDisappear", "dismissed"},
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = make("A");
    auto b = make("B");
    b->setModalPresentationStyle(c.style);
    auto window = show(a);
    take();
    // Starts as true, so the check for false below fails if the completion never ran as well as if
    // it ran too early.
    bool beingPresentedAtCompletion = true;
    a->present(b, c.animated, [&] {
      log.push_back("presented");
      beingPresentedAtCompletion = b->isBeingPresented();
    });
    EXPECT_EQ(a->presentedViewController(), b) << "recorded at once";
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_TRUE(b->isBeingPresented());
    EXPECT_EQ(take(), c.presentStart);
    if (c.animated) {
      // Half of 0.3 s is 0.15 s, so the view is still moving and no did-call may have come.
      env.fastForwardBy(ViewController::kPresentationDuration / 2);
      EXPECT_TRUE(log.empty()) << "halfway through";
    }
    // An animated case has now had 0.15 + 0.4 = 0.55 s, well over the 0.3 s it needs. The
    // unanimated case needs only a turn of the loop, which this gives it too.
    env.fastForwardBy(ViewController::kPresentationDuration + 0.1);
    EXPECT_EQ(take(), c.presentEnd);
    EXPECT_FALSE(beingPresentedAtCompletion);
    EXPECT_EQ(inWindow(a), c.presenterStaysInWindow);
    EXPECT_TRUE(inWindow(b));
    // The transition must leave no offset behind on the view once it is in place.
    EXPECT_EQ(b->view()->transform(), gfx::AffineTransform::identity());

    // Set to B so that a null afterwards proves two things: the completion ran, and A's link to B
    // was already cleared by then.
    std::shared_ptr<ViewController> presentedAtCompletion = b;
    // B presents nothing, so the request passes to its presenter A, which does the dismissing.
    b->dismiss(c.animated, [&] {
      log.push_back("dismissed");
      presentedAtCompletion = a->presentedViewController();
    });
    EXPECT_EQ(a->presentedViewController(), b) << "kept until the dismissal completes";
    EXPECT_TRUE(b->isBeingDismissed());
    EXPECT_EQ(take(), c.dismissStart);
    env.fastForwardBy(ViewController::kPresentationDuration * 2);
    EXPECT_EQ(take(), c.dismissEnd);
    EXPECT_EQ(presentedAtCompletion, nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_FALSE(b->isBeingDismissed());
    EXPECT_FALSE(inWindow(b));
    EXPECT_TRUE(inWindow(a));
  }
}

TEST_F(ViewControllerTest, UnanimatedTransitionsCompleteOnTheNextTurnNotInsideTheCall) {
  auto a = make("A");
  auto window = show(a);
  auto b = make("B");
  bool done = false;
  a->present(b, false, [&] { done = true; });
  // The completion must not run inside present(), even without an animation, so callers can rely
  // on their own code after the call running first.
  EXPECT_FALSE(done);
  env.runUntilIdle();
  EXPECT_TRUE(done);
}

TEST_F(ViewControllerTest, DismissingThePresenterDismissesThePresentedChainAnimatingOnlyTheTop) {
  auto x = make("X");
  auto a = make("A");
  auto b = make("B");
  a->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
  b->setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
  auto window = show(x);
  x->present(a, false);
  env.runUntilIdle();
  a->present(b, false);
  env.runUntilIdle();
  take();

  int completions = 0;
  // X is two levels below the top, and its request takes down both A and B. The chain leaves from
  // the top: B, then A, and X gets viewWillAppear because A had covered it full screen.
  x->dismiss(true, [&] {
    ++completions;
    log.push_back("done");
  });
  // A stayed shown under B (over full screen), so both leave; X comes back.
  EXPECT_EQ(take(), (Log{"B.viewWillDisappear", "A.viewWillDisappear", "X.viewWillAppear"}));
  EXPECT_FALSE(inWindow(a)) << "the one in between goes at once";
  EXPECT_TRUE(inWindow(b)) << "the top one animates out";
  EXPECT_TRUE(a->isBeingDismissed());
  env.fastForwardBy(1);
  EXPECT_EQ(take(), (Log{"B.viewDidDisappear", "A.viewDidDisappear", "X.viewDidAppear", "done"}));
  // The whole chain has one completion, not one for each controller that left.
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(inWindow(b));
  EXPECT_EQ(x->presentedViewController(), nullptr);
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(b->presentingViewController(), nullptr);

  // With nothing presented, a dismissal does nothing and never completes.
  x->dismiss(false, [&] { ++completions; });
  // Gives a stray completion time to arrive; the count staying at 1 shows that none did.
  env.fastForwardBy(1);
  EXPECT_EQ(completions, 1);
}

// Three requests are made in a row while nothing has finished: X presents A, X presents B, A
// presents C. The first starts at once and the others queue up, oldest first. When A is in place,
// B is refused because X already presents A, and C then goes ahead.
TEST_F(ViewControllerTest, RequestsDuringATransitionWaitForItToEnd) {
  auto x = make("X");
  auto window = show(x);
  take();
  auto a = make("A");
  auto b = make("B");
  auto c = make("C");
  a->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
  bool bDone = false;
  x->present(a, true, [&] { log.push_back("A presented"); });
  // X is about to present A: by the time the request may run, X already presents, so it is
  // refused.
  x->present(b, true, [&] { bDone = true; });
  // A presenting while it is still being presented waits until A is in place.
  a->present(c, true, [&] { log.push_back("C presented"); });
  EXPECT_EQ(take(), (Log{"A.viewDidLoad", "X.viewWillDisappear", "A.viewWillAppear"}));
  env.fastForwardBy(ViewController::kPresentationDuration + 0.1);
  // A's completion comes before C's first call: waiting requests start only after the transition
  // that held them up has reported its end.
  EXPECT_EQ(take(), (Log{"X.viewDidDisappear", "A.viewDidAppear", "A presented", "C.viewDidLoad",
                         "C.viewWillAppear"}));
  env.fastForwardBy(ViewController::kPresentationDuration + 0.1);
  EXPECT_EQ(take(), (Log{"C.viewDidAppear", "C presented"}));
  EXPECT_FALSE(bDone);
  // The refusal comes before B is touched, so its view was never made.
  EXPECT_FALSE(b->isViewLoaded());
  EXPECT_EQ(x->presentedViewController(), a);
  EXPECT_EQ(a->presentedViewController(), c);

  // A dismissal asked for while C is still coming in runs once it is in.
  auto d = make("D");
  c->present(d, true);
  d->dismiss(true, [&] { log.push_back("D dismissed"); });
  // One second covers both halves, 0.3 s for D to come in and 0.3 s to leave, so the full pair of
  // appearance calls comes before the first disappearance call.
  env.fastForwardBy(1);
  EXPECT_EQ(take(), (Log{"D.viewDidLoad", "D.viewWillAppear", "D.viewDidAppear",
                         "D.viewWillDisappear", "D.viewDidDisappear", "D dismissed"}));
  EXPECT_EQ(c->presentedViewController(), nullptr);
}

TEST_F(ViewControllerTest, AChildPresentsThroughItsContainerAndDismissalIsForwarded) {
  auto nav = std::make_shared<NavigationController>(make("C"));
  auto child = nav->topViewController();
  auto window = show(nav);
  auto b = make("B");
  child->present(b, false);
  env.runUntilIdle();
  // The navigation controller is the outermost container, so it becomes the presenter although the
  // child made the request. The child and the container then report the same presented controller.
  EXPECT_EQ(b->presentingViewController(), nav);
  EXPECT_EQ(child->presentedViewController(), b);
  EXPECT_EQ(nav->presentedViewController(), b);
  EXPECT_EQ(b->nextResponder(), nav) << "a presented controller's events go to its presenter";

  // Inside a presented container, the presenting controller is the container's presenter.
  auto inner = make("I");
  auto presentedNav = std::make_shared<NavigationController>(inner);
  // B has to go first: a context presents one controller at a time, and the next request from the
  // child uses the same context.
  nav->dismiss(false);
  env.runUntilIdle();
  child->present(presentedNav, false);
  env.runUntilIdle();
  EXPECT_EQ(inner->presentingViewController(), nav);
  // Dismissed from inside: the whole presented stack goes.
  inner->dismiss(false);
  env.runUntilIdle();
  // The request went from the inner controller to its container, and from there to the presenter,
  // so the container left as a whole.
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_FALSE(inWindow(inner));
}

// The setup builds one ground for refusal per row. P is on screen and presents nothing, so in the
// three rows where it is the presenter, only the controller passed in can be the reason.
TEST_F(ViewControllerTest, RefusedPresentationsChangeNothingAndNeverComplete) {
  auto shown = make("S");
  auto window = show(shown);
  auto offscreen = make("O");
  offscreen->loadViewIfNeeded();
  auto presented = make("P");
  shown->present(presented, false);
  env.runUntilIdle();
  auto contained = make("K");
  shown->addChild(contained);
  auto elsewhere = make("E");
  auto otherWindow = show(make("S2"));
  otherWindow->rootViewController()->present(elsewhere, false);
  env.runUntilIdle();

  struct Case {
    const char* name;
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> controller;
  } cases[] = {
      {"presenter not in a window", offscreen, make("X")},
      {"already presented elsewhere", presented, elsewhere},
      {"presenting itself", presented, presented},
      {"a child of another controller", presented, contained},
      {"the presenter already presents", shown, make("Y")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool completed = false;
    // Compared with the state before the call and not with null, since in the last row S goes on
    // presenting P.
    auto before = c.presenter->presentedViewController();
    c.presenter->present(c.controller, false, [&] { completed = true; });
    env.fastForwardBy(1);
    EXPECT_FALSE(completed);
    EXPECT_EQ(c.presenter->presentedViewController(), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Preferences and orientation

class MaskDelegate : public ApplicationDelegate {
 public:
  unsigned mask = kInterfaceOrientationMaskAll;
  // Reads `mask` afresh on each call and gives the same answer for any window, so a test can
  // change the field midway and the next query sees it.
  unsigned supportedInterfaceOrientationsForWindow(Application&,
                                                   const std::shared_ptr<Window>&) override {
    return mask;
  }
};

TEST_F(ViewControllerTest, PreferencesAreReadAgainWhenAskedAndTellTheHostOnlyOfChanges) {
  auto root = make("R");
  auto window = show(root);
  int posts = 0;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      Window::kSystemPreferencesDidChangeNotification, window.get(),
      [&](const base::Notification&) { ++posts; });

  // `change` alters what the controller would answer, `ask` tells the window to read it again, and
  // `applied` looks at what the window has stored.
  struct Case {
    const char* name;
    std::function<void(RecordingViewController&)> change;
    std::function<void(ViewController&)> ask;
    std::function<bool(const Window::SystemPreferences&)> applied;
  } cases[] = {
      {"pointer lock", [](auto& c) { c.pointerLocked = true; },
       [](auto& c) { c.setNeedsUpdateOfPrefersPointerLocked(); },
       [](auto& p) { return p.pointerLocked; }},
      {"home indicator", [](auto& c) { c.homeIndicatorAutoHidden = true; },
       [](auto& c) { c.setNeedsUpdateOfHomeIndicatorAutoHidden(); },
       [](auto& p) { return p.homeIndicatorAutoHidden; }},
      {"screen edges", [](auto& c) { c.screenEdges = kRectEdgeAll; },
       [](auto& c) { c.setNeedsUpdateOfScreenEdgesDeferringSystemGestures(); },
       [](auto& p) { return p.screenEdgesDeferringSystemGestures == kRectEdgeAll; }},
      {"status bar", [](auto& c) { c.statusBarHidden = true; },
       [](auto& c) { c.setNeedsStatusBarAppearanceUpdate(); },
       [](auto& p) { return p.statusBarHidden; }},
  };
  // The rows share one controller and one window, so earlier changes stay in force. That is
  // harmless because each row looks only at its own preference, and the post count starts again
  // from 0.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts = 0;
    c.change(*root);
    EXPECT_FALSE(c.applied(window->systemPreferences())) << "read only when asked";
    c.ask(*root);
    EXPECT_TRUE(c.applied(window->systemPreferences()));
    c.ask(*root);
    // Two requests but one post: the first found a new value, the second found the same one.
    EXPECT_EQ(posts, 1) << "asking again without a change tells nobody";
  }
}

TEST_F(ViewControllerTest, PreferencesComeFromTheTopFullScreenControllerAndTheTopOfAStack) {
  auto top = make("T");
  top->pointerLocked = true;
  auto nav = std::make_shared<NavigationController>(make("Root"));
  auto window = show(nav);
  EXPECT_FALSE(window->systemPreferences().pointerLocked);
  nav->pushViewController(top, false);
  env.runUntilIdle();
  EXPECT_TRUE(window->systemPreferences().pointerLocked) << "the stack's top decides";

  struct Case {
    ModalPresentationStyle style;
    bool decides;
  } cases[] = {{ModalPresentationStyle::kFullScreen, true},
               {ModalPresentationStyle::kOverFullScreen, true},
               {ModalPresentationStyle::kPageSheet, false}};
  // P wants the home indicator hidden and T wants the pointer locked, so exactly one of the two
  // flags is set and shows who decides. Under a page sheet T still does; under the two full-screen
  // styles P does, even where the presenter's view stays in the window.
  for (auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    auto presented = make("P");
    presented->homeIndicatorAutoHidden = true;
    presented->setModalPresentationStyle(c.style);
    nav->present(presented, true);
    env.fastForwardBy(1);
    EXPECT_EQ(window->topFullScreenViewController() == presented, c.decides);
    EXPECT_EQ(window->systemPreferences().homeIndicatorAutoHidden, c.decides);
    EXPECT_EQ(window->systemPreferences().pointerLocked, !c.decides);
    presented->dismiss(true);
    env.fastForwardBy(1);
    // Once P is gone the decision returns to T without any setNeeds call from the test.
    EXPECT_TRUE(window->systemPreferences().pointerLocked);
    EXPECT_FALSE(window->systemPreferences().homeIndicatorAutoHidden);
  }
}

TEST_F(ViewControllerTest, TheWindowTurnsAsTheDelegateAndTheTopControllerAllow) {
  auto delegate = std::make_shared<MaskDelegate>();
  // Set before the window exists, so the window is limited to portrait from the start.
  delegate->mask = kInterfaceOrientationMaskPortrait;
  app.application().setDelegate(delegate);
  Screen::mainScreen()->setBounds({0, 0, 400, 800});
  auto root = make("R");
  auto window = show(root);
  std::vector<std::pair<int, int>> turns;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      Window::kInterfaceOrientationDidChangeNotification, window.get(),
      [&](const base::Notification& n) {
        turns.emplace_back(base::getInteger(n.userInfo, "orientation"),
                           base::getInteger(n.userInfo, "previous"));
      });
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kPortrait);

  // Held landscape while only portrait is allowed: nothing turns.
  app.device().setOrientation(DeviceOrientation::kLandscapeLeft);
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kPortrait);

  // The delegate allows landscape right; asking for a rotation turns the window.
  delegate->mask = kInterfaceOrientationMaskLandscapeRight;
  ViewController::attemptRotationToDeviceOrientation();
  // The device has been held landscape left since before the mask changed, and that posture
  // matches landscape right for the interface. Changing the mask alone told nobody; the call above
  // made the window look again.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kLandscapeRight);
  // The quarter turn swaps the sides, 400 by 800 to 800 by 400, and the screen and the root view
  // follow.
  EXPECT_EQ(window->frame(), (gfx::Rect{0, 0, 800, 400}));
  EXPECT_EQ(Screen::mainScreen()->bounds(), (gfx::Rect{0, 0, 800, 400}));
  EXPECT_EQ(root->view()->frame(), (gfx::Rect{0, 0, 800, 400}));
  // An assertion that stops the test, because the next line reads the first element. One entry
  // also shows that the refused turn earlier posted nothing.
  ASSERT_EQ(turns.size(), 1u);
  // The pair is the new orientation and then the previous one: landscape right (3) after portrait
  // (1).
  EXPECT_EQ(turns[0], std::make_pair(3, 1));

  // A full-screen controller that allows only portrait turns the window for as long as it is up.
  delegate->mask = kInterfaceOrientationMaskAll;
  auto portraitOnly = make("P");
  portraitOnly->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
  portraitOnly->orientations = kInterfaceOrientationMaskPortrait;
  root->present(portraitOnly, true);
  // The turn happens inside present(), so the view can slide in at its final 400 by 800 size.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kPortrait) << "before it shows";
  env.fastForwardBy(1);
  EXPECT_EQ(portraitOnly->view()->frame(), (gfx::Rect{0, 0, 400, 800}));
  portraitOnly->dismiss(true);
  env.fastForwardBy(1);
  // The device is still held landscape left, so with P gone the window goes back by itself.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kLandscapeRight);

  // A controller that does not autorotate stays put while its orientation is still allowed...
  root->autorotates = false;
  app.device().setOrientation(DeviceOrientation::kPortrait);
  // Landscape right is still in the mask, so turning the device to portrait has no effect on a
  // root that refuses to autorotate.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kLandscapeRight);
  // ...and leaves it for its preferred one once it is not.
  root->orientations = kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskPortrait;
  root->preferredOrientation = InterfaceOrientation::kLandscapeLeft;
  ViewController::attemptRotationToDeviceOrientation();
  // Landscape right is no longer in the mask, so the window must leave it even without
  // autorotation. Portrait is allowed and is how the device is held, yet the preferred landscape
  // left wins.
  EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::kLandscapeLeft);
  EXPECT_EQ(window->frame(), (gfx::Rect{0, 0, 800, 400})) << "landscape to landscape keeps size";
}

}  // namespace
}  // namespace ui
