// The machine's own floor for handing work to another thread: one thread notifies a condition
// variable, the other notes when it runs. No code of ours is involved in the first two cases, so
// they show what any cross-thread latency measured on this machine (an event pushed from another
// thread, a combination key's first event on the global queue) cannot go below.
//
//   WakeIdleWaiter            the waiter did nothing since its last wake
//   WakeWaiterThatSlept/ms    the waiter slept `ms` (nanosleep) after its last wake, as a
//                             combination key's sequence does between its events
//   GlobalQueueAfterSleepingJob/ms   the same through base's global queue: the previous job slept
//
// Each case takes 300 samples 20 ms apart and reports median, p90 and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kSamples = 300;
constexpr auto kGap = std::chrono::milliseconds(20);

double microsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

void report(benchmark::State& state, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p90_us"] = at(0.9);
  state.counters["p99_us"] = at(0.99);
}

// A waiter thread on a condition variable that sleeps `sleepMs` after each wake.
std::vector<double> wakeSamples(int sleepMs) {
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  bool quit = false;
  std::atomic<int64_t> wokeAt{0};
  std::thread waiter([&] {
    for (;;) {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return go || quit; });
      if (quit) return;
      go = false;
      wokeAt = SteadyClock::now().time_since_epoch().count();
      lock.unlock();
      if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
  });
  std::vector<double> micros;
  for (int i = 0; i < kSamples; ++i) {
    std::this_thread::sleep_for(kGap);
    wokeAt = 0;
    const auto sent = SteadyClock::now();
    {
      std::lock_guard lock(mutex);
      go = true;
    }
    cv.notify_one();
    while (wokeAt.load() == 0) {
    }
    micros.push_back(microsBetween(sent, SteadyClock::time_point(SteadyClock::duration(wokeAt))));
  }
  {
    std::lock_guard lock(mutex);
    quit = true;
  }
  cv.notify_one();
  waiter.join();
  return micros;
}

void WakeIdleWaiter(benchmark::State& state) {
  for (auto _ : state) report(state, wakeSamples(0));
}
BENCHMARK(WakeIdleWaiter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void WakeWaiterThatSlept(benchmark::State& state) {
  for (auto _ : state) report(state, wakeSamples(int(state.range(0))));
}
BENCHMARK(WakeWaiterThatSlept)
    ->Arg(1)
    ->Arg(10)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void GlobalQueueAfterSleepingJob(benchmark::State& state) {
  const double sleep = double(state.range(0)) / 1000;
  for (auto _ : state) {
    std::vector<double> micros;
    for (int i = 0; i < kSamples; ++i) {
      std::this_thread::sleep_for(kGap);
      std::atomic<int64_t> ranAt{0};
      const auto sent = SteadyClock::now();
      base::DispatchQueue::global(base::DispatchQueue::Priority::kHigh).async([&ranAt, sleep] {
        ranAt = SteadyClock::now().time_since_epoch().count();
        base::Clock::sleepFor(sleep);
      });
      while (ranAt.load() == 0) {
      }
      micros.push_back(microsBetween(sent, SteadyClock::time_point(SteadyClock::duration(ranAt))));
      std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));  // the job is done
    }
    report(state, micros);
  }
}
BENCHMARK(GlobalQueueAfterSleepingJob)
    ->Arg(0)
    ->Arg(10)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
