#include "base/Lock.h"

#include "base/Scheduler.h"

namespace base {

template <class Mutex>
void NamedLock<Mutex>::lock() {
  Scheduler& scheduler = Scheduler::current();
  if (!scheduler.isCooperative()) {
    mutex_.lock();
    return;
  }
  if (mutex_.try_lock()) return;
  scheduler.waitUntil([this] { return mutex_.try_lock(); }, Scheduler::kForever,
                      name_.empty() ? "a lock" : name_.c_str());
}

template <class Mutex>
void NamedLock<Mutex>::unlock() {
  mutex_.unlock();
  Scheduler& scheduler = Scheduler::current();
  if (scheduler.isCooperative()) scheduler.notifyAll();
}

template class NamedLock<std::mutex>;
template class NamedLock<std::recursive_mutex>;

}  // namespace base
