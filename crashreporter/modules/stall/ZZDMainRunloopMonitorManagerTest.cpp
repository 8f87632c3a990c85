/*
 * Drives the stall monitor on virtual time with fake snapshots, so stalls of known length give
 * exact counts and times of reports. A test starts a monitor, queues a sleep on the main queue and
 * moves the clock forward; the watcher then asks the fake for a snapshot, and the block logic
 * stores the resulting record. The fake's stack decides whether a stall counts as new, so tests
 * change it wherever a second report is expected. The later tests turn the monitor off and on,
 * directly and through the SDK, and a last one checks when the block logic uploads.
 */
#include "modules/stall/ZZDMainRunloopMonitorManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Timer.h"
#include "base/test/TaskEnvironment.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDBlockLogic.h"
#include "modules/logic/ZZDLogicManager.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// Snapshots without signals: the main thread's "stack" is whatever the test sets.
class FakeSnapshots : public ZZDStallSnapshots {
 public:
  bool hasCrashIncident() override { return incident.load(); }
  // Copies under the lock because the watcher thread reads the stack while a test may be replacing
  // it. A stack longer than `capacity` is cut to its first frames.
  std::optional<size_t> mainThreadReturnAddresses(uintptr_t* out, size_t capacity) override {
    std::lock_guard lock(mutex);
    const size_t count = std::min(capacity, stack.size());
    std::copy_n(stack.begin(), count, out);
    return count;
  }
  // Each call appends the virtual time, so the size of `takenAt` is the number of reports and its
  // entries tell when they happened. The report holds one main thread with one frame and one
  // image, which is enough for the record checks on call stack and libraries.
  std::unique_ptr<ZZDCrashReport> allThreadCallStackSymbols() override {
    std::lock_guard lock(mutex);
    takenAt.push_back(base::Clock::now());
    auto report = std::make_unique<ZZDCrashReport>();
    report->crashedTime = base::Clock::wallTime() * 1000;
    auto main = std::make_shared<ZZDThreadInfo>();
    main->index = 0;
    main->mainThread = true;
    ZZDStackFrame frame;
    frame.module = "farview";
    frame.loadAddress = stack.empty() ? 0 : stack[0];
    frame.symbol = "stallOnMain + 4";
    main->stackFrames = {frame};
    report->setThreadList({main});
    ZZDBinaryImage image;
    image.name = "farview";
    image.baseAddress = 0x1000;
    image.endAddress = 0x9000;
    image.arch = "x86_64";
    image.uuid = "ABC";
    report->setImageList({image});
    return report;
  }
  void setStack(std::vector<uintptr_t> frames) {
    std::lock_guard lock(mutex);
    stack = std::move(frames);
  }
  size_t records() {
    std::lock_guard lock(mutex);
    return takenAt.size();
  }

  // Atomic because the test sets it while the watcher polls it from another thread.
  std::atomic<bool> incident{false};
  std::mutex mutex;
  std::vector<uintptr_t> stack{0x1234, 0x5678};
  std::vector<double> takenAt;
};

// The main thread busy for `seconds` in one task (virtual time moves while it sleeps).
void busyTask(double seconds) {
  // Returns before the sleep begins; the stall happens while the test moves the clock forward.
  base::DispatchQueue::main().async([seconds] { base::Clock::sleepFor(seconds); });
}

// `env_` is declared first and so destroyed last: the monitor, the fake and the sandbox are gone
// before the virtual clock is.
class StallMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerRuzRecords();
    monitor_ = std::make_shared<ZZDMainRunloopMonitorManager>(snapshots_);
  }
  void TearDown() override {
    // Stopping first means no further stall can reach the logic queue; the wait then lets the
    // records already queued finish while the sandbox still exists.
    monitor_->stop();
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
  }
  std::shared_ptr<ZZDExceptionUploadPackage> storedBlocks() {
    // The record is stored by work on the logic queue, so reading before it drains could miss it.
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
    return ZZDDataManager::sharedManager()
        ->fetchObjWithKey(ZZDPersistentBlockExceptionUploadFileName, ZZDPersistenceTypeBlock)
        .object<ZZDExceptionUploadPackage>();
  }

  base::test::TaskEnvironment env_;
  testing::SdkSandbox sandbox_;
  std::shared_ptr<FakeSnapshots> snapshots_ = std::make_shared<FakeSnapshots>();
  std::shared_ptr<ZZDMainRunloopMonitorManager> monitor_;
};

// Each case gets its own fake and monitor, because a monitor remembers the last stack it reported:
// with a shared one, "timer callback" would count 0 after "busy task" had reported the same
// default stack.
TEST_F(StallMonitorTest, StallsAreReportedOncePerMainThreadStack) {
  struct Case {
    const char* name;
    std::function<void(FakeSnapshots&)> run;
    size_t records;
  };
  const Case cases[] = {
      {"idle loop", [](FakeSnapshots&) {}, 0},
      {"busy task", [](FakeSnapshots&) { busyTask(1); }, 1},
      {"timer callback",
       [](FakeSnapshots&) {
         // The stall starts inside a timer callback, 0.1 s after the case begins, instead of in a
         // queued task.
         base::Timer::scheduledTimer(0.1, false, [](base::Timer&) { base::Clock::sleepFor(1); });
       },
       1},
      {"stack changes mid-stall",
       [](FakeSnapshots& fake) {
         // The first report comes about 0.485 s into the stall. The stack changes at 0.7 s, and
         // the remaining 0.5 s are long enough for a second report before the task ends at 1.2 s.
         base::DispatchQueue::main().async([&fake] {
           base::Clock::sleepFor(0.7);
           fake.setStack({0x9999});
           base::Clock::sleepFor(0.5);
         });
       },
       2},
      {"a later stall with an equal stack",
       [](FakeSnapshots&) {
         // The first stall lasts from 0 to 1 s, the second from 1.5 to 2.5 s, so the loop is idle
         // between them. The second stays unreported because the last stack is kept across stalls.
         busyTask(1);
         base::DispatchQueue::main().after(1.5, [] { base::Clock::sleepFor(1); });
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeSnapshots>();
    auto monitor = std::make_shared<ZZDMainRunloopMonitorManager>(fake);
    monitor->start();
    env_.fastForwardBy(0.2);
    c.run(*fake);
    env_.fastForwardBy(3);
    // stop() waits for the watcher, so the count read next can no longer change.
    monitor->stop();
    EXPECT_EQ(fake->records(), c.records);
  }
}

TEST_F(StallMonitorTest, ABusyTaskIsReportedAtTheFirstStepPastTheThreshold) {
  monitor_->start();
  env_.fastForwardBy(0.2);
  const double start = base::Clock::now();
  busyTask(1);
  env_.fastForwardBy(2);
  ASSERT_EQ(snapshots_->records(), 1u);
  // The watcher counts in steps of 97 ms against a threshold of 400 ms: four steps make 388 ms,
  // still below it, and the fifth makes 485 ms.
  EXPECT_NEAR(snapshots_->takenAt[0] - start, 0.485, 0.001);

  // Stored under the block key, never sent on its own.
  auto package = storedBlocks();
  // Asserts rather than expects, since the lines below dereference the package and its list.
  ASSERT_TRUE(package && package->jce_list());
  ASSERT_EQ(package->jce_list()->size(), 1u);
  const auto& record = *package->jce_list()->front();
  EXPECT_EQ(record.jce_type(), "103");
  EXPECT_EQ(record.jce_expName(), "NotSmoothFrameException");
  EXPECT_EQ(record.jce_expMessage(), "There are some notsmooth frames in the main thread");
  EXPECT_EQ(record.jce_expAddr(), "0");
  EXPECT_EQ(record.jce_crashThread(), "0");
  EXPECT_NE(record.jce_callStack()->find("stallOnMain"), std::string::npos);
  ASSERT_TRUE(record.jce_libInfos());
  ASSERT_EQ(record.jce_libInfos()->size(), 1u);
  // The library entry comes from the fake's only image: its start 0x1000 is the base address, and
  // its end 0x9000 travels in the value map under "A39".
  EXPECT_EQ(record.jce_libInfos()->front()->jce_baseAddr(), "0x1000");
  EXPECT_EQ(record.jce_libInfos()->front()->jce_valueMap()->at("A39"),
            ZZDBinaryImage::formatAddress(0x9000));
}

TEST_F(StallMonitorTest, NothingAfterACrashIncidentAndTheWatcherEnds) {
  monitor_->start();
  // Set before the stall, so the watcher sees the incident before the threshold passes. The
  // watcher has to end by itself here: the test does not call stop() before checking isWatching().
  snapshots_->incident = true;
  busyTask(1);
  env_.fastForwardBy(2);
  EXPECT_EQ(snapshots_->records(), 0u);
  EXPECT_FALSE(monitor_->isWatching());
}

TEST_F(StallMonitorTest, ThresholdFromConfigurationAndStrategy) {
  struct Case {
    double configured;
    double threshold;
  };
  // Configuration is in seconds, the threshold in milliseconds. 0.1 and 10 lie outside the
  // accepted range and leave the default 400; the bounds themselves count as inside, so 0.2 gives
  // 200 and 9.99 gives 9990.
  for (const Case c : {Case{0.1, 400}, Case{10, 400}, Case{0.2, 200}, Case{9.99, 9990}}) {
    ZZDMainRunloopMonitorManager monitor(snapshots_);
    monitor.applyConfiguredTimeout(c.configured);
    EXPECT_DOUBLE_EQ(monitor.runloopTimeoutThreshold(), c.threshold) << c.configured;
  }

  // A stored strategy sets it at start; a later one replaces it only when it carries "B3".
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_valueMap(ZZDStringMap{{"B3", "600"}, {"B4", "80"}});
  // Stored before the monitor is built, because the constructor is what reads the stored strategy.
  ZZDDataManager::sharedManager()->persistValue(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(strategy)), ZZDPersistentStrategy);
  auto monitor = std::make_shared<ZZDMainRunloopMonitorManager>(snapshots_);
  EXPECT_DOUBLE_EQ(monitor->runloopTimeoutThreshold(), 600);
  EXPECT_EQ(monitor->runloopCPURatioThreshold(), 80);
  monitor->setPendingDelaySeconds(0);
  monitor->enableModule();
  auto without = ZZDRuzStrategy::object();
  without->setJce_valueMap(ZZDStringMap{{"B9", "3"}});
  // Calls the notification directly, as the store would after a change. Without "B3" the threshold
  // stays at 600, while "B9" still moves the Wi-Fi count from its default 15 to 3.
  monitor->dataManagerNotifyValue(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(without)), ZZDPersistentStrategy);
  EXPECT_DOUBLE_EQ(monitor->runloopTimeoutThreshold(), 600);
  EXPECT_EQ(monitor->runloopReportCountForWiFi(), 3);
  auto with = ZZDRuzStrategy::object();
  with->setJce_valueMap(ZZDStringMap{{"B3", "250"}});
  monitor->dataManagerNotifyValue(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(with)), ZZDPersistentStrategy);
  EXPECT_DOUBLE_EQ(monitor->runloopTimeoutThreshold(), 250);
  monitor->disableModule();
}

// A watcher or observer left over from an earlier round would show up as an extra record, or as
// isWatching() staying true after the last disable.
TEST_F(StallMonitorTest, OffAndOnTwiceLeavesOneWatcherAndOneRecordPerStall) {
  monitor_->setPendingDelaySeconds(0);
  for (int round = 0; round < 2; ++round) {
    monitor_->enableModule();
    monitor_->disableModule();
    monitor_->stop();  // a second stop is harmless
  }
  monitor_->start();
  monitor_->stop();
  monitor_->enableModule();
  EXPECT_TRUE(monitor_->isWatching());
  env_.fastForwardBy(0.2);
  busyTask(1);
  env_.fastForwardBy(2);
  EXPECT_EQ(snapshots_->records(), 1u);
  // A new stack is needed for a second record; the earlier one would be taken for the stall
  // already reported.
  snapshots_->setStack({0x42});
  busyTask(1);
  env_.fastForwardBy(2);
  EXPECT_EQ(snapshots_->records(), 2u);
  monitor_->disableModule();
  EXPECT_FALSE(monitor_->isWatching());
  // With the observer gone the loop may stall at will.
  snapshots_->setStack({0x43});
  busyTask(1);
  env_.fastForwardBy(2);
  EXPECT_EQ(snapshots_->records(), 2u);
}

// The strategies the collector sends turn the monitor off ("B1" off) and on again through the SDK:
// one watcher after each turn, one record per stall, nothing once off.
TEST_F(StallMonitorTest, StrategiesTurnTheMonitorOffAndOnThroughTheSdk) {
  monitor_->setPendingDelaySeconds(0);
  // Must happen before the SDK starts, so that the SDK switches this monitor with its fake
  // snapshots and not one watching the live process.
  ZZDMainRunloopMonitorManager::exchangeShared(monitor_);
  auto strategyWithB1 = [](const char* b1) {
    auto strategy = ZZDRuzStrategy::object();
    strategy->setJce_enable(false);  // the crash module stays out of this test
    strategy->setJce_valueMap(ZZDStringMap{{"B1", b1}});
    return strategy;
  };
  auto store = ZZDDataManager::sharedManager();
  store->persistValue(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(strategyWithB1("1"))),
      ZZDPersistentStrategy);
  store->waitForFileQueue();
  auto config = std::make_shared<ZZDSDKConfig>();
  config->monitorEnabled = true;
  auto sdk = ZZDSDKManager::sharedManager();
  sdk->startWithAppId(std::string("farview-test"), false, config);
  ASSERT_TRUE(sdk->isStarted());

  // Raised before every stall, so no stall in this test repeats a reported stack and each count
  // depends only on whether the monitor is on.
  uintptr_t frame = 0x100;
  size_t records = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sdk->updateModule(strategyWithB1("0"));
    EXPECT_FALSE(monitor_->isEnabled());
    EXPECT_FALSE(monitor_->isWatching());
    snapshots_->setStack({++frame});
    busyTask(1);
    env_.fastForwardBy(2);
    // `records` is the running total expected: it stays the same in the off half of a round and
    // grows by one in the on half, so after two rounds it is 2.
    EXPECT_EQ(snapshots_->records(), records);

    sdk->updateModule(strategyWithB1("1"));
    sdk->updateModule(strategyWithB1("1"));  // already on: no second watcher
    EXPECT_TRUE(monitor_->isEnabled());
    EXPECT_TRUE(monitor_->isWatching());
    env_.fastForwardBy(0.2);
    snapshots_->setStack({++frame});
    busyTask(1);
    env_.fastForwardBy(2);
    EXPECT_EQ(snapshots_->records(), ++records);
  }
  sdk->updateModule(strategyWithB1("0"));
  EXPECT_FALSE(monitor_->isWatching());
}

// Upload is held back in one combination only: a record is present and the manual tag is not set.
// Without a record, the logic uploads with or without the tag. Persisting, key, type and command
// are the same in all four cases.
TEST(ZZDBlockLogicTest, AStallRecordIsOnlyStored) {
  testing::SdkSandbox sandbox;
  struct Case {
    bool record;
    bool manual;
    bool upload;
  };
  for (const Case c : {Case{true, false, false}, Case{false, false, true}, Case{true, true, true},
                       Case{false, true, true}}) {
    ZZDBlockLogic logic(c.record ? ZZDExceptionUpload::object() : nullptr);
    logic.setManualUploadTag(c.manual);
    EXPECT_EQ(logic.shouldUpload(), c.upload) << c.record << c.manual;
    EXPECT_TRUE(logic.shouldPersist());
    EXPECT_EQ(logic.persistFileKey(), "com.duvuzar.zozod.blocks");
    EXPECT_EQ(logic.persistType(), 4);
    EXPECT_EQ(logic.jceCMDString(), "631");
  }
}

}  // namespace
}  // namespace zozod
