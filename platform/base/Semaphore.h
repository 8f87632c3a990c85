// A counting semaphore whose waits go through the scheduler, so they take a timeout and work in
// virtual time under test::TaskEnvironment. On real threads a signal wakes only its own waiters.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/Scheduler.h"

namespace base {

class Semaphore {
 public:
  explicit Semaphore(long value = 0) : value_(value) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one unit, waiting at most `timeout` seconds of Clock time for one to appear. False on
  // timeout (nothing taken).
  bool wait(double timeout = Scheduler::kForever);
  // Takes one unit only when one is there now.
  bool tryWait();
  // Returns one unit and wakes a waiter.
  void signal();
  long value() const;

 private:
  mutable std::mutex mutex_;
  // Real threads wait here, so a signal wakes only this semaphore's waiters.
  std::condition_variable available_;
  long value_;
};

}  // namespace base
