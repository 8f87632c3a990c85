// The running program as the interface sees it: its delegate, its state (active, inactive, in the
// background) with the notifications each change posts, its windows, opening URLs elsewhere and
// keeping the screen awake. The desktop host drives the state from window focus and minimising
// and installs the URL opener.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Value.h"
#include "ui/event/Responder.h"

namespace ui {

class ApplicationDelegate;
class Window;

enum class ApplicationState { kActive, kInactive, kBackground };

class Application : public Responder {
 public:
  // base::NotificationCenter names, posted with the application as the object.
  static constexpr const char* kWillResignActiveNotification =
      "ApplicationWillResignActiveNotification";
  static constexpr const char* kDidBecomeActiveNotification =
      "ApplicationDidBecomeActiveNotification";
  static constexpr const char* kDidEnterBackgroundNotification =
      "ApplicationDidEnterBackgroundNotification";
  static constexpr const char* kWillEnterForegroundNotification =
      "ApplicationWillEnterForegroundNotification";
  static constexpr const char* kWillTerminateNotification = "ApplicationWillTerminateNotification";
  static constexpr const char* kDidFinishLaunchingNotification =
      "ApplicationDidFinishLaunchingNotification";
  static constexpr const char* kDidReceiveMemoryWarningNotification =
      "ApplicationDidReceiveMemoryWarningNotification";

  // Opens `url` outside the program; returns whether it did.
  using URLOpener = std::function<bool(const std::string& url)>;

  static std::shared_ptr<Application> shared();
  // Replaces the shared application (null: a fresh one on next use) and returns the old one. For
  // tests, which start each case from a fresh application.
  static std::shared_ptr<Application> exchangeShared(std::shared_ptr<Application> application);

  Application();
  ~Application() override;

  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // Asks the delegate's didFinishLaunching, once, then posts did-finish-launching; the host then
  // makes the application active.
  bool finishLaunching(const base::Value& options = {});

  // Starts inactive. A change goes through the states in between, posting on the way: active to
  // inactive posts will-resign-active, inactive to background did-enter-background, background to
  // inactive will-enter-foreground, inactive to active did-become-active. A will-notification is
  // posted before the state changes, a did-notification after.
  ApplicationState applicationState() const { return state_; }
  void setApplicationState(ApplicationState state);
  // Posts will-terminate, once: the window was closed or the process was asked to end.
  void terminate();
  // Posts the memory warning. Linux gives no timely warning, so nothing in the host calls this.
  void receiveMemoryWarning();

  // Hands `url` to the opener and calls `completion` with its answer on the next turn of the main
  // loop. Without an opener (headless runs) nothing is opened and the answer is false.
  void openURL(const std::string& url, const base::Value& options = {},
               std::function<void(bool success)> completion = nullptr);
  void setURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }

  // While on, the host keeps the screen from blanking and the system from sleeping.
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // The windows that have been shown or given a root controller, while they live.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

  // The delegate's answer, or its default without a delegate.
  unsigned supportedInterfaceOrientationsForWindow(const std::shared_ptr<Window>& window);

  // The end of the responder chain: the delegate, when it is a responder.
  std::shared_ptr<Responder> nextResponder() const override;

 private:
  friend class Window;
  void registerWindow(const std::shared_ptr<Window>& window);
  void setKeyWindow(const std::shared_ptr<Window>& window);
  void post(const char* name);

  std::shared_ptr<ApplicationDelegate> delegate_;
  bool launched_ = false;
  bool terminated_ = false;
  ApplicationState state_ = ApplicationState::kInactive;
  URLOpener urlOpener_;
  bool idleTimerDisabled_ = false;
  mutable std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
};

}  // namespace ui
