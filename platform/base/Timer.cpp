#include "base/Timer.h"

#include <cmath>

#include "base/Clock.h"
#include "base/RunLoop.h"

namespace base {

namespace {
constexpr double kMinimumInterval = 1e-4;
constexpr double kDueDateSlack = 1e-9;
}  // namespace

Timer::Timer(double interval, bool repeats, Callback callback)
    : interval_(interval > kMinimumInterval ? interval : kMinimumInterval),
      repeats_(repeats),
      fireDate_(Clock::now() + interval_),
      callback_(std::make_shared<Callback>(std::move(callback))) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Callback callback) {
  return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(callback)));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Callback callback) {
  auto timer = create(interval, repeats, std::move(callback));
  RunLoop::current().addTimer(timer);
  return timer;
}

std::shared_ptr<Timer::Callback> Timer::callback() const {
  std::lock_guard lock(mutex_);
  return callback_;
}

void Timer::fire() {
  if (!isValid()) return;
  if (auto cb = callback(); cb && *cb) (*cb)(*this);
  if (!repeats_) invalidate();
}

void Timer::fireFromRunLoop(double now) {
  auto cb = callback();
  if (!cb || !isValid()) return;
  if (repeats_) {
    // Stay on the original grid; firings missed while the loop was busy are skipped, not queued.
    const double date = fireDate();
    double next = date + interval_;
    if (next <= now + kDueDateSlack) {
      next = date + (std::floor((now - date) / interval_) + 1) * interval_;
      if (next <= now + kDueDateSlack) next += interval_;
    }
    fireDate_.store(next, std::memory_order_release);
  }
  if (*cb) (*cb)(*this);
  if (!repeats_) invalidate();
}

void Timer::invalidate() {
  if (!valid_.exchange(false, std::memory_order_acq_rel)) return;
  std::shared_ptr<Callback> released;
  {
    std::lock_guard lock(mutex_);
    released = std::move(callback_);
  }
  released.reset();  // outside the lock: the captures' destructors may touch this timer
  wakeRunLoop();
}

void Timer::setFireDate(double date) {
  if (std::isnan(date)) return;
  fireDate_.store(date, std::memory_order_release);
  wakeRunLoop();
}

void Timer::setTolerance(double seconds) {
  tolerance_.store(seconds > 0 ? seconds : 0, std::memory_order_release);
  wakeRunLoop();
}

void Timer::wakeRunLoop() {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = runLoop_.lock();
  }
  if (loop) loop->wakeUp();
}

}  // namespace base
