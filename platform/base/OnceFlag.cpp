#include "base/OnceFlag.h"

#include "base/Scheduler.h"

namespace base {

void OnceFlag::call(const std::function<void()>& work) {
  for (;;) {
    int state = state_.load(std::memory_order_acquire);
    if (state == kDone) return;
    if (state == kIdle &&
        state_.compare_exchange_strong(state, kRunning, std::memory_order_acq_rel)) {
      try {
        work();
      } catch (...) {
        state_.store(kIdle, std::memory_order_release);
        Scheduler::current().notifyAll();
        throw;
      }
      state_.store(kDone, std::memory_order_release);
      Scheduler::current().notifyAll();
      return;
    }
    Scheduler::current().waitUntil(
        [this] { return state_.load(std::memory_order_acquire) != kRunning; }, Scheduler::kForever,
        "a once-only function running on another thread");
  }
}

}  // namespace base
