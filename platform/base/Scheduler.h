// How background work gets a thread and how a thread blocks. Every blocking wait in base goes
// through here, so that test::TaskEnvironment can replace real threads with cooperative ones that
// run one at a time in virtual time.
#pragma once

#include <functional>
#include <limits>

namespace base {

class Scheduler {
 public:
  static constexpr double kForever = std::numeric_limits<double>::infinity();

  virtual ~Scheduler() = default;

  // Runs `work` soon on a background thread of its own (never on the caller's thread).
  virtual void startThread(std::function<void()> work) = 0;

  // Calls `post` once Clock::now() reaches `when`, on an unspecified thread. `post` must only hand
  // work on (post to a queue) and never block.
  virtual void runAt(double when, std::function<void()> post) = 0;

  // Blocks the calling thread until `ready()` returns true (returns true) or Clock::now() reaches
  // `deadline` (returns false). `ready` runs on the calling thread and is evaluated again after
  // notifyAll(); it may take short locks of its own but must not block. `what` names the wait in
  // deadlock reports.
  virtual bool waitUntil(const std::function<bool()>& ready, double deadline = kForever,
                         const char* what = "wait") = 0;

  // Must follow any change that may make a waiter's `ready()` true. Call it without holding a lock
  // that some `ready()` takes.
  virtual void notifyAll() = 0;

  // True while a cooperative scheduler is installed: then a thread blocked in anything other than
  // waitUntil (a raw mutex, a condition variable) stalls everything.
  virtual bool isCooperative() const { return false; }

  // The installed scheduler (real threads unless a TaskEnvironment lives).
  static Scheduler& current();
  // Installs `scheduler` (nullptr restores real threads) and returns the one it replaces.
  static Scheduler* install(Scheduler* scheduler);
};

}  // namespace base
