/*
 * Watches the main run loop from a thread of its own and turns a long stall into an upload record.
 * An observer stamps the loop's activity and its time into a shared Watch; the watcher sleeps in
 * short steps and adds up those in which a working loop did not move. Once the sum reaches the
 * threshold it samples the main thread's stack, and a stack unlike the last reported one leads to
 * a dump of all threads, queued with the logic manager. Enabling starts the watcher and subscribes
 * to strategy changes; disabling undoes both.
 */
#include "modules/stall/ZZDMainRunloopMonitorManager.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "base/Scheduler.h"
#include "base/Semaphore.h"
#include "base/Strings.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/util/ZZDHelper.h"
#include "modules/crash/ZZDBlockLogic.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/crash/ZZDCrashScene.h"
#include "modules/logic/ZZDLogicManager.h"
#include "sys/CrashSignals.h"
#include "sys/ThreadList.h"

namespace zozod {

namespace {

std::mutex gSharedMainRunloopMonitorManagerMutex;
std::shared_ptr<ZZDMainRunloopMonitorManager> gSharedMainRunloopMonitorManager;

// Set while a stall record is built: a second one never starts beside it.
std::atomic_flag gRunloopDataGenerating = ATOMIC_FLAG_INIT;

constexpr size_t kMainFrames = 256;

// The real source of stacks and crash state; the constructor takes the interface, so another
// source can stand in for it.
class LiveSnapshots : public ZZDStallSnapshots {
 public:
  bool hasCrashIncident() override { return sys::CrashSignals::hasIncident(); }
  std::optional<size_t> mainThreadReturnAddresses(uintptr_t* out, size_t capacity) override {
    return zzdMainThreadCallStackReturnAddresses(out, capacity);
  }
  std::unique_ptr<ZZDCrashReport> allThreadCallStackSymbols() override {
    return zzdAllThreadCallStackSymbols();
  }
};

// Hex without padding: 4096 becomes "0x1000". The longest result, 18 characters and the
// terminator, fits the buffer.
std::string pointerText(uint64_t address) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIx64, address);
  return text;
}

}  // namespace

// One start's state: its own semaphore, cancel flag and activity, shared by its observer and its
// watcher, so that a stop followed by a start never lets the old watcher touch the new ones.
//
// The observer stamps each activity with its time instead of waking the watcher: the watcher's
// steps still end 97 ms after the latest activity (as if every activity had woken it), while a
// busy loop pays two stores and a clock read per activity and no thread wake-up.
struct ZZDMainRunloopMonitorManager::Watch {
  base::Semaphore semaphore{0};  // signalled by stop only
  std::atomic<uint32_t> activity{0};
  std::atomic<double> changedAt{0};
  // Milliseconds of stall added up so far, whereas changedAt is in seconds.
  std::atomic<double> duration{0};
  std::atomic<bool> canceled{false};
  // Set by the watcher as it ends; stop waits for it.
  std::atomic<bool> finished{false};
};

std::shared_ptr<ZZDStallSnapshots> ZZDStallSnapshots::live() {
  return std::make_shared<LiveSnapshots>();
}

std::shared_ptr<ZZDMainRunloopMonitorManager> ZZDMainRunloopMonitorManager::sharedManager() {
  std::lock_guard lock(gSharedMainRunloopMonitorManagerMutex);
  if (!gSharedMainRunloopMonitorManager)
    gSharedMainRunloopMonitorManager = std::make_shared<ZZDMainRunloopMonitorManager>();
  return gSharedMainRunloopMonitorManager;
}

std::shared_ptr<ZZDMainRunloopMonitorManager> ZZDMainRunloopMonitorManager::exchangeShared(
    std::shared_ptr<ZZDMainRunloopMonitorManager> manager) {
  std::lock_guard lock(gSharedMainRunloopMonitorManagerMutex);
  // The old manager leaves as the return value, so if its last reference goes, the destructor,
  // which waits for the watcher, runs in the caller and not under this lock.
  return std::exchange(gSharedMainRunloopMonitorManager, std::move(manager));
}

void ZZDMainRunloopMonitorManager::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  // A repeated call keeps the first registration.
  if (!registry.contains("ZZDMainRunloopMonitorManager")) {
    registry.registerModule("ZZDMainRunloopMonitorManager",
                            [] { return ZZDMainRunloopMonitorManager::sharedManager(); });
  }
}

ZZDMainRunloopMonitorManager::ZZDMainRunloopMonitorManager(
    std::shared_ptr<ZZDStallSnapshots> snapshots)
    : snapshots_(std::move(snapshots)) {
  // The stored strategy goes first and the configured timeout second, so a valid timeout wins
  // here; a later strategy with "B3" replaces it again.
  updateStrategy(
      ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentStrategy).object<ZZDRuzStrategy>());
  if (auto config = ZZDSDKManager::sharedManager()->config()) {
    applyConfiguredTimeout(config->monitorTimeout);
  }
}

void ZZDMainRunloopMonitorManager::applyConfiguredTimeout(double seconds) {
  const double ms = seconds * 1000;
  // Both bounds are exclusive: 3 seconds gives 3000 ms and is taken, 10 seconds gives 10000 and is
  // ignored. An ignored value leaves the threshold as it was.
  if (ms > 199 && ms < 10000) threshold_.store(ms);
}

ZZDMainRunloopMonitorManager::~ZZDMainRunloopMonitorManager() {
  // The watcher calls into this object: it ends before the object goes.
  stop();
}

bool ZZDMainRunloopMonitorManager::enableModule() {
  // Held for the whole change, so that enabling and disabling on two threads cannot interleave.
  std::lock_guard lock(enableMutex_);
  if (isEnabled()) return true;
  setJobFinished(false);
  if (!subscribed_) {
    // shared_from_this needs a manager owned by a shared_ptr, as sharedManager creates it.
    ZZDDataManager::sharedManager()->addSubscriber(shared_from_this(), ZZDPersistentStrategy);
    subscribed_ = true;
  }
  start();
  sendPendingData();
  setEnable(true);
  setJobFinished(true);
  return true;
}

bool ZZDMainRunloopMonitorManager::disableModule() {
  std::lock_guard lock(enableMutex_);
  if (!isEnabled()) return true;
  setJobFinished(false);
  if (subscribed_) {
    ZZDDataManager::sharedManager()->removeSubscriber(this, ZZDPersistentStrategy);
    subscribed_ = false;
  }
  // Waits for the watcher to end, so no sample is under way when the enabled flag is cleared.
  stop();
  setEnable(false);
  setJobFinished(true);
  return true;
}

void ZZDMainRunloopMonitorManager::dataManagerNotifyValue(const base::ArchiveValue& value,
                                                          const std::string& key) {
  if (key != ZZDPersistentStrategy || value.isNil() || !isEnabled()) return;
  auto strategy = value.object<ZZDRuzStrategy>();
  if (ZZDConstants::isDebugLogEnabled()) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] \n=========================KVO==========================\nvalue:   " +
        (strategy ? strategy->description() : std::string("(null)")) + "\n\nkey:  " + key +
        "\n=========================KVO==========================\n");
  }
  // A value of another type gives a null strategy: it shows as "(null)" in the debug log and
  // changes nothing.
  if (strategy) updateStrategy(strategy);
}

void ZZDMainRunloopMonitorManager::updateStrategy(const std::shared_ptr<ZZDRuzStrategy>& strategy) {
  if (!strategy) return;
  // An update may arrive while another job has the flag down. Only a flag that was up is raised
  // again, so the update never reports that other job as finished.
  const bool wasFinished = isJobFinished();
  setJobFinished(false);
  if (ZZDConstants::isDebugLogEnabled()) {
    ZZDConstants::consoleLog("[Zozod][Debug] Update strategy: " + strategy->description());
  }
  if (const auto& map = strategy->jce_valueMap(); map && !map->empty()) {
    // A key missing from the map leaves its field alone: a map with just "B4" changes cpuRatio_
    // and nothing else.
    auto take = [&](const char* key, auto& field) {
      auto it = map->find(key);
      if (it != map->end()) field.store(base::integerValue(it->second));
    };
    // Kept apart from `take` because the threshold is a double, in milliseconds.
    if (auto it = map->find("B3"); it != map->end()) {
      threshold_.store(static_cast<double>(base::integerValue(it->second)));
    }
    take("B4", cpuRatio_);
    take("B9", countWiFi_);
    take("B10", trafficWiFi_);
    take("B7", countCellular_);
    take("B8", trafficCellular_);
  }
  if (wasFinished) setJobFinished(true);
}

void ZZDMainRunloopMonitorManager::start() {
  std::lock_guard lock(mutex_);
  // A second start keeps the running watch, so there is never a second observer beside it.
  if (watch_) return;
  auto watch = std::make_shared<Watch>();
  // The observer owns a reference to its watch: a stop on another thread cannot pull the
  // semaphore from under a callback.
  observer_ = base::RunLoop::main().addObserver(
      base::RunLoop::kAllActivities, [watch](base::RunLoop::Activity activity) {
        // The activity is written before the release store of its time. The watcher reads them the
        // other way round with an acquire load, so a time it sees comes with that activity or a
        // newer one, never an older one.
        watch->activity.store(activity, std::memory_order_relaxed);
        watch->changedAt.store(base::Clock::now(), std::memory_order_release);
      });
  watch_ = watch;
  // The thread uses a plain `this`, which holds because the destructor calls stop and stop waits
  // for the thread.
  base::Scheduler::current().startThread([this, watch] { this->watch(watch); });
}

void ZZDMainRunloopMonitorManager::stop() {
  std::shared_ptr<Watch> watch;
  base::ObserverToken observer;
  {
    // Both are taken out under the lock but waited for outside it, so isWatching is not blocked
    // meanwhile and a second stop finds nothing and returns.
    std::lock_guard lock(mutex_);
    watch = std::move(watch_);
    observer = std::move(observer_);
  }
  observer.reset();
  if (!watch) return;
  // Set before the signal, so that the woken watcher finds it.
  watch->canceled.store(true);
  watch->semaphore.signal();
  // At most one step: the watcher sees the cancel as soon as its wait returns.
  base::Scheduler::current().waitUntil([&] { return watch->finished.load(); },
                                       base::Scheduler::kForever, "the stall watcher to end");
}

bool ZZDMainRunloopMonitorManager::isWatching() const {
  std::lock_guard lock(mutex_);
  // watch_ stays set when the watcher ends by itself on a crash incident, so the finished flag is
  // asked as well.
  return watch_ && !watch_->finished.load();
}

void ZZDMainRunloopMonitorManager::watch(const std::shared_ptr<Watch>& watch) {
  const pid_t tid = sys::ThreadList::currentTid();
  sys::ThreadList::registerName(tid, "MainRunloopMonitor");
  // One buffer for the whole watch: a sample allocates nothing.
  std::vector<uintptr_t> frames(kMainFrames);
  constexpr double kStep = kStepMs / 1000;
  // Activities up to `checked` are accounted for; the current step runs from `waitFrom`.
  double checked = base::Clock::now();
  double waitFrom = checked;
  while (!watch->canceled.load()) {
    // Waits until a fixed point in time rather than for a fixed length, so the work done between
    // two waits does not stretch the step.
    watch->semaphore.wait(waitFrom + kStep - base::Clock::now());
    if (watch->canceled.load()) break;
    const double now = base::Clock::now();
    const double changedAt = watch->changedAt.load(std::memory_order_acquire);
    const uint32_t activity = watch->activity.load(std::memory_order_relaxed);
    if (changedAt > checked) {
      // The main thread moved on: a new step from its latest activity.
      checked = now;
      // With a step from 10.000 and an activity at 10.050, the wake-up at 10.097 moves the end to
      // 10.147, so only 50 ms more are waited. The maximum matters after a dump, which sets
      // waitFrom later than `checked`: an activity during the dump must not pull it back.
      waitFrom = std::max(waitFrom, changedAt);
      watch->duration.store(0);
      continue;
    }
    checked = now;
    waitFrom = now;
    // Only a loop about to handle sources or just woken counts as working. Standing still in
    // another state, such as waiting for events, is no stall and clears the sum.
    if (activity != base::RunLoop::kBeforeSources && activity != base::RunLoop::kAfterWaiting) {
      watch->duration.store(0);
      continue;
    }
    // Whole steps are added, not measured time: with 97 ms steps and a threshold of 3000, the 30th
    // quiet step gives 2910 and the 31st, at 3007, takes the first sample.
    const double duration = watch->duration.load() + kStepMs;
    watch->duration.store(duration);
    // Read anew at each step, so a strategy update also applies to a stall already being counted.
    if (duration < threshold_.load()) continue;
    if (snapshots_->hasCrashIncident()) break;  // for good: a crash owns the process now
    const auto count = snapshots_->mainThreadReturnAddresses(frames.data(), frames.size());
    // The sum stays above the threshold, so a failed sample is tried again after the next quiet
    // step.
    if (!count) {
      ZZDConstants::consoleLog(
          "[Zozod][Error] Failed to dump call stack in main runloop monitor thread");
      continue;
    }
    std::string text;
    for (size_t i = 0; i < *count; ++i) {
      if (i) text += '\n';
      text += pointerText(frames[i]);
    }
    // The duration is not reset: a stall that goes on is reported again only when the main
    // thread's stack changes.
    if (text != runloopTimeoutEvent_) {
      // The text outlives the stall and is not cleared when the loop moves on: a later stall with
      // the very same stack is not reported again until another stack has come between.
      runloopTimeoutEvent_ = std::move(text);
      dumpAllThreadCallStackSymbols();
      // The next step starts after the dump, so the time the dump took is not waited off.
      waitFrom = base::Clock::now();
    }
  }
  watch->activity.store(0);
  sys::ThreadList::unregisterName(tid);
  // Comes after the last use of the manager, because stop may return at once and the manager may
  // be destroyed. The wake-up below is for stop, which waits on this flag and not on a semaphore.
  watch->finished.store(true);
  base::Scheduler::current().notifyAll();
}

void ZZDMainRunloopMonitorManager::dumpAllThreadCallStackSymbols() {
  // The flag is shared by the whole process; a request that finds it set is dropped, not queued.
  if (gRunloopDataGenerating.test_and_set()) return;
  setJobFinished(false);
  auto report = snapshots_->allThreadCallStackSymbols();
  auto record =
      packageModelFromCrashReport(report.get(), ZZDCrashManager::sharedManager()->enableSymbolicationOnDevice());
  // Without a report there is no record, and nothing is queued: a logic with a null record is what
  // sendPendingData adds on purpose.
  if (record) ZZDLogicManager::sharedManager()->addLogic(std::make_shared<ZZDBlockLogic>(record));
  gRunloopDataGenerating.clear();
  setJobFinished(true);
}

std::shared_ptr<ZZDExceptionUpload> ZZDMainRunloopMonitorManager::packageModelFromCrashReport(
    const ZZDCrashReport* report, bool symbolicate) {
  if (!report) return nullptr;
  auto record = ZZDExceptionUpload::object();
  record->setJce_type("103");
  // The cast drops the fraction of a second: 12.9 is stored as 12.
  record->setJce_crashTime(static_cast<int64_t>(report->crashedTime));
  record->setJce_expName("NotSmoothFrameException");
  record->setJce_expMessage("There are some notsmooth frames in the main thread");
  record->setJce_expAddr("0");
  record->setJce_expuid(ZZDHelper::generateUUID());
  ZZDStringMap stacks;
  for (const auto& thread : report->threads()) {
    // The index in front keeps threads of the same name apart, as in "1worker" and "2worker".
    stacks[std::to_string(thread->index) + thread->name] =
        zzdJoin(symbolicate ? thread->callStackSymbols() : thread->callStack(), "\n");
  }
  record->setJce_allStacks(stacks);
  ZZDConstants::consoleLogf("[Zozod][Error] jce_allStacks count: %zu", stacks.size());
  // The report's first thread is recorded as the crashed one. A report without threads leaves both
  // fields unset.
  if (!report->threads().empty()) {
    const auto& first = report->threads().front();
    record->setJce_crashThread(std::to_string(first->index));
    record->setJce_callStack(zzdJoin(first->callStackSymbols(), "\n"));
  }
  std::vector<std::shared_ptr<ZZDAppInfo>> libraries;
  for (const auto& image : report->images()) {
    auto info = ZZDAppInfo::object();
    info->setJce_name(image.name);
    info->setJce_UUID(image.uuid);
    info->setJce_arch(image.arch);
    info->setJce_baseAddr(pointerText(image.baseAddress));
    // The end address has no setter of its own here and travels in the value map.
    info->setJce_valueMap(ZZDStringMap{{"A39", ZZDBinaryImage::formatAddress(image.endAddress)}});
    libraries.push_back(info);
  }
  record->setJce_libInfos(libraries);
  return record;
}

void ZZDMainRunloopMonitorManager::sendPendingData() {
  // The block captures nothing, so it may run after this manager is gone; it looks up the logic
  // manager only when the delay is over.
  base::DispatchQueue::global(base::DispatchQueue::Priority::kBackground)
      .after(pendingDelay_.load(), [] {
        ZZDLogicManager::sharedManager()->addLogic(std::make_shared<ZZDBlockLogic>(nullptr));
      });
}

}  // namespace zozod
