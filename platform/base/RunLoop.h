// The event loop of a thread: tasks, timers, host event sources and activity observers.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/ObserverToken.h"

namespace base {

class Timer;

// Each pass of a loop reports "before timers" and "before sources", fires the due timers, runs the
// tasks posted so far, then sleeps until the next timer, a posted task, a wake-up, a readable
// descriptor of a source, or a source's time limit, and serves the sources. So all work runs
// after "before sources" or "after waiting". Methods marked "owner thread" must be called on the thread the loop belongs to.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // Loop activities, reported to observers in this order; bit values match the usual run-loop
  // observer masks so that recorded activities read the same.
  enum Activity : uint32_t {
    kEntry = 1u << 0,
    kBeforeTimers = 1u << 1,
    kBeforeSources = 1u << 2,
    kBeforeWaiting = 1u << 5,
    kAfterWaiting = 1u << 6,
    kExit = 1u << 7,
    kAllActivities = 0x0FFFFFFFu,
  };

  // An event source of a host (a toolkit's main context, an input event queue), served on the
  // loop's thread with no extra threads and no busy polling.
  class Source {
   public:
    virtual ~Source() = default;
    // Before each wait: appends descriptors to poll and returns the longest the loop may sleep,
    // in seconds (infinity for no limit, 0 when work is ready now). A source that cannot offer a
    // descriptor returns its polling period here.
    virtual double prepare(std::vector<pollfd>& fds) { return kNoLimit; }
    // After the wait, with the poll results of exactly the descriptors prepare() appended, in
    // their order. Returns true if it handled anything.
    virtual bool dispatch(std::span<const pollfd> fds) = 0;
  };

  static constexpr double kNoLimit = 1e300;

  // The main thread's loop. While a test::TaskEnvironment lives, that is the environment's loop
  // and the environment's thread counts as the main thread.
  static RunLoop& main();
  // The calling thread's loop (main() on the main thread), created on first use.
  static RunLoop& current();
  static bool isMainThread();

  // A loop owned by the calling thread, for test::TaskEnvironment.
  static std::shared_ptr<RunLoop> create();
  // Replaces the main loop (nullptr: a default one is made on next use); returns the old one.
  // For test::TaskEnvironment; call while no other thread uses the main loop.
  static std::shared_ptr<RunLoop> exchangeMain(std::shared_ptr<RunLoop> loop);

  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Any thread. Tasks run in the order posted.
  void post(std::function<void()> task);
  // Any thread. The loop keeps the timer until it is invalidated. A timer belongs to one loop.
  void addTimer(std::shared_ptr<Timer> timer);
  // Any thread. `callback` runs on the loop's thread for each activity in `activities`, in the
  // order observers were added. The observer lives as long as the token.
  ObserverToken addObserver(uint32_t activities, std::function<void(Activity)> callback);
  // Any thread. The loop serves the source from its next pass on.
  void addSource(std::shared_ptr<Source> source);
  void removeSource(const std::shared_ptr<Source>& source);
  // Any thread. Makes the innermost running run()/runUntil() return after its current pass; has no
  // effect while the loop is not running.
  void stop();
  // Any thread. Ends the current wait early (after a host source got work by other means).
  void wakeUp();

  // Owner thread. Runs until stop().
  void run();
  // Owner thread. Runs until Clock::now() reaches `date` or stop(); always makes at least one pass.
  void runUntil(double date);
  // Owner thread. One pass that sleeps at most `timeout` seconds when nothing is ready. Returns
  // true if it fired a timer, ran a task or a source handled something.
  bool runOnce(double timeout = 0);

  bool isRunning() const { return depth_.load(std::memory_order_acquire) > 0; }
  bool isOwnerThread() const;

 private:
  struct Observer;

  explicit RunLoop(pid_t owner);
  bool pass(double date);
  bool fireTimers();
  bool runTasks();
  void notify(Activity activity);
  double nextTimerWake();  // with the loop's mutex held
  void waitForWork(std::vector<pollfd>& fds, double limit);
  void dropInvalidTimers();  // with the loop's mutex held

  const pid_t owner_;
  int wakeFd_ = -1;
  std::atomic<int> depth_{0};

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::shared_ptr<Timer>> timers_;
  uint64_t timerOrder_ = 0;
  using ObserverList = std::vector<std::shared_ptr<Observer>>;
  std::shared_ptr<const ObserverList> observers_ = std::make_shared<const ObserverList>();
  std::vector<std::shared_ptr<Source>> sources_;
  bool wakeRequested_ = false;
  bool sleeping_ = false;
  bool stopRequested_ = false;
};

}  // namespace base
