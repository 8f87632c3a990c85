// The screen most of the app's screens derive from: a light grey page, a coloured band behind the
// navigation bar chosen by navigationBarStyle(), a back item, control over the back swipe, and a
// toast when the network goes away.
//
// Navigation-bar styles (navigationBarStyle()):
//   0  leaves the bar alone: no band, no back item, no title styling;
//   1  yellow band, dark title, back arrow from the second screen of a stack on;
//   2  as 1, but a close cross on every screen, the root included (closes the whole stack);
//   3  as 1, with a shadow under the band;
//   4  no band, white title, white back arrow;
//   5  the bar hidden, white back arrow.
// Only inside an AppNavigationController.
#pragma once

#include <memory>
#include <string>

#include "base/ObserverToken.h"
#include "kit/BaseViewController.h"
#include "kit/NavigationBarBackgroundView.h"
#include "ui/event/GestureRecognizerDelegate.h"

namespace farview {

class AppNavigationController;

// Posted by a network monitor (nothing in the app posts them yet).
inline constexpr const char* AppNetworkFailureNotification = "kNetworkFailNotification";
inline constexpr const char* AppNetworkRecoveredNotification = "KNetworkNormalNotification";

class AppViewController : public BaseViewController, public ui::GestureRecognizerDelegate {
 public:
  AppViewController();
  ~AppViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  virtual int navigationBarStyle() const { return 1; }
  ui::StatusBarStyle preferredStatusBarStyle() const override {
    return ui::StatusBarStyle::kDefault;
  }

  // Copied to the navigation controller each time this screen appears.
  bool disableBackPanGesture() const { return disableBackPanGesture_; }
  void setDisableBackPanGesture(bool disable) { disableBackPanGesture_ = disable; }

  // The band behind the navigation bar, made on first use.
  const std::shared_ptr<NavigationBarBackgroundView>& navBarBackgroundView();
  const std::shared_ptr<NavigationBarBackgroundView>& navigationBar() {
    return navBarBackgroundView();
  }

  // The back item's action: closes the whole presented stack from its root, pops when this screen
  // is on top, and does nothing otherwise.
  virtual void navigationBackAction();

  // While this screen is loaded it decides the back swipe: refused while disableBackPanGesture()
  // is set; otherwise navigationPanPop() hears of it before it starts.
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

  // The band's height: the sheet bar's 56 points when this screen or its stack is shown as a page
  // or form sheet, else the status bar plus the 44-point bar.
  virtual double getNavBackgroundViewHeight();

 protected:
  // Hooks for subclasses; they do nothing here.
  virtual void configNetworkStateView() {}
  virtual void navigationPanPop() {}

  virtual void addNetworkMonitor();
  virtual void buildNavBarStyle();

 private:
  // The navigation controller when it is one of ours.
  std::shared_ptr<AppNavigationController> appNavigationController() const;
  void bringBandToFront();

  bool disableBackPanGesture_ = false;
  std::shared_ptr<NavigationBarBackgroundView> navBarBackgroundView_;
  base::ObserverToken networkFailureToken_;
  base::ObserverToken networkRecoveredToken_;
};

}  // namespace farview
