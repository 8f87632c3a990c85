// A named lock that the thread holding it may take again.
#pragma once

#include <mutex>
#include <string>

namespace base {

// Each lock() or successful tryLock() needs its own unlock(). Lockable, like base::Lock.
class RecursiveLock {
 public:
  explicit RecursiveLock(std::string name = {}) : name_(std::move(name)) {}
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock();
  bool tryLock() { return mutex_.try_lock(); }
  bool try_lock() { return tryLock(); }
  void unlock();

  const std::string& name() const { return name_; }

 private:
  std::recursive_mutex mutex_;
  const std::string name_;
};

}  // namespace base
