// Named mutual-exclusion locks.
#pragma once

#include <mutex>
#include <string>

namespace base {

// Lockable, so std::lock_guard and std::unique_lock work. Under test::TaskEnvironment a contended
// lock lets the holder run on instead of stalling the environment. `Mutex` decides whether the
// holder may take it again (see Lock and RecursiveLock).
template <class Mutex>
class NamedLock {
 public:
  explicit NamedLock(std::string name = {}) : name_(std::move(name)) {}
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  void lock();
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return tryLock(); }
  void unlock();

  const std::string& name() const { return name_; }

 private:
  Mutex mutex_;
  const std::string name_;
};

// Not recursive: locking it twice on one thread deadlocks.
using Lock = NamedLock<std::mutex>;

extern template class NamedLock<std::mutex>;
extern template class NamedLock<std::recursive_mutex>;

}  // namespace base
