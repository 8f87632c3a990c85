/*
 * Runs a navigation controller inside a window on a clock the tests move forward, and checks its
 * stack, its views and the order of its calls. The controllers and the delegate write into one
 * shared log, so calls from different objects can be compared in sequence. shown() puts a stack on
 * screen and clears the log, and take() empties it, so each expectation covers only what happened
 * since the last one.
 */
#include "ui/controller/NavigationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/control/Button.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/NavigationItem.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/RecordingViewController.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::EventDriver;
using testing::RecordingViewController;
using Log = std::vector<std::string>;
using Stack = std::vector<std::shared_ptr<ViewController>>;

// Writes into the same log as the controllers, which shows where the delegate's calls fall among
// theirs. The casts need each controller passed in to be a RecordingViewController.
class RecordingNavigationDelegate : public NavigationControllerDelegate {
 public:
  explicit RecordingNavigationDelegate(Log* log) : log_(log) {}
  void navigationControllerWillShow(NavigationController&, ViewController& c, bool) override {
    log_->push_back("willShow " + static_cast<RecordingViewController&>(c).name());
  }
  void navigationControllerDidShow(NavigationController&, ViewController& c, bool) override {
    log_->push_back("didShow " + static_cast<RecordingViewController&>(c).name());
  }

 private:
  Log* log_;
};

// Answers whether the swipe may begin with a value that a test can switch between drags.
class SwipeDelegate : public GestureRecognizerDelegate {
 public:
  bool answer = true;
  int asked = 0;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    ++asked;
    return answer;
  }
};

class NavigationControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingViewController> make(std::string name) {
    // The controller keeps a pointer to the fixture's log, so it must not outlive the fixture.
    return std::make_shared<RecordingViewController>(std::move(name), &log);
  }
  // A navigation controller shown as a window's root, with these controllers on its stack.
  std::shared_ptr<NavigationController> shown(const Stack& stack) {
    auto nav = std::make_shared<NavigationController>();
    // The stack is set before there is a window, so no slide runs here.
    nav->setViewControllers(stack);
    window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The calls of the first appearance are let through and then dropped, so tests start from an
    // empty log.
    env.runUntilIdle();
    log.clear();
    return nav;
  }
  Log take() { return std::exchange(log, {}); }
  bool inWindow(const std::shared_ptr<ViewController>& c) {
    // Asks whether the view is loaded first, because view() could load it and so change what is
    // being tested.
    return c->isViewLoaded() && c->view()->window() != nullptr;
  }

  // Members are destroyed in reverse order: the window goes first, while the log that its
  // controllers write into and the environment still exist.
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  Log log;
  std::shared_ptr<Window> window;
};

TEST_F(NavigationControllerTest, PushAndPopRunAppearanceCallsInOrder) {
  auto a = make("A");
  auto nav = shown({a});
  auto delegate = std::make_shared<RecordingNavigationDelegate>(&log);
  nav->setDelegate(delegate);

  auto b = make("B");
  size_t stackWhenLoaded = 0;
  bool movingIn = false;
  bool movingOut = false;
  // The moving flags hold only for a while, so they are read inside the calls and not after the
  // push or pop.
  b->onCall = [&](const std::string& call) {
    if (call == "viewDidLoad") stackWhenLoaded = nav->viewControllers().size();
    if (call == "viewWillAppear") movingIn = b->isMovingToParent();
    if (call == "viewWillDisappear") movingOut = b->isMovingFromParent();
  };
  nav->pushViewController(b, true);
  EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
  // All of these come before pushViewController() returns; the did-calls wait for the slide.
  EXPECT_EQ(take(), (Log{"B.willMoveToParent", "B.viewDidLoad", "A.viewWillDisappear",
                         "B.viewWillAppear", "willShow B"}));
  EXPECT_EQ(stackWhenLoaded, 2u) << "a pushed controller is on the stack when its view loads";
  EXPECT_TRUE(movingIn);
  // Half way through, the new view must be strictly between its start at 400 and its end at 0.
  env.fastForwardBy(NavigationController::kTransitionDuration / 2);
  EXPECT_TRUE(log.empty());
  double x = b->view()->transform().tx;
  EXPECT_GT(x, 0);
  EXPECT_LT(x, 400);
  // One and a half durations have now passed in all, so the slide is over.
  env.fastForwardBy(NavigationController::kTransitionDuration);
  EXPECT_EQ(take(),
            (Log{"A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent", "didShow B"}));
  EXPECT_FALSE(inWindow(a));
  EXPECT_TRUE(inWindow(b));
  EXPECT_EQ(b->view()->transform(), gfx::AffineTransform::identity());

  EXPECT_EQ(nav->popViewController(true), b);
  EXPECT_EQ(nav->viewControllers(), (Stack{a}));
  EXPECT_EQ(b->navigationController(), nav) << "until it has left";
  // The pop mirrors the push: the leaving controller hears of its move first, then the appearance
  // calls run, then the delegate is told.
  EXPECT_EQ(take(), (Log{"B.willMoveToParent(null)", "B.viewWillDisappear", "A.viewWillAppear",
                         "willShow A"}));
  EXPECT_TRUE(movingOut);
  env.fastForwardBy(1);
  EXPECT_EQ(take(),
            (Log{"B.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent(null)", "didShow A"}));
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_FALSE(inWindow(b));
  EXPECT_EQ(nav->popViewController(true), nullptr) << "the root stays";
}

TEST_F(NavigationControllerTest, OffScreenTheStackChangesWithoutTransitions) {
  auto a = make("A");
  auto b = make("B");
  auto nav = std::make_shared<NavigationController>(a);
  EXPECT_EQ(nav->viewControllers(), (Stack{a})) << "the root is there from the start";
  nav->pushViewController(b, true);
  // A's willMoveToParent comes with the push, because a root given to the constructor is told only
  // once the stack is next used. With no view loaded both arrivals follow at once, despite the
  // animated push.
  EXPECT_EQ(take(), (Log{"A.willMoveToParent", "B.willMoveToParent", "A.didMoveToParent",
                         "B.didMoveToParent"}));
  nav->loadViewIfNeeded();
  EXPECT_EQ(take(), Log{"B.viewDidLoad"}) << "only the top controller's view loads";
  EXPECT_FALSE(a->isViewLoaded());
  nav->popViewController(true);
  // The view is loaded but in no window, so the views change places directly: A's view loads, and
  // no appearance calls or delegate calls are made.
  EXPECT_EQ(take(), (Log{"B.willMoveToParent(null)", "A.viewDidLoad", "B.didMoveToParent(null)"}));
  // Two levels up, since the content view lies between a child's view and the navigation
  // controller's own.
  EXPECT_EQ(a->view()->superview()->superview(), nav->view());
}

TEST_F(NavigationControllerTest, PopToRootLeavesTheControllersInBetweenOutOfTheAppearanceCalls) {
  auto a = make("A");
  auto b = make("B");
  auto c = make("C");
  auto nav = shown({a, b, c});
  // The result is in stack order, although the log below shows the controllers being released from
  // the top down.
  EXPECT_EQ(nav->popToRootViewController(true), (Stack{b, c}));
  EXPECT_EQ(nav->viewControllers(), (Stack{a}));
  env.fastForwardBy(1);
  // B was covered from the start, so its view never loads and it gets only the two parent calls.
  // A's view loads now, when it is first needed.
  EXPECT_EQ(take(), (Log{"C.willMoveToParent(null)", "B.willMoveToParent(null)", "A.viewDidLoad",
                         "C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear",
                         "A.viewDidAppear", "C.didMoveToParent(null)", "B.didMoveToParent(null)"}));
  EXPECT_TRUE(nav->popToRootViewController(true).empty());
  EXPECT_TRUE(nav->popToViewController(make("X"), true).empty()) << "not on the stack";
}

TEST_F(NavigationControllerTest, SetViewControllersPopsToAControllerOnTheStackAndPushesANewOne) {
  // Each case gives the stack before and after by name, and whether the change should look like a
  // pop.
  struct Case {
    const char* name;
    std::vector<const char*> before, after;
    bool pops;
  } cases[] = {
      {"back to one on the stack", {"A", "B"}, {"A"}, true},
      {"a new top", {"A"}, {"A", "C"}, false},
      {"a new stack", {"A"}, {"D"}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One controller per name within a case, so an A before and an A after are the same object and
    // count as kept.
    std::map<std::string, std::shared_ptr<RecordingViewController>> all;
    auto get = [&](const char* name) {
      auto& slot = all[name];
      if (!slot) slot = make(name);
      return slot;
    };
    Stack before, after;
    for (auto* n : c.before) before.push_back(get(n));
    for (auto* n : c.after) after.push_back(get(n));
    // Each case gets a navigation controller and a window of its own.
    auto nav = shown(before);
    auto from = before.back();
    auto to = after.back();
    nav->setViewControllers(after, true);
    EXPECT_EQ(nav->viewControllers(), after);
    // Stopped in mid-slide, because only the signs of the offsets tell a pop from a push; at the
    // end both transforms are identity.
    env.fastForwardBy(NavigationController::kTransitionDuration / 2);
    // A pop slides the old top out to the right; a push slides the new one in from the right.
    if (c.pops) {
      EXPECT_GT(from->view()->transform().tx, 0);
      EXPECT_LT(to->view()->transform().tx, 0);
    } else {
      EXPECT_GT(to->view()->transform().tx, 0);
      EXPECT_LT(from->view()->transform().tx, 0);
    }
    env.fastForwardBy(1);
    EXPECT_TRUE(inWindow(to));
    EXPECT_FALSE(inWindow(from));
    // In the second case A leaves the screen but stays on the stack under C, so it must keep its
    // parent. In the other two the old top has to lose it.
    bool fromKept = std::find(after.begin(), after.end(), from) != after.end();
    EXPECT_EQ(from->parent() == nav, fromKept);
  }
}

TEST_F(NavigationControllerTest, ChangesDuringATransitionAreCaughtUpWhenItEnds) {
  auto a = make("A");
  auto nav = shown({a});
  auto b = make("B");
  auto c = make("C");
  nav->pushViewController(b, true);
  // Comes while B is still sliding in, so only the stack changes now.
  nav->pushViewController(c, true);
  EXPECT_EQ(nav->viewControllers(), (Stack{a, b, c}));
  EXPECT_FALSE(c->isViewLoaded()) << "C's turn comes when B is in place";
  // Long enough for two slides of 0.35 seconds, one after the other.
  env.fastForwardBy(2);
  EXPECT_TRUE(inWindow(c));
  EXPECT_FALSE(inWindow(b));
  // C.willMoveToParent comes at once, in the middle of B's slide, while C's view loads only after
  // B has arrived.
  EXPECT_EQ(take(),
            (Log{"B.willMoveToParent", "B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear",
                 "C.willMoveToParent", "A.viewDidDisappear", "B.viewDidAppear", "B.didMoveToParent",
                 "C.viewDidLoad", "B.viewWillDisappear", "C.viewWillAppear", "B.viewDidDisappear",
                 "C.viewDidAppear", "C.didMoveToParent"}));

  // A pop during a push ends back on the controller below.
  auto d = make("D");
  nav->pushViewController(d, true);
  // D is still sliding in when it leaves the stack, so its slide ends first and a second one
  // brings C back.
  EXPECT_EQ(nav->popViewController(true), d);
  env.fastForwardBy(2);
  EXPECT_TRUE(inWindow(c));
  EXPECT_FALSE(inWindow(d));
  EXPECT_EQ(d->parent(), nullptr);
  take();

  // A presentation asked for during a push waits for the push to end.
  auto e = make("E");
  auto p = make("P");
  nav->pushViewController(e, true);
  nav->present(p, true);
  // The view of P is not even loaded while E is sliding in.
  EXPECT_FALSE(p->isViewLoaded());
  env.fastForwardBy(2);
  auto calls = take();
  auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call); };
  EXPECT_LT(at("E.viewDidAppear"), at("P.viewDidLoad"));
  EXPECT_EQ(nav->presentedViewController(), p);
}

TEST_F(NavigationControllerTest, BackSwipeNeverBeginsWithOneControllerAndPopsOrCancels) {
  auto a = make("A");
  auto b = make("B");
  auto nav = shown({a});
  EventDriver driver(window);
  // Ties the driver's touches to the test clock, so that the drags take time and have a velocity.
  driver.setTimeAdvancer([&](double s) { env.fastForwardBy(s); });
  auto swipe = nav->interactivePopGestureRecognizer();
  auto delegate = std::make_shared<SwipeDelegate>();
  swipe->setDelegate(delegate);
  int began = 0;
  // Counts real beginnings, which the stack alone would not show, since a cancelled swipe leaves
  // it unchanged.
  swipe->addTarget([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::kBegan) ++began;
  });

  driver.drag({5, 400}, {300, 400}, 20, 2);
  env.fastForwardBy(1);
  EXPECT_EQ(began, 0) << "one controller: a swipe never begins, whatever the delegate says";
  EXPECT_EQ(nav->viewControllers(), (Stack{a}));
  // Not a single appearance or parent call may come from a swipe that did not begin.
  EXPECT_TRUE(log.empty());

  nav->pushViewController(b, false);
  env.runUntilIdle();
  take();
  // A short, slow swipe goes back: the pop is undone.
  driver.drag({5, 400}, {60, 400}, 20, 2);
  env.fastForwardBy(1);
  EXPECT_EQ(began, 1);
  // The drag covered 55 of 400 points, a progress of about 0.14, so without a fling it goes back.
  EXPECT_EQ(nav->viewControllers(), (Stack{a, b}));
  // The first three calls belong to the start of the swipe. The reversed pair and the did-calls
  // come with the cancel, and B.didMoveToParent takes back the announced departure.
  EXPECT_EQ(take(), (Log{"B.willMoveToParent(null)", "B.viewWillDisappear", "A.viewWillAppear",
                         "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                         "B.viewDidAppear", "B.didMoveToParent"}));
  EXPECT_TRUE(inWindow(b));
  EXPECT_FALSE(inWindow(a));

  // The delegate, or switching the swipe off, stops it.
  delegate->answer = false;
  driver.drag({5, 400}, {300, 400}, 20, 2);
  // Restored before the next drag, so that only the disabled recognizer can be what stops it.
  delegate->answer = true;
  swipe->setEnabled(false);
  driver.drag({5, 400}, {300, 400}, 20, 2);
  swipe->setEnabled(true);
  env.fastForwardBy(1);
  // Still the one beginning from the short swipe; neither of the two blocked drags added to it.
  EXPECT_EQ(began, 1);
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // Past halfway it pops.
  driver.drag({5, 400}, {300, 400}, 20, 2);
  // This drag covers 295 of 400 points, about 0.74, so it is past the middle when released.
  env.fastForwardBy(1);
  EXPECT_EQ(began, 2);
  EXPECT_EQ(nav->viewControllers(), (Stack{a}));
  // B hears willMoveToParent(null) once, at the start of the swipe; completing it must not send
  // the call again.
  EXPECT_EQ(take(), (Log{"B.willMoveToParent(null)", "B.viewWillDisappear", "A.viewWillAppear",
                         "B.viewDidDisappear", "A.viewDidAppear", "B.didMoveToParent(null)"}));
  EXPECT_TRUE(inWindow(a));
}

TEST_F(NavigationControllerTest, BarHidesAnimatedAndPlacesTheContentByTranslucency) {
  auto a = make("A");
  auto nav = shown({a});
  // A top inset of 20 makes the safe area and the bar's 44 tell apart in the numbers below.
  window->setSafeAreaInsets({20, 0, 0, 0});
  window->layoutIfNeeded();

  // contentTop is where the child's view begins and safeTop is its own top inset. Translucent, the
  // view starts at 0 and its inset is 20 + 44 = 64. Opaque, it starts at 64, already clear of
  // both, so the inset is 0.
  struct Case {
    const char* name;
    bool translucent, hidden;
    double contentTop, safeTop;
  } cases[] = {
      {"translucent: content under the bar, safe area below it", true, false, 0, 64},
      {"opaque: content below the bar", false, false, 64, 0},
      {"hidden", true, true, 0, 20},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    nav->navigationBar()->setTranslucent(c.translucent);
    nav->setNavigationBarHidden(c.hidden, false);
    // Asked for explicitly, because the hidden setting is the same in the first two cases and
    // setting it again does nothing.
    nav->view()->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame().minY(), c.contentTop);
    EXPECT_EQ(a->view()->safeAreaInsets().top, c.safeTop);
    EXPECT_EQ(nav->navigationBar()->isHidden(), c.hidden);
    if (!c.hidden) {
      // The bar stays under the safe area whether it is translucent or not.
      EXPECT_EQ(nav->navigationBar()->frame().minY(), 20);
    }
  }

  // The last case left the bar hidden; hiding it again would return early and no slide would run.
  nav->setNavigationBarHidden(false, false);
  nav->setNavigationBarHidden(true, true);
  // The setting changes at once, while the bar itself is hidden only when the slide ends.
  EXPECT_TRUE(nav->isNavigationBarHidden());
  env.fastForwardBy(NavigationController::kBarAnimationDuration / 2);
  EXPECT_FALSE(nav->navigationBar()->isHidden()) << "still sliding away";
  EXPECT_LT(nav->navigationBar()->transform().ty, 0);
  // The slide has now had one and a half of its durations.
  env.fastForwardBy(NavigationController::kBarAnimationDuration);
  EXPECT_TRUE(nav->navigationBar()->isHidden());
  // The offset is removed at the end, so the bar is in its place when it is shown again.
  EXPECT_EQ(nav->navigationBar()->transform(), gfx::AffineTransform::identity());
}

TEST_F(NavigationControllerTest, BarShowsTheTopItemWithItsButtonsAndABackButton) {
  auto a = make("A");
  a->setTitle("首页");
  auto nav = shown({a});
  auto bar = nav->navigationBar();
  gfx::TextAttributes attributes;
  attributes.color = gfx::Color::fromRGBA(0.13, 0.13, 0.2);
  attributes.font = gfx::Font::system(18, gfx::FontWeight::kSemibold);
  bar->setTitleTextAttributes(attributes);
  EXPECT_EQ(bar->titleLabel()->text(), "首页");
  EXPECT_EQ(bar->titleLabel()->textColor(), *attributes.color);
  EXPECT_EQ(bar->titleLabel()->font().pointSize(), 18);
  EXPECT_EQ(bar->backButton(), nullptr) << "no back button at the root";

  auto b = make("B");
  b->setTitle("设置");
  int saved = 0;
  auto save =
      std::make_shared<BarButtonItem>(BarButtonSystemItem::kDone, [&](BarButtonItem&) { ++saved; });
  // Set before the push, so the bar has to pick the button up from the item when B is shown.
  b->navigationItem()->setRightBarButtonItem(save);
  nav->pushViewController(b, false);
  env.runUntilIdle();
  // The bar's views need their places before a tap can be aimed at them.
  window->layoutIfNeeded();
  EXPECT_EQ(bar->titleLabel()->text(), "设置");
  ASSERT_NE(bar->backButton(), nullptr);
  // The back button carries the title of the controller beneath, not of the one shown.
  EXPECT_EQ(bar->backButton()->currentTitle(), "‹ 首页");

  EventDriver driver(window);
  auto centre = [](const std::shared_ptr<View>& v) {
    // Worked out at each tap, so that it follows the layout of that moment.
    return v->convertPoint(v->bounds().center(), nullptr);
  };
  driver.tap(centre(bar->viewForItem(*save)));
  EXPECT_EQ(saved, 1);
  save->setEnabled(false);
  window->layoutIfNeeded();
  driver.tap(centre(bar->viewForItem(*save)));
  EXPECT_EQ(saved, 1) << "a disabled item does nothing";

  // A left item takes the back button's place.
  b->navigationItem()->setLeftBarButtonItem(
      std::make_shared<BarButtonItem>("返回", BarButtonItemStyle::kPlain));
  // The back button goes as soon as the item changes, with no layout pass in between.
  EXPECT_EQ(bar->backButton(), nullptr);
  b->navigationItem()->setLeftBarButtonItem(nullptr);
  window->layoutIfNeeded();
  driver.tap(centre(bar->backButton()));
  // The back button pops with a slide, so the title is checked once that has run.
  env.fastForwardBy(1);
  EXPECT_EQ(nav->viewControllers(), (Stack{a})) << "the back button pops";
  EXPECT_EQ(bar->titleLabel()->text(), "首页");
}

}  // namespace
}  // namespace ui
