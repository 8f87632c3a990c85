#include "base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {
namespace {

class FixedSource : public Clock::Source {
 public:
  double now() override { return t; }
  double wallTime() override { return 1e9 + t; }
  void sleepFor(double seconds) override { t += seconds; }
  double t = 5;
};

TEST(ClockTest, RealClocksAreMonotonicAndNearTheEpochNow) {
  const double a = Clock::now();
  const double b = Clock::now();
  EXPECT_LE(a, b);
  // Sometime after 2023 and before 2100.
  EXPECT_GT(Clock::wallTime(), 1.7e9);
  EXPECT_LT(Clock::wallTime(), 4.1e9);
}

TEST(ClockTest, InstalledSourceReplacesTimeAndSleepUntilRemoved) {
  FixedSource source;
  ASSERT_EQ(Clock::setSource(&source), nullptr);
  EXPECT_EQ(Clock::now(), 5);
  EXPECT_EQ(Clock::wallTime(), 1e9 + 5);
  Clock::sleepFor(3600);  // must not block: the source only advances
  EXPECT_EQ(Clock::now(), 3605);
  Clock::sleepFor(-2);  // ignored before reaching the source
  Clock::sleepFor(std::nan(""));
  EXPECT_EQ(Clock::now(), 3605);
  EXPECT_EQ(Clock::setSource(nullptr), &source);
  EXPECT_GT(Clock::wallTime(), 1.7e9);
}

// Slow to answer, so that readers are often inside it; notes any call still running after the
// source was handed back (when its owner would destroy it).
class SlowSource : public Clock::Source {
 public:
  double now() override { return answer(); }
  double wallTime() override { return answer(); }
  void sleepFor(double) override {}
  double answer() {
    calls.fetch_add(1);
    for (int i = 0; i < 2000; ++i) spin.fetch_add(1, std::memory_order_relaxed);
    if (handedBack.load()) late.fetch_add(1);
    return 1;
  }
  std::atomic<int> calls{0};
  std::atomic<int> spin{0};
  std::atomic<bool> handedBack{false};
  static inline std::atomic<int> late{0};
};

TEST(ClockTest, HandOverWaitsOutThreadsStillReadingTheReplacedSource) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        Clock::now();
        Clock::wallTime();
      }
    });
  }
  // Kept to the end, so that a late call reads live memory and is counted rather than undefined.
  std::vector<std::unique_ptr<SlowSource>> sources;
  for (int round = 0; round < 200; ++round) {
    auto& source = sources.emplace_back(std::make_unique<SlowSource>());
    Clock::setSource(source.get());
    // Bounded: the readers are busy, and one pass of theirs is enough.
    for (int i = 0; i < 1000000 && source->calls.load() == 0; ++i) std::this_thread::yield();
    ASSERT_EQ(Clock::setSource(nullptr), source.get());
    source->handedBack = true;
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(SlowSource::late.load(), 0);
}

// Its sleep blocks until released; a sleep holds `alive` rather than delaying the hand-over.
class HoldingSource : public Clock::Source {
 public:
  double now() override { return 1; }
  double wallTime() override { return 1; }
  void sleepFor(double) override {
    std::unique_lock lock(mutex);
    asleep = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }
  std::shared_ptr<void> holdWhileSleeping() override { return alive; }
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::mutex mutex;
  std::condition_variable cv;
  bool asleep = false;
  bool released = false;
};

TEST(ClockTest, ASleepThatHoldsItsSourceDoesNotDelayTheHandOver) {
  HoldingSource source;
  std::weak_ptr<int> alive = source.alive;
  Clock::setSource(&source);
  std::thread sleeper([] { Clock::sleepFor(60); });
  {
    std::unique_lock lock(source.mutex);
    source.cv.wait(lock, [&] { return source.asleep; });
  }
  EXPECT_EQ(Clock::setSource(nullptr), &source);  // returns while the sleeper still sleeps
  source.alive.reset();
  EXPECT_FALSE(alive.expired());  // the sleeper's hold
  {
    std::lock_guard lock(source.mutex);
    source.released = true;
  }
  source.cv.notify_all();
  sleeper.join();
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace base
