#include "base/Clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace base {

namespace {

std::atomic<Clock::Source*> g_source{nullptr};
// Threads between loading an installed source and leaving its call. setSource waits for it to
// drop to zero, so that the source it hands back (or a test environment ending) can be destroyed
// at once while threads it never knew of (leftover real workers) still read the clock.
std::atomic<int> g_inSource{0};

double read(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts the calling thread in while it uses the installed source. The count goes up before the
// source is loaded (both sequentially consistent, like setSource's exchange and its read of the
// count): a thread that loaded the old source is then always seen by setSource.
class SourceUse {
 public:
  SourceUse() {
    g_inSource.fetch_add(1, std::memory_order_seq_cst);
    source_ = g_source.load(std::memory_order_seq_cst);
  }
  ~SourceUse() { leave(); }
  SourceUse(const SourceUse&) = delete;
  SourceUse& operator=(const SourceUse&) = delete;
  Clock::Source* source() const { return source_; }
  void leave() {
    if (counted_) g_inSource.fetch_sub(1, std::memory_order_release);
    counted_ = false;
  }

 private:
  Clock::Source* source_ = nullptr;
  bool counted_ = true;
};

}  // namespace

double Clock::realNow() { return read(CLOCK_MONOTONIC); }

double Clock::realWallTime() { return read(CLOCK_REALTIME); }

double Clock::now() {
  // Without a source (the program itself) the clock costs one load.
  if (!g_source.load(std::memory_order_acquire)) return realNow();
  SourceUse use;
  return use.source() ? use.source()->now() : realNow();
}

double Clock::wallTime() {
  if (!g_source.load(std::memory_order_acquire)) return realWallTime();
  SourceUse use;
  return use.source() ? use.source()->wallTime() : realWallTime();
}

void Clock::sleepFor(double seconds) {
  if (!(seconds > 0)) return;  // also rejects NaN
  if (g_source.load(std::memory_order_acquire)) {
    SourceUse use;
    if (Source* s = use.source()) {
      // A sleep may outlast the installation (an abandoned task never wakes): a source that can
      // keep itself alive lets the hand-over go on without waiting for its sleepers.
      std::shared_ptr<void> hold = s->holdWhileSleeping();
      if (hold) use.leave();
      s->sleepFor(seconds);
      return;
    }
  }
  // Clamp so that an absurd duration cannot overflow the conversion.
  const double clamped = std::fmin(seconds, 1e9);
  std::this_thread::sleep_for(std::chrono::duration<double>(clamped));
}

Clock::Source* Clock::setSource(Source* source) {
  Source* previous = g_source.exchange(source, std::memory_order_seq_cst);
  // Wait out every thread still inside a call on the previous source. Those that come later see
  // the new one; only a source's own readers can keep the count up, briefly.
  while (g_inSource.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  return previous;
}

Clock::Source* Clock::source() { return g_source.load(std::memory_order_acquire); }

}  // namespace base
