// A named mutual-exclusion lock.
#pragma once

#include <mutex>
#include <string>

namespace base {

// Lockable, so std::lock_guard and std::unique_lock work. Under test::TaskEnvironment a contended
// lock lets the holder run on instead of stalling the environment. Not recursive: locking it
// twice on one thread deadlocks.
class Lock {
 public:
  explicit Lock(std::string name = {}) : name_(std::move(name)) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock();
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return tryLock(); }
  void unlock();

  const std::string& name() const { return name_; }

 private:
  std::mutex mutex_;
  const std::string name_;
};

}  // namespace base
