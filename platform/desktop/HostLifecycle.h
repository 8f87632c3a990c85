// Works out the application's state from the windows: active while one of the program's windows
// has the keyboard focus (the SDL window, or a web page's or browser's window of its own),
// inactive otherwise, in the background while the SDL window is minimised. Focus moving between the
// program's own windows arrives as a loss on one connection and a gain on another; a loss counts
// only when no gain follows within kFocusSettleDelay, so the application does not flicker between
// active and inactive.
//
// Main thread only.
#pragma once

#include <memory>

#include "desktop/HostDelegate.h"

namespace base {
class Timer;
}

namespace desktop {

class HostLifecycle {
 public:
  static constexpr double kFocusSettleDelay = 0.1;

  HostLifecycle() = default;
  ~HostLifecycle();
  HostLifecycle(const HostLifecycle&) = delete;
  HostLifecycle& operator=(const HostLifecycle&) = delete;

  // Held weakly.
  void setDelegate(const std::shared_ptr<HostDelegate>& delegate) { delegate_ = delegate; }

  void setWindowFocused(bool focused);
  void setCompanionFocused(bool focused);  // a GTK window of the program
  void setMinimized(bool minimized);
  // Tells the delegate the program goes to the background (unless there already), then that it
  // will end; once.
  void terminate();

  HostState state() const { return state_; }
  bool isTerminating() const { return terminated_; }

 private:
  void update();
  void report(HostState state);

  std::weak_ptr<HostDelegate> delegate_;
  bool windowFocused_ = false;
  bool companionFocused_ = false;
  bool minimized_ = false;
  bool terminated_ = false;
  HostState state_ = HostState::kInactive;
  std::shared_ptr<base::Timer> settle_;
};

}  // namespace desktop
