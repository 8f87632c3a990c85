// What the main-thread stall monitor costs the main thread.
//
//   WorkLoop           10,000 main-queue tasks of 0.5 ms work, one a loop pass, monitor off and on,
//                      in the main thread's CPU time: ratio_on_off (goal ≤ 1.02)
//   EmptyTasks         100,000 empty main-queue tasks: ratio_on_off, and the time the monitor adds
//                      to each loop pass on average, added_ns_per_pass (goal ≤ 3 µs)
//   ObserverCallback   the monitor's observer call, timed between two observers of the same pass:
//                      p50_us, p99_us (goal p99 ≤ 5 µs)
//   SampleDuringStall  while main is busy, 30 samples of its stack; each is timed from the asking
//                      thread, an upper bound of main's time inside it: p50_ms (≤ 0.3), p99_ms (≤ 1)
//   IdleWatcher        an idle main loop for 3 s with the monitor on: the process's CPU use in
//                      percent of one core, cpu_percent (goal ≤ 0.5)
//   IdleMemoryTicks    an idle main loop for 5 s with the memory record ticking (default interval,
//                      from its first tick on): the process's CPU use in percent of one core,
//                      cpu_percent (goal ≤ 0.1), and ticks
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"
#include "modules/stall/ZZDMainRunloopMonitorManager.h"
#include "testing/SdkSandbox.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Work of `seconds` of the main thread's own CPU time.
double threadCpuSeconds();
void spinFor(double seconds) {
  const double end = threadCpuSeconds() + seconds;
  while (threadCpuSeconds() < end) {
  }
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs `count` tasks of `work` seconds each through the main queue, each posted by the one before
// (one task a loop pass); returns the main thread's CPU seconds (a busy machine's waits for a core
// left out) and the passes.
std::pair<double, uint64_t> runTasks(int count, double work) {
  int left = count;
  uint64_t passes = 0;
  base::ObserverToken counter = base::RunLoop::main().addObserver(
      base::RunLoop::kBeforeTimers, [&](base::RunLoop::Activity) { ++passes; });
  std::function<void()> task = [&] {
    if (work > 0) spinFor(work);
    if (--left == 0) {
      base::RunLoop::main().stop();
    } else {
      base::DispatchQueue::main().async(task);
    }
  };
  const double start = threadCpuSeconds();
  base::DispatchQueue::main().async(task);
  base::RunLoop::main().runUntil(base::Clock::now() + 600);
  return {threadCpuSeconds() - start, passes};
}

std::shared_ptr<zozod::ZZDMainRunloopMonitorManager> startedMonitor() {
  auto monitor = std::make_shared<zozod::ZZDMainRunloopMonitorManager>();
  monitor->setRunloopTimeoutThreshold(1e9);  // never reports: only the watching is measured
  monitor->start();
  return monitor;
}

// Off and on twice, interleaved, so that a change in the machine's load falls on both.
void ratioOnOff(benchmark::State& state, int count, double work) {
  zozod::testing::SdkSandbox sandbox;
  for (auto _ : state) {
    double off = 0, on = 0;
    uint64_t passes = 0;
    for (int round = 0; round < 2; ++round) {
      off += runTasks(count, work).first;
      auto monitor = startedMonitor();
      const auto measured = runTasks(count, work);
      monitor->stop();
      on += measured.first;
      passes += measured.second;
    }
    state.counters["ratio_on_off"] = on / off;
    state.counters["added_ns_per_pass"] =
        (on - off) * 1e9 / static_cast<double>(std::max<uint64_t>(1, passes));
  }
}

void WorkLoop(benchmark::State& state) { ratioOnOff(state, 10000, 0.0005); }
void EmptyTasks(benchmark::State& state) { ratioOnOff(state, 100000, 0); }

void ObserverCallback(benchmark::State& state) {
  zozod::testing::SdkSandbox sandbox;
  for (auto _ : state) {
    SteadyClock::time_point before;
    std::vector<double> micros;
    base::ObserverToken first = base::RunLoop::main().addObserver(
        base::RunLoop::kAllActivities, [&](base::RunLoop::Activity) { before = SteadyClock::now(); });
    auto monitor = startedMonitor();
    base::ObserverToken last =
        base::RunLoop::main().addObserver(base::RunLoop::kAllActivities, [&](base::RunLoop::Activity) {
          micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - before).count());
        });
    runTasks(20000, 0);
    monitor->stop();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}

void SampleDuringStall(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> millis;
    std::atomic<bool> done{false};
    std::thread asker([&] {
      uintptr_t frames[256];
      for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = SteadyClock::now();
        if (zozod::zzdMainThreadCallStackReturnAddresses(frames, std::size(frames))) {
          millis.push_back(secondsSince(start) * 1000);
        }
      }
      done = true;
    });
    while (!done) spinFor(0.001);  // main busy, as in a stall
    asker.join();
    if (millis.empty()) {
      state.SkipWithError("the main thread gave no sample");
      return;
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
  }
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void IdleWatcher(benchmark::State& state) {
  zozod::testing::SdkSandbox sandbox;
  for (auto _ : state) {
    auto monitor = startedMonitor();
    const double cpu = processCpuSeconds();
    const auto start = SteadyClock::now();
    base::RunLoop::main().runUntil(base::Clock::now() + 3);
    state.counters["cpu_percent"] = (processCpuSeconds() - cpu) / secondsSince(start) * 100;
    monitor->stop();
  }
}

void IdleMemoryTicks(benchmark::State& state) {
  zozod::testing::SdkSandbox sandbox;
  for (auto _ : state) {
    auto memory = std::make_shared<zozod::ZZDMemoryMonitorManager>();
    memory->start();
    // Measured from the first tick (3 s after the start) on.
    const double bound = base::Clock::now() + 30;
    while (memory->tickCount() == 0 && base::Clock::now() < bound) {
      base::RunLoop::main().runUntil(base::Clock::now() + 0.05);
    }
    if (memory->tickCount() == 0) {
      state.SkipWithError("the memory record never ticked");
      return;
    }
    const uint64_t ticks = memory->tickCount();
    const double cpu = processCpuSeconds();
    const auto start = SteadyClock::now();
    base::RunLoop::main().runUntil(base::Clock::now() + 5);
    state.counters["cpu_percent"] = (processCpuSeconds() - cpu) / secondsSince(start) * 100;
    state.counters["ticks"] = static_cast<double>(memory->tickCount() - ticks);
    memory->stop();
  }
}

BENCHMARK(WorkLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyTasks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ObserverCallback)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleDuringStall)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleWatcher)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleMemoryTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
