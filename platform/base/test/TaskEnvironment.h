// Deterministic time and threads for unit tests.
#pragma once

#include <memory>
#include <vector>

namespace base {
class RunLoop;
}  // namespace base

namespace base::test {

// While it lives:
// - RunLoop::main() is a fresh loop owned by the thread that made the environment, which counts
//   as the main thread;
// - time is virtual: Clock::now() starts at kStartTime and Clock::wallTime() at kStartWallTime,
//   and they move only when the environment moves them;
// - background work (global and serial dispatch queues, operation queues, delayed work) runs on
//   real threads, but only one thread runs at a time and only at points the environment picks, in
//   a fixed order: work runs in the order it became runnable, sleepers wake in time order.
//
// A background task that sleeps (Clock::sleepFor) is suspended until virtual time reaches its wake
// time, while the main loop and other work go on. A thread that blocks in base (a sync, a
// contended base::Lock, waiting for operations, a once-guard) lets the others run until it can go
// on. When the main thread sleeps or blocks, background work runs and time moves, but the main loop
// does not. Nothing waits for real time; a test of a 60 s timer runs in microseconds.
//
// Threads the environment did not start (a std::thread in a test) see virtual time too; their
// sleeps end when the environment moves time past them, and when they change something a waiter
// awaits outside base's own primitives they must call Scheduler::notifyAll().
//
// Work must block only through base (not on a raw std::mutex or condition variable held across a
// sleep), or the environment stalls. A wait that nothing can ever satisfy aborts the test with a
// report of who waits for what. Background work still sleeping or blocked when the environment
// ends is abandoned (never resumed); work not yet started is dropped.
//
// One environment at a time, made and used on one thread, before the code under test starts.
class TaskEnvironment {
 public:
  static constexpr double kStartTime = 1000.0;
  static constexpr double kStartWallTime = 1704067200.0;  // 2024-01-01 00:00:00 UTC

  TaskEnvironment();
  ~TaskEnvironment();
  TaskEnvironment(const TaskEnvironment&) = delete;
  TaskEnvironment& operator=(const TaskEnvironment&) = delete;

  // Runs everything that can run without moving time: main-loop tasks and due timers, background
  // work, delayed work that is due.
  void runUntilIdle();
  // Moves time forward by `seconds`, running everything that falls due on the way, in time order,
  // each at its own time; then runs until idle.
  void fastForwardBy(double seconds);
  // Virtual seconds since the environment began.
  double elapsed() const;
  // Every Clock::sleepFor made on the main thread (the environment's own), in seconds, in order:
  // tests of code that must never block the main loop check it stays empty.
  std::vector<double> mainThreadSleeps() const;

 private:
  class Core;
  std::shared_ptr<Core> core_;
  std::shared_ptr<RunLoop> loop_;
  std::shared_ptr<RunLoop> previousMain_;
};

}  // namespace base::test
