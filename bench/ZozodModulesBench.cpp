// What the crash reporter's modules cost the program: a page shown (the breadcrumb on the
// caller's thread against a bare hand-off to a serial queue), the start of the SDK with and
// without session analytics, and a trace stopped. Each reports ratios and percentiles from one
// run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/Semaphore.h"
#include "core/Zozod.h"
#include "core/ZozodConfig.h"
#include "core/env/ZZDBundle.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/analytics/ZZDAnalyticsManager.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/logic/ZZDLogicManager.h"
#include "modules/trace/ZZDTrace.h"
#include "modules/trace/ZZDTraceReportQueue.h"
#include "modules/tracker/ZZDMartianTracker.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace {

using namespace zozod;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  return values[index];
}

void BM_TrackPageView(benchmark::State& state) {
  testing::SdkSandbox sandbox;
  ZZDMartianTracker::registerModule();
  auto tracker = ZZDMartianTracker::sharedTracker();
  tracker->enableModule();
  auto bare = base::DispatchQueue::createSerial("bench.bare");
  constexpr int kCalls = 2000;
  std::vector<double> ours, plain;
  double queueSide = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const std::string page = "StreamRuntimeViewController " + std::to_string(i % 7);
      auto start = Clock::now();
      ZZDMartianTracker::trackPageView(page);
      ours.push_back(micros(Clock::now() - start));
      start = Clock::now();
      bare->async([] {});
      plain.push_back(micros(Clock::now() - start));
    }
    tracker->allLogs();
    bare->sync([] {});
    // The queue's side of one line: formatting and the copy into the crash context.
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(ZZDMartianTracker::formatLine(1704067200.5, "[ Page ] WillAppear"));
      benchmark::DoNotOptimize(ZZDCrashContext::current().text());
    }
    queueSide = micros(Clock::now() - start) / kCalls;
  }
  state.counters["ours_median_us"] = percentile(ours, 0.5);
  state.counters["ours_p99_us"] = percentile(ours, 0.99);
  state.counters["bare_async_median_us"] = percentile(plain, 0.5);
  state.counters["ratio_median_vs_bare_async"] = percentile(ours, 0.5) / percentile(plain, 0.5);
  state.counters["queue_side_per_line_us"] = queueSide;
  tracker->disableModule();
}
BENCHMARK(BM_TrackPageView)->Unit(benchmark::kMillisecond)->Iterations(1);

// One start of the SDK in a fresh container; analytics either runs or is stamped off (as after a
// start it did not finish), and the crash module is left out of both.
double timedStart(bool analytics, std::vector<double>* enableTimes) {
  testing::SdkSandbox sandbox;
  ZZDModuleRegistry::shared().registerModule("ZZDCrashManager", [] { return nullptr; });
  if (!analytics) {
    ZZDDataManager::sharedManager()->persistValue(1e12, "ZZDAnalyticsManager");
  }
  auto config = std::make_shared<ZozodConfig>();
  const auto start = Clock::now();
  Zozod::startWithAppId(std::string("farview-bench"), config);
  const double elapsed = micros(Clock::now() - start);
  if (enableTimes) {
    // The module's own enable, in a container of its own.
    testing::SdkSandbox again;
    // As in a real start, the store and the bundle are loaded by then.
    ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentStrategy);
    ZZDBundle::currentBundle()->processName();
    auto manager = ZZDAnalyticsManager::sharedManager();
    const auto enable = Clock::now();
    manager->enableModule();
    enableTimes->push_back(micros(Clock::now() - enable));
    manager->waitForRecords();
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
  } else {
    ZZDAnalyticsManager::sharedManager()->waitForRecords();
  }
  ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
  ZZDModuleRegistry::shared().unregisterModule("ZZDCrashManager");
  return elapsed;
}

void BM_StartWithAnalytics(benchmark::State& state) {
  registerRuzRecords();
  constexpr int kStarts = 30;
  std::vector<double> with, without, enables;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      with.push_back(timedStart(true, &enables));
      without.push_back(timedStart(false, nullptr));
    }
  }
  state.counters["with_median_us"] = percentile(with, 0.5);
  state.counters["without_median_us"] = percentile(without, 0.5);
  state.counters["ratio_median_with_vs_without"] = percentile(with, 0.5) / percentile(without, 0.5);
  state.counters["analytics_enable_p99_us"] = percentile(enables, 0.99);
}
BENCHMARK(BM_StartWithAnalytics)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TraceStop(benchmark::State& state) {
  testing::SdkSandbox sandbox;
  testing::LoopbackReceiver collector;
  collector.setDefaultReply(testing::ScriptedReply::raw(Bytes{'o', 'k'}));
  ZZDTraceReportQueue::setServerURL("http://127.0.0.1:" + std::to_string(collector.port()) + "/kv");
  std::vector<double> stops;
  for (auto _ : state) {
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 100; ++i) {
        auto trace = ZZDTrace::startTraceWithName("sdk.event");
        trace->setValue("value", "key");
        const auto start = Clock::now();
        trace->stop();
        stops.push_back(micros(Clock::now() - start));
      }
      ZZDTraceReportQueue::sharedQueue()->waitUntilIdle();
    }
  }
  state.counters["stop_median_us"] = percentile(stops, 0.5);
  state.counters["stop_p99_us"] = percentile(stops, 0.99);
  ZZDTraceReportQueue::exchangeShared(nullptr);
  ZZDTraceReportQueue::setServerURL(std::nullopt);
}
BENCHMARK(BM_TraceStop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
