#include "desktop/HostLifecycle.h"

#include "base/Timer.h"

namespace desktop {

HostLifecycle::~HostLifecycle() {
  if (settle_) settle_->invalidate();
}

void HostLifecycle::setWindowFocused(bool focused) {
  windowFocused_ = focused;
  update();
}

void HostLifecycle::setCompanionFocused(bool focused) {
  companionFocused_ = focused;
  update();
}

void HostLifecycle::setMinimized(bool minimized) {
  minimized_ = minimized;
  update();
}

void HostLifecycle::terminate() {
  if (terminated_) return;
  if (settle_) settle_->invalidate();
  settle_ = nullptr;
  // A program that ends goes to the background first, as a phone reports it, so the application
  // leaves what it is doing the way it does when minimised.
  report(HostState::kBackground);
  terminated_ = true;
  if (auto delegate = delegate_.lock()) delegate->hostWillTerminate();
}

void HostLifecycle::update() {
  if (terminated_) return;
  if (settle_) {
    settle_->invalidate();
    settle_ = nullptr;
  }
  if (minimized_) {
    report(HostState::kBackground);
  } else if (windowFocused_ || companionFocused_) {
    report(HostState::kActive);
  } else if (state_ == HostState::kActive) {
    // Focus may be on its way to another window of ours.
    settle_ = base::Timer::scheduledTimer(kFocusSettleDelay, false, [this](base::Timer&) {
      settle_ = nullptr;
      report(HostState::kInactive);
    });
  } else {
    report(HostState::kInactive);
  }
}

void HostLifecycle::report(HostState state) {
  if (state == state_) return;
  state_ = state;
  if (auto delegate = delegate_.lock()) delegate->hostStateDidChange(state);
}

}  // namespace desktop
