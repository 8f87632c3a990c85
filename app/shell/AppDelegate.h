// The application delegate: start-up, the orientations the window may take, and the notifications
// that change them or take the user back to the home page.
//
// Start-up prepares the shared services (key-value store, keyboard manager, observers), then
// either hands the window to one self-test mode or starts the crash reporter and shows the home
// page under the router. Main thread only; the session notifications may come from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/Notification.h"
#include "base/ObserverToken.h"
#include "base/Value.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/event/Responder.h"

namespace base {
class Bundle;
}

namespace ui {
class ViewController;
}

namespace farview {

class AppDelegate : public ui::Responder, public ui::ApplicationDelegate {
 public:
  // How long the program waits on its way out for the stream's session to close.
  static constexpr double kCloseWaitOnExit = 0.5;

  AppDelegate();
  // Stops observing.
  ~AppDelegate() override;

  // The start-up sequence; always true.
  bool didFinishLaunching(ui::Application& application, const base::Value& options) override;
  // Landscape-right while rotation is allowed, else portrait; never landscape-left.
  unsigned supportedInterfaceOrientationsForWindow(
      ui::Application& application, const std::shared_ptr<ui::Window>& window) override;

  std::shared_ptr<ui::Window> window() const override { return window_; }
  void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
  bool allowRotation() const { return allowRotation_.load(std::memory_order_relaxed); }
  void setAllowRotation(bool allow) { allowRotation_.store(allow, std::memory_order_relaxed); }

  // Where Info.plist is read from: the main bundle unless set.
  void setBundle(std::shared_ptr<base::Bundle> bundle) { bundle_ = std::move(bundle); }

  // The steps of start-up, in the order it runs them.
  virtual void configureKeyboardManager();
  virtual void installRotationObserver();
  virtual void installSessionObservers();
  // Starts the crash reporter from Info.plist; without an app id it is not started.
  virtual void configureZozodIfNeeded();

  void handleRotationNotification(const base::Notification& notification);
  // Ignored while a self-test mode is on; otherwise the router returns to the home page on the
  // main queue.
  void handleSessionExitNotification(const base::Notification& notification);

  // Self-test launch modes (selftest/AppDelegateSelfTestModes.cpp).
  bool shouldLaunchComputerKeyboardSelfTest() const;
  bool shouldLaunchStreamVisualSelfTest() const;
  bool shouldLaunchKeyboardEditorSelfTest() const;
  bool shouldLaunchKeyboardPlanSettingsSelfTest() const;
  // Allows rotation and makes a black window with the main screen's bounds; does not show it.
  virtual void bootstrapSelfTestWindow();
  // Each stores the mode's service id, makes the mode's host screen the window's root, shows the
  // window and turns the interface to landscape.
  virtual void showComputerKeyboardSelfTest();
  virtual void showStreamVisualSelfTest();
  virtual void showKeyboardEditorSelfTest();
  virtual void showKeyboardPlanSettingsSelfTest();
  // Opens the key-layout editor full screen over `host` on a copy of the current plan (the
  // preview plan instead of none or the default plan); its saves go to the plan library and are
  // selected. Nothing happens without a host or while it presents something.
  void presentKeyboardEditorSelfTestFromViewController(
      const std::shared_ptr<ui::ViewController>& host);
  // Turns the device to landscape and asks the windows to follow; from another thread it runs
  // later on the main queue.
  void forceLandscapeOrientationIfNeeded();

 private:
  std::shared_ptr<base::Bundle> bundle() const;
  bool anySelfTestEnabled() const;
  // Launches the first self-test mode that is on; false when none is.
  bool launchSelfTestIfNeeded();
  void showSelfTestRoot(const std::string& serviceId,
                        const std::function<std::shared_ptr<ui::ViewController>()>& makeRoot);

  std::shared_ptr<ui::Window> window_;
  std::atomic<bool> allowRotation_{false};
  std::shared_ptr<base::Bundle> bundle_;
  base::ObserverToken rotationToken_;
  base::ObserverToken logoutToken_;
  base::ObserverToken needLoginToken_;
  base::ObserverToken willTerminateToken_;
};

}  // namespace farview
