#include "base/Scheduler.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Clock.h"
#include "base/ThreadHooks.h"

namespace base {

namespace {

// Converts a Clock deadline into a bounded real wait from now.
std::chrono::nanoseconds untilDeadline(double deadline) {
  const double left = std::clamp(deadline - Clock::now(), 0.0, 3600.0);
  return std::chrono::nanoseconds(static_cast<int64_t>(left * 1e9));
}

// Background work runs on a pool that grows when every worker is busy, so a task that sleeps or
// blocks never holds up another one. Idle workers leave after a while.
class ThreadPool {
 public:
  void post(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(work));
    if (jobs_.size() <= idle_ || threads_ >= kMaxThreads) {
      cv_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    std::thread([this] { workerLoop(); }).detach();
  }

 private:
  static constexpr size_t kMaxThreads = 64;

  void workerLoop() {
    pthread_setname_np(pthread_self(), "farview-worker");
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got =
          cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        lock.unlock();
        ThreadHooks::exit();
        return;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      ThreadHooks::enter();
      job();
      job = nullptr;  // release captures before taking the lock again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

// One thread that hands delayed work on when it is due.
class DelayThread {
 public:
  void add(double when, std::function<void()> post) {
    std::lock_guard lock(mutex_);
    due_.emplace(when, std::move(post));
    if (!started_) {
      started_ = true;
      std::thread([this] { loop(); }).detach();
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), "farview-delay");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (first->first > Clock::now()) {
        cv_.wait_for(lock, untilDeadline(first->first));
        continue;
      }
      std::function<void()> post = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      ThreadHooks::enter();
      post();
      post = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<double, std::function<void()>> due_;  // equal times keep insertion order
  bool started_ = false;
};

class RealScheduler final : public Scheduler {
 public:
  void startThread(std::function<void()> work) override { pool_.post(std::move(work)); }

  void runAt(double when, std::function<void()> post) override {
    delays_.add(when, std::move(post));
  }

  // One condition variable for every waiter: waits here are rare (sync, joins, contended
  // once-guards), so a broadcast is cheaper than per-object bookkeeping.
  bool waitUntil(const std::function<bool()>& ready, double deadline, const char*) override {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (ready()) return true;
      if (Clock::now() >= deadline) return false;
      if (deadline == kForever) {
        cv_.wait(lock);
      } else {
        cv_.wait_for(lock, untilDeadline(deadline));
      }
    }
  }

  void notifyAll() override {
    // Taking the mutex orders the notification after a waiter's check of `ready`.
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
  }

 private:
  ThreadPool pool_;
  DelayThread delays_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// Leaked on purpose: detached workers may still use it while the process exits.
RealScheduler& realScheduler() {
  static RealScheduler* scheduler = new RealScheduler;
  return *scheduler;
}

std::atomic<Scheduler*> g_installed{nullptr};

}  // namespace

Scheduler& Scheduler::current() {
  Scheduler* s = g_installed.load(std::memory_order_acquire);
  return s ? *s : realScheduler();
}

Scheduler* Scheduler::install(Scheduler* scheduler) {
  return g_installed.exchange(scheduler, std::memory_order_acq_rel);
}

}  // namespace base
