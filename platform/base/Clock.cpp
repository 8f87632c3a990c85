#include "base/Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

namespace base {

namespace {

std::atomic<Clock::Source*> g_source{nullptr};

double read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double Clock::realNow() { return read(CLOCK_MONOTONIC); }

double Clock::realWallTime() { return read(CLOCK_REALTIME); }

double Clock::now() {
  Source* s = g_source.load(std::memory_order_acquire);
  return s ? s->now() : realNow();
}

double Clock::wallTime() {
  Source* s = g_source.load(std::memory_order_acquire);
  return s ? s->wallTime() : realWallTime();
}

void Clock::sleepFor(double seconds) {
  if (!(seconds > 0)) return;  // also rejects NaN
  if (Source* s = g_source.load(std::memory_order_acquire)) {
    s->sleepFor(seconds);
    return;
  }
  // Clamp so that an absurd duration cannot overflow the conversion.
  const double clamped = std::fmin(seconds, 1e9);
  std::this_thread::sleep_for(std::chrono::duration<double>(clamped));
}

Clock::Source* Clock::setSource(Source* source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

Clock::Source* Clock::source() { return g_source.load(std::memory_order_acquire); }

}  // namespace base
