#include "kit/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/SplitViewController.h"
#include "ui/controller/TabBarController.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview::kit {
namespace {

using ui::ContentMode;

TEST(GeometryHelpersTest, FitsASizeByContentMode) {
  struct Case {
    gfx::Rect rect;
    gfx::Size size;
    ContentMode mode;
    gfx::Rect expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 100, 50}, {20, 20}, ContentMode::kScaleAspectFit, {25, 0, 50, 50}},
      {{0, 0, 100, 50}, {20, 20}, ContentMode::kScaleAspectFill, {0, -25, 100, 100}},
      {{0, 0, 50, 100}, {20, 20}, ContentMode::kScaleAspectFit, {0, 25, 50, 50}},
      {{0, 0, 50, 100}, {20, 20}, ContentMode::kScaleAspectFill, {-25, 0, 100, 100}},
      {{0, 0, 100, 50}, {20, 20}, ContentMode::kBottomRight, {80, 30, 20, 20}},
      {{0, 0, 100, 50}, {20, 20}, ContentMode::kTop, {40, 0, 20, 20}},
      {{0, 0, 100, 50}, {20, 20}, ContentMode::kLeft, {0, 15, 20, 20}},
      {{0, 0, 100, 50}, {-20, -20}, ContentMode::kCenter, {40, 15, 20, 20}},
      {{0, 0, 100, 50}, {0.005, 20}, ContentMode::kScaleAspectFit, {50, 25, 0, 0}},
      {{100, 0, -100, 50}, {20, 20}, ContentMode::kScaleAspectFit, {25, 0, 50, 50}},
      {{100, 0, -100, 50}, {20, 20}, ContentMode::kRedraw, {0, 0, 100, 50}},
      {{0, 0, 100, 50}, {20, 20}, static_cast<ContentMode>(99), {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DYCGRectFitWithContentMode(c.rect, c.size, c.mode), c.expected)
        << "mode " << static_cast<int>(c.mode) << " size " << c.size.width;
  }
}

TEST(GeometryHelpersTest, ARepeatingBlockTimerStopsWhenInvalidatedInsideItsBlock) {
  base::test::TaskEnvironment env;
  int calls = 0;
  std::shared_ptr<base::Timer> timer = scheduledTimerWithTimeInterval(
      1,
      [&](base::Timer& fired) {
        EXPECT_EQ(&fired, timer.get());
        if (++calls == 3) fired.invalidate();
      },
      true);
  env.fastForwardBy(10);
  EXPECT_EQ(calls, 3);
  auto unscheduled = timerWithTimeInterval(1, [&](base::Timer&) { ++calls; }, false);
  env.fastForwardBy(5);
  EXPECT_EQ(calls, 3) << "a timer that was never added to a run loop never fires";
}

class WindowDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> appWindow;
  std::shared_ptr<ui::Window> window() const override { return appWindow; }
};

TEST(GeometryHelpersTest, TopControllerLooksInsideContainersAndPresentations) {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  auto delegate = std::make_shared<WindowDelegate>();
  app.application().setDelegate(delegate);
  EXPECT_EQ(topViewController(), nullptr) << "no window";
  delegate->appWindow = std::make_shared<ui::Window>(gfx::Rect{0, 0, 390, 844});
  EXPECT_EQ(topViewController(), nullptr) << "no root";

  auto pushed = std::make_shared<ui::ViewController>();
  auto root = std::make_shared<ui::NavigationController>(pushed);
  delegate->appWindow->setRootViewController(root);
  delegate->appWindow->makeKeyAndVisible();
  EXPECT_EQ(topViewController(), pushed);

  auto first = std::make_shared<ui::ViewController>();
  auto second = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({first, second});
  tabs->setSelectedIndex(1);
  pushed->present(tabs, false);
  env.runUntilIdle();
  EXPECT_EQ(topViewController(), second);

  auto master = std::make_shared<ui::ViewController>();
  auto detail = std::make_shared<ui::ViewController>();
  auto split = std::make_shared<ui::SplitViewController>();
  EXPECT_EQ(topViewControllerOf(split), split) << "a split container without children";
  split->setViewControllers({master, detail});
  EXPECT_EQ(topViewControllerOf(split), detail);
}

TEST(GeometryHelpersTest, ContainersShowTheirChildren) {
  auto first = std::make_shared<ui::ViewController>();
  auto second = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({first, second});
  tabs->view()->setFrame({0, 0, 400, 300});
  tabs->view()->layoutIfNeeded();
  EXPECT_EQ(first->view()->superview(), tabs->view());
  EXPECT_EQ(first->parent(), tabs);
  tabs->setSelectedIndex(1);
  tabs->setSelectedIndex(5);
  EXPECT_EQ(tabs->selectedIndex(), 1u) << "an index past the end is ignored";
  EXPECT_EQ(first->view()->superview(), nullptr);
  ASSERT_EQ(second->view()->superview(), tabs->view());
  EXPECT_EQ(second->view()->frame(), (gfx::Rect{0, 0, 400, 300}));

  auto master = std::make_shared<ui::ViewController>();
  auto middle = std::make_shared<ui::ViewController>();
  auto detail = std::make_shared<ui::ViewController>();
  auto split = std::make_shared<ui::SplitViewController>();
  split->view()->setFrame({0, 0, 1000, 700});
  split->setViewControllers({master, middle, detail});
  EXPECT_EQ(master->view()->frame(), (gfx::Rect{0, 0, 320, 700}));
  EXPECT_EQ(detail->view()->frame(), (gfx::Rect{320, 0, 680, 700}));
  EXPECT_FALSE(middle->isViewLoaded()) << "only the first and last are shown";
}

}  // namespace
}  // namespace farview::kit
