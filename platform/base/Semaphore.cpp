#include "base/Semaphore.h"

#include <chrono>

#include "base/Clock.h"

namespace base {

bool Semaphore::tryWait() {
  std::lock_guard lock(mutex_);
  if (value_ <= 0) return false;
  --value_;
  return true;
}

bool Semaphore::wait(double timeout) {
  if (tryWait()) return true;
  Scheduler& scheduler = Scheduler::current();
  if (scheduler.isCooperative()) {
    const double deadline =
        timeout == Scheduler::kForever ? Scheduler::kForever : Clock::now() + timeout;
    return scheduler.waitUntil([this] { return tryWait(); }, deadline, "a semaphore");
  }
  std::unique_lock lock(mutex_);
  auto ready = [this] { return value_ > 0; };
  if (timeout == Scheduler::kForever) {
    available_.wait(lock, ready);
  } else if (!available_.wait_for(lock, std::chrono::duration<double>(timeout > 0 ? timeout : 0),
                                  ready)) {
    return false;
  }
  --value_;
  return true;
}

void Semaphore::signal() {
  {
    // Notified under the lock: a waiter that sees the count may return and destroy the semaphore
    // at once, so nothing here may touch it after the lock is released.
    std::lock_guard lock(mutex_);
    ++value_;
    available_.notify_one();
  }
  Scheduler& scheduler = Scheduler::current();
  if (scheduler.isCooperative()) scheduler.notifyAll();
}

long Semaphore::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

}  // namespace base
