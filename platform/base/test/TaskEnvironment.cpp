#include "base/test/TaskEnvironment.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Scheduler.h"

namespace base::test {

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// How long the main thread waits for another process thread to unblock it before the wait counts
// as a deadlock, and how long a background task may run without yielding before a warning.
constexpr auto kStallLimit = std::chrono::seconds(10);
constexpr auto kSlowTaskWarning = std::chrono::seconds(30);

}  // namespace

// Virtual time plus cooperative threads. Exactly one of the driver (the environment's thread) and
// the fibers (background threads) runs at any moment; `current_` says which, and every hand-over
// goes through `mutex_`.
class TaskEnvironment::Core final : public Clock::Source,
                                    public Scheduler,
                                    public std::enable_shared_from_this<Core> {
 public:
  Core() : driver_(gettid()) {}

  // Clock::Source
  double now() override { return timeOf(nowNs_.load(std::memory_order_acquire)); }
  double wallTime() override {
    return kStartWallTime + static_cast<double>(nowNs_.load(std::memory_order_acquire)) * 1e-9;
  }
  void sleepFor(double seconds) override;
  // A thread outside the environment may still sleep here when it ends (its sleep then ends
  // within a few milliseconds); the core lives until it leaves.
  std::shared_ptr<void> holdWhileSleeping() override { return shared_from_this(); }

  // Scheduler
  void startThread(std::function<void()> work) override;
  void runAt(double when, std::function<void()> post) override;
  bool waitUntil(const std::function<bool()>& ready, double deadline, const char* what) override;
  void notifyAll() override;
  bool isCooperative() const override { return true; }

  static double timeOf(int64_t ns) { return kStartTime + static_cast<double>(ns) * 1e-9; }
  static int64_t nsOf(double time) {
    if (std::isnan(time)) return 0;
    const double ns = std::round((time - kStartTime) * 1e9);
    if (ns >= 9e18) return kNever;
    return ns <= 0 ? 0 : static_cast<int64_t>(ns);
  }
  int64_t nowNs() const { return nowNs_.load(std::memory_order_acquire); }
  uint64_t workCount() {
    std::lock_guard lock(mutex_);
    return workCount_;
  }
  void shutdown();
  std::vector<double> mainThreadSleeps() {
    std::lock_guard lock(mutex_);
    return mainThreadSleeps_;
  }

 private:
  struct Fiber {
    // kIdle: its thread waits for the next piece of work (threads are reused, as creating one
    // costs far more than handing over between them).
    enum State { kIdle, kNew, kRunning, kSleeping, kBlocked };
    std::thread thread;
    std::function<void()> work;
    State state = kNew;
    int64_t wakeNs = kNever;  // sleeping: wake time; blocked: deadline
    uint64_t order = 0;       // runnable fibers go in this order
    uint64_t checkedEpoch = 0;
    const char* what = "";
    bool turn = false;
    bool progressed = false;  // it did something since it was resumed
    std::condition_variable cv;
  };

  static thread_local Fiber* tl_fiber;
  static thread_local Core* tl_core;

  Fiber* callingFiber() const { return tl_core == this ? tl_fiber : nullptr; }
  bool isDriver() const { return gettid() == driver_; }

  void fiberMain(Fiber* fiber);
  void yieldLocked(Fiber* fiber, std::unique_lock<std::mutex>& lock);
  void resumeLocked(Fiber* fiber, std::unique_lock<std::mutex>& lock);
  bool eligibleLocked(const Fiber& fiber) const;
  bool stepLocked(std::unique_lock<std::mutex>& lock);
  int64_t nextEventLocked() const;
  void advanceLocked(int64_t ns);
  void waitForOtherThreadsLocked(std::unique_lock<std::mutex>& lock, uint64_t seen,
                                 const char* what);
  // Something happened that may unblock a waiter.
  void bumpLocked() {
    ++epoch_;
    foreignCv_.notify_all();
  }
  uint64_t epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
  }
  std::string describeLocked() const;

  bool driverWait(const std::function<bool()>& ready, int64_t deadlineNs, const char* what);
  bool fiberWait(Fiber* fiber, const std::function<bool()>& ready, int64_t deadlineNs,
                 const char* what);
  bool foreignWait(const std::function<bool()>& ready, int64_t deadlineNs);

  const pid_t driver_;
  std::atomic<int64_t> nowNs_{0};

  mutable std::mutex mutex_;
  std::condition_variable driverCv_;   // the driver waits for its turn back
  std::condition_variable foreignCv_;  // other waiters wait for progress or time
  std::list<std::shared_ptr<Fiber>> fibers_;
  Fiber* current_ = nullptr;  // the fiber that runs; null: the driver does
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> events_;
  uint64_t eventSeq_ = 0;
  uint64_t orderSeq_ = 0;
  uint64_t epoch_ = 1;  // moves whenever something happened that may unblock a waiter
  uint64_t workCount_ = 0;
  std::vector<double> mainThreadSleeps_;
  bool shutdown_ = false;
};

thread_local TaskEnvironment::Core::Fiber* TaskEnvironment::Core::tl_fiber = nullptr;
thread_local TaskEnvironment::Core* TaskEnvironment::Core::tl_core = nullptr;

void TaskEnvironment::Core::startThread(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (shutdown_) {
    lock.unlock();
    return;  // dropped, like any work not started when the environment ends
  }
  Fiber* fiber = nullptr;
  for (auto& candidate : fibers_) {
    if (candidate->state == Fiber::kIdle) {
      fiber = candidate.get();
      break;
    }
  }
  if (!fiber) {
    auto created = std::make_shared<Fiber>();
    fiber = created.get();
    // Created under the lock so that no one can see the fiber before its thread is set.
    created->thread = std::thread([self = shared_from_this(), fiber] { self->fiberMain(fiber); });
    fibers_.push_back(std::move(created));
  }
  fiber->work = std::move(work);
  fiber->state = Fiber::kNew;
  fiber->order = ++orderSeq_;
  bumpLocked();
}

void TaskEnvironment::Core::fiberMain(Fiber* fiber) {
  tl_core = this;
  tl_fiber = fiber;
  std::unique_lock lock(mutex_);
  for (;;) {
    fiber->cv.wait(lock, [&] { return fiber->turn || shutdown_; });
    if (!fiber->turn) return;  // the environment ended; any unstarted work was dropped
    fiber->state = Fiber::kRunning;
    fiber->progressed = false;
    lock.unlock();
    fiber->work();
    fiber->work = nullptr;  // release captures while this fiber still has the turn
    lock.lock();
    fiber->state = Fiber::kIdle;
    fiber->progressed = true;
    fiber->turn = false;
    current_ = nullptr;
    driverCv_.notify_all();
  }
}

void TaskEnvironment::Core::yieldLocked(Fiber* fiber, std::unique_lock<std::mutex>& lock) {
  fiber->turn = false;
  current_ = nullptr;
  driverCv_.notify_all();
  fiber->cv.wait(lock, [&] { return fiber->turn || shutdown_; });
  if (!fiber->turn) {
    // Abandoned by a finished environment: stay parked for good rather than run on unsupervised.
    for (;;) fiber->cv.wait(lock);
  }
  fiber->state = Fiber::kRunning;
  fiber->progressed = false;
}

void TaskEnvironment::Core::resumeLocked(Fiber* fiber, std::unique_lock<std::mutex>& lock) {
  current_ = fiber;
  fiber->turn = true;
  fiber->cv.notify_all();
  bool warned = false;
  while (!driverCv_.wait_for(lock, kSlowTaskWarning, [&] { return current_ == nullptr; })) {
    if (!warned) {
      std::fprintf(stderr,
                   "TaskEnvironment: a background task has run for %lld s without yielding; is it "
                   "blocked on a primitive outside base?\n",
                   static_cast<long long>(kSlowTaskWarning.count()));
      warned = true;
    }
  }
  if (fiber->progressed) {
    bumpLocked();
    ++workCount_;
  }
}

bool TaskEnvironment::Core::eligibleLocked(const Fiber& fiber) const {
  switch (fiber.state) {
    case Fiber::kNew:
      return true;
    case Fiber::kSleeping:
      return fiber.wakeNs <= nowNs();
    case Fiber::kBlocked:
      return fiber.checkedEpoch < epoch_ || fiber.wakeNs <= nowNs();
    default:
      return false;
  }
}

bool TaskEnvironment::Core::stepLocked(std::unique_lock<std::mutex>& lock) {
  if (!events_.empty() && events_.begin()->first.first <= nowNs()) {
    std::function<void()> post = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    bumpLocked();
    ++workCount_;
    lock.unlock();
    post();
    post = nullptr;
    lock.lock();
    return true;
  }
  Fiber* next = nullptr;
  for (auto& fiber : fibers_) {
    if (eligibleLocked(*fiber) && (!next || fiber->order < next->order)) next = fiber.get();
  }
  if (!next) return false;
  resumeLocked(next, lock);
  return true;
}

int64_t TaskEnvironment::Core::nextEventLocked() const {
  int64_t next = events_.empty() ? kNever : events_.begin()->first.first;
  for (auto& fiber : fibers_) {
    if (fiber->state == Fiber::kSleeping || fiber->state == Fiber::kBlocked) {
      next = std::min(next, fiber->wakeNs);
    }
  }
  return next;
}

void TaskEnvironment::Core::advanceLocked(int64_t ns) {
  if (ns <= nowNs() || ns == kNever) return;
  nowNs_.store(ns, std::memory_order_release);
  bumpLocked();
}

void TaskEnvironment::Core::runAt(double when, std::function<void()> post) {
  std::lock_guard lock(mutex_);
  if (shutdown_) return;
  events_.emplace(std::make_pair(std::max(nsOf(when), nowNs()), ++eventSeq_), std::move(post));
  bumpLocked();
}

void TaskEnvironment::Core::notifyAll() {
  std::lock_guard lock(mutex_);
  bumpLocked();
}

bool TaskEnvironment::Core::waitUntil(const std::function<bool()>& ready, double deadline,
                                      const char* what) {
  const int64_t deadlineNs = deadline == kForever ? kNever : nsOf(deadline);
  if (Fiber* fiber = callingFiber()) return fiberWait(fiber, ready, deadlineNs, what);
  if (isDriver()) return driverWait(ready, deadlineNs, what);
  return foreignWait(ready, deadlineNs);
}

void TaskEnvironment::Core::sleepFor(double seconds) {
  const double ns = std::round(seconds * 1e9);
  const int64_t span = ns >= 9e18 ? kNever / 2 : static_cast<int64_t>(ns);
  const int64_t wake = nowNs() + span;
  auto never = [] { return false; };
  if (Fiber* fiber = callingFiber()) {
    std::unique_lock lock(mutex_);
    fiber->state = Fiber::kSleeping;
    fiber->wakeNs = wake;
    fiber->what = "sleep";
    fiber->order = ++orderSeq_;
    fiber->progressed = true;
    yieldLocked(fiber, lock);
    return;
  }
  if (isDriver()) {
    {
      std::lock_guard lock(mutex_);
      mainThreadSleeps_.push_back(seconds);
    }
    driverWait(never, wake, "sleep");
    return;
  }
  foreignWait(never, wake);
}

bool TaskEnvironment::Core::fiberWait(Fiber* fiber, const std::function<bool()>& ready,
                                      int64_t deadlineNs, const char* what) {
  bool first = true;
  for (;;) {
    // Read before the check, so that a change made while it runs (by a thread outside the
    // environment) still counts as news.
    const uint64_t seen = epoch();
    if (ready()) return true;
    std::unique_lock lock(mutex_);
    if (nowNs() >= deadlineNs) return false;
    fiber->state = Fiber::kBlocked;
    fiber->wakeNs = deadlineNs;
    fiber->checkedEpoch = seen;
    fiber->what = what;
    if (first) fiber->order = ++orderSeq_;
    // A failed re-check is not progress; anything before the first check is.
    fiber->progressed = first;
    first = false;
    yieldLocked(fiber, lock);
  }
}

bool TaskEnvironment::Core::driverWait(const std::function<bool()>& ready, int64_t deadlineNs,
                                       const char* what) {
  {
    std::lock_guard lock(mutex_);
    bumpLocked();  // the driver has run since it last waited
  }
  for (;;) {
    {
      // What can run now goes first: in real life it would run alongside the main thread.
      std::unique_lock lock(mutex_);
      while (stepLocked(lock)) {
      }
    }
    const uint64_t seen = epoch();
    if (ready()) return true;
    std::unique_lock lock(mutex_);
    if (stepLocked(lock)) continue;
    if (nowNs() >= deadlineNs) return false;
    const int64_t next = nextEventLocked();
    if (next != kNever && next <= deadlineNs) {
      advanceLocked(next);
    } else if (deadlineNs != kNever) {
      advanceLocked(deadlineNs);
    } else {
      waitForOtherThreadsLocked(lock, seen, what);
    }
  }
}

bool TaskEnvironment::Core::foreignWait(const std::function<bool()>& ready, int64_t deadlineNs) {
  for (;;) {
    const uint64_t seen = epoch();
    if (ready()) return true;
    std::unique_lock lock(mutex_);
    if (nowNs() >= deadlineNs) return false;
    if (shutdown_) {
      // Nothing moves time any more; look again now and then.
      foreignCv_.wait_for(lock, std::chrono::milliseconds(10));
      if (deadlineNs != kNever) return ready();
    } else {
      foreignCv_.wait(lock, [&] { return epoch_ != seen || nowNs() >= deadlineNs || shutdown_; });
    }
  }
}

void TaskEnvironment::Core::waitForOtherThreadsLocked(std::unique_lock<std::mutex>& lock,
                                                      uint64_t seen, const char* what) {
  // Nothing in the environment can run or fall due: only a thread outside it can help.
  if (foreignCv_.wait_for(lock, kStallLimit, [&] { return epoch_ != seen; })) return;
  std::fprintf(stderr,
               "TaskEnvironment: deadlock: the main thread waits for %s, and nothing else can "
               "run.\n%s",
               what, describeLocked().c_str());
  std::fflush(stderr);
  std::abort();
}

std::string TaskEnvironment::Core::describeLocked() const {
  std::string text;
  for (auto& fiber : fibers_) {
    if (fiber->state == Fiber::kBlocked) {
      text += std::string("  a background task waits for ") + fiber->what + "\n";
    } else if (fiber->state == Fiber::kSleeping) {
      text += "  a background task sleeps\n";
    }
  }
  return text;
}

void TaskEnvironment::Core::shutdown() {
  std::vector<std::shared_ptr<Fiber>> stopping;
  std::vector<std::function<void()>> dropped;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> events;
  size_t abandoned = 0;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    events.swap(events_);
    for (auto& fiber : fibers_) {
      if (fiber->state == Fiber::kNew || fiber->state == Fiber::kIdle) {
        if (fiber->work) dropped.push_back(std::move(fiber->work));
        stopping.push_back(fiber);
      } else {
        ++abandoned;
        fiber->thread.detach();
      }
      fiber->cv.notify_all();
    }
    foreignCv_.notify_all();
  }
  for (auto& fiber : stopping) fiber->thread.join();
  // Dropped work is destroyed here, on the environment's thread, one item at a time.
  for (auto& work : dropped) work = nullptr;
  events.clear();
  if (abandoned > 0) {
    std::fprintf(stderr,
                 "TaskEnvironment: %zu background task(s) still sleeping or blocked at the end "
                 "were abandoned\n",
                 abandoned);
  }
}

TaskEnvironment::TaskEnvironment() : core_(std::make_shared<Core>()) {
  if (Scheduler::current().isCooperative()) {
    std::fprintf(stderr, "TaskEnvironment: only one environment may live at a time\n");
    std::abort();
  }
  Clock::setSource(core_.get());
  Scheduler::install(core_.get());
  loop_ = RunLoop::create();
  previousMain_ = RunLoop::exchangeMain(loop_);
}

TaskEnvironment::~TaskEnvironment() {
  core_->shutdown();
  RunLoop::exchangeMain(std::move(previousMain_));
  Scheduler::install(nullptr);
  Clock::setSource(nullptr);
  // The loop's pending tasks and timers go last, with real time and threads back.
  loop_.reset();
}

void TaskEnvironment::runUntilIdle() {
  for (;;) {
    const uint64_t before = core_->workCount();
    const bool did = loop_->runOnce(0);
    if (!did && core_->workCount() == before) return;
  }
}

void TaskEnvironment::fastForwardBy(double seconds) {
  const double ns = std::round(std::max(0.0, seconds) * 1e9);
  const int64_t target = core_->nowNs() + (ns >= 9e18 ? 0 : static_cast<int64_t>(ns));
  const double date = Core::timeOf(target);
  runUntilIdle();
  while (core_->nowNs() < target) loop_->runUntil(date);
  runUntilIdle();
}

double TaskEnvironment::elapsed() const { return static_cast<double>(core_->nowNs()) * 1e-9; }

std::vector<double> TaskEnvironment::mainThreadSleeps() const { return core_->mainThreadSleeps(); }

}  // namespace base::test
