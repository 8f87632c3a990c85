// A guard that runs a function exactly once.
#pragma once

#include <atomic>
#include <functional>

namespace base {

// Like std::call_once, but a thread that waits for another's call blocks through the Scheduler,
// so it works under test::TaskEnvironment too. Usually a function-local static.
class OnceFlag {
 public:
  constexpr OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

  // Runs `work` unless it has already completed; concurrent callers wait for the running call.
  // If `work` throws, the flag stays unset and the exception reaches this caller.
  void call(const std::function<void()>& work);
  bool isDone() const { return state_.load(std::memory_order_acquire) == kDone; }

 private:
  enum : int { kIdle, kRunning, kDone };
  std::atomic<int> state_{kIdle};
};

inline void dispatchOnce(OnceFlag& flag, const std::function<void()>& work) { flag.call(work); }

}  // namespace base
