// A timer that fires on a run loop, once or repeatedly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class RunLoop;

// A run loop keeps its timers alive until they are invalidated, so a callback should hold its
// target weakly. Invalidate a timer on the thread of its run loop: from elsewhere a firing that
// has already begun still completes.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;

  // A timer that first fires `interval` seconds from now, once it is added to a run loop
  // (RunLoop::addTimer). A repeating timer then fires every `interval` seconds; intervals below
  // 0.1 ms (or NaN) are raised to 0.1 ms.
  static std::shared_ptr<Timer> create(double interval, bool repeats, Callback callback);
  // The same, added to the current thread's run loop.
  static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Callback callback);

  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs the callback now. A non-repeating timer is then invalidated; a repeating one keeps its
  // schedule.
  void fire();
  // Stops the timer for good and releases its callback.
  void invalidate();
  bool isValid() const { return valid_.load(std::memory_order_acquire); }

  // Clock time of the next firing.
  double fireDate() const { return fireDate_.load(std::memory_order_acquire); }
  void setFireDate(double date);
  double timeInterval() const { return interval_; }
  bool repeats() const { return repeats_; }

  // How late the timer may fire so that the run loop can serve it together with a later timer and
  // wake less often. It never fires early, and a repeating timer's schedule does not drift.
  double tolerance() const { return tolerance_.load(std::memory_order_acquire); }
  void setTolerance(double seconds);

 private:
  friend class RunLoop;

  Timer(double interval, bool repeats, Callback callback);
  // Called by the run loop when the timer is due at `now`.
  void fireFromRunLoop(double now);
  std::shared_ptr<Callback> callback() const;
  void wakeRunLoop();

  const double interval_;
  const bool repeats_;
  std::atomic<double> fireDate_;
  std::atomic<double> tolerance_{0};
  std::atomic<bool> valid_{true};
  mutable std::mutex mutex_;
  std::shared_ptr<Callback> callback_;  // shared so that invalidating inside the callback is safe
  std::weak_ptr<RunLoop> runLoop_;
  uint64_t order_ = 0;  // insertion order on the run loop, for timers due at the same time
};

}  // namespace base
