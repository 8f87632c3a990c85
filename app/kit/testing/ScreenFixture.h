// A phone-sized window that the application delegate names as the app's window, under virtual
// time, for tests of the kit's screens and toasts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "kit/AppNavigationController.h"
#include "kit/AppViewController.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview::testing {

// A screen with a chosen bar style that notes its hooks.
class StyledScreen : public AppViewController {
 public:
  explicit StyledScreen(int style = 1) : style_(style) {}
  int navigationBarStyle() const override { return style_; }
  int panPops = 0;
  ui::StatusBarStyle statusBarStyle = ui::StatusBarStyle::kDefault;
  ui::StatusBarStyle preferredStatusBarStyle() const override { return statusBarStyle; }

 protected:
  void navigationPanPop() override { ++panPops; }

 private:
  int style_;
};

class AppWindowDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> appWindow;
  std::shared_ptr<ui::Window> window() const override { return appWindow; }
};

struct ScreenFixture {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  std::shared_ptr<AppWindowDelegate> delegate = std::make_shared<AppWindowDelegate>();
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::testing::EventDriver> driver;

  // The app's window, 390 x 844 points, with a notch's unsafe top and bottom edges.
  explicit ScreenFixture(gfx::EdgeInsets safeArea = {47, 0, 34, 0}) {
    ui::Screen::mainScreen()->setBounds({0, 0, 390, 844});
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 390, 844});
    window->setSafeAreaInsets(safeArea);
    delegate->appWindow = window;
    app.application().setDelegate(delegate);
    driver = std::make_unique<ui::testing::EventDriver>(window);
    driver->setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }

  // `stack` in an AppNavigationController shown as the window's root.
  std::shared_ptr<AppNavigationController> show(
      const std::vector<std::shared_ptr<ui::ViewController>>& stack) {
    auto nav = std::make_shared<AppNavigationController>();
    nav->setViewControllers(stack);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    settle();
    return nav;
  }
  // Runs transitions and fades to their end.
  void settle() { env.fastForwardBy(1); }
};

}  // namespace farview::testing
