#include "base/Lock.h"

#include "base/Scheduler.h"

namespace base {

void Lock::lock() {
  Scheduler& scheduler = Scheduler::current();
  if (!scheduler.isCooperative()) {
    mutex_.lock();
    return;
  }
  if (mutex_.try_lock()) return;
  scheduler.waitUntil([this] { return mutex_.try_lock(); }, Scheduler::kForever,
                      name_.empty() ? "a lock" : name_.c_str());
}

void Lock::unlock() {
  mutex_.unlock();
  Scheduler& scheduler = Scheduler::current();
  if (scheduler.isCooperative()) scheduler.notifyAll();
}

}  // namespace base
