/*
 * Decides at launch whether the previous run was killed, and reports it if so. The evidence is a
 * set of flags in the data manager's store: this run records a safe exit or a memory warning as
 * they happen, and the next launch reads them in checkUnexpectedExit and resets them for itself. A
 * kill found there is first kept in a pending list in the store, then sent after a delay by
 * schedulePendingReports, and removed by forgetPendingReport. Atomic latches make the steps run
 * once per manager, since notifications may repeat them.
 */
#include "modules/exit/ZZDUnexpectedExitManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "core/ZozodConfig.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "core/store/ZZDMMapFile.h"
#include "core/util/ZZDHelper.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"

namespace zozod {

namespace {

std::mutex gSharedUnexpectedExitManagerMutex;
std::mutex gPendingMutex;  // the kept reports' read-modify-write
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDUnexpectedExitManager>& gSharedUnexpectedExitManager =
    *new std::shared_ptr<ZZDUnexpectedExitManager>;

// A key that is missing or holds no boolean reads as false, so a run that recorded nothing counts
// as not having left safely.
bool storedFlag(const char* key) {
  return ZZDDataManager::sharedManager()->fetchValueForKey(key).boolValue().value_or(false);
}

void logError(const char* prefix, const std::optional<ZZDError>& error) {
  if (error) ZZDConstants::consoleLog(std::string(prefix) + error->localizedDescription);
}

}  // namespace

std::shared_ptr<ZZDUnexpectedExitManager> ZZDUnexpectedExitManager::sharedManager() {
  std::lock_guard lock(gSharedUnexpectedExitManagerMutex);
  if (!gSharedUnexpectedExitManager)
    gSharedUnexpectedExitManager = std::make_shared<ZZDUnexpectedExitManager>();
  return gSharedUnexpectedExitManager;
}

// Returns the previous manager, which the caller then releases outside the lock.
std::shared_ptr<ZZDUnexpectedExitManager> ZZDUnexpectedExitManager::exchangeShared(
    std::shared_ptr<ZZDUnexpectedExitManager> manager) {
  std::lock_guard lock(gSharedUnexpectedExitManagerMutex);
  return std::exchange(gSharedUnexpectedExitManager, std::move(manager));
}

void ZZDUnexpectedExitManager::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  if (!registry.contains("ZZDUnexpectedExitManager")) {
    registry.registerModule("ZZDUnexpectedExitManager",
                            [] { return ZZDUnexpectedExitManager::sharedManager(); });
  }
}

bool ZZDUnexpectedExitManager::enableModule() {
  {
    std::lock_guard lock(mutex_);
    if (isEnabled()) return true;
    // The observers are stored in this object, so they refer to it weakly; a strong reference
    // would keep it alive through its own list.
    std::weak_ptr<ZZDUnexpectedExitManager> weak = weak_from_this();
    auto& center = base::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(ZZDApplicationLifecycleChangedNotification, nullptr,
                                            [weak](const auto&) {
                                              if (auto self = weak.lock()) {
                                                self->receivedEventNotification();
                                              }
                                            }));
    observers_.push_back(center.addObserver(ZZDApplicationDidReceivedMemoryWarningNotification,
                                            nullptr, [weak](const auto&) {
                                              if (auto self = weak.lock()) {
                                                self->didReceiveMemoryWarning();
                                              }
                                            }));
    // Has to be set before the check below, which files kills, resets the watch flags and
    // schedules reports only for an enabled module.
    setEnable(true);
  }
  // Runs after the lock is released, because schedulePendingReports locks mutex_ as well.
  checkUnexpectedExit();
  return true;
}

bool ZZDUnexpectedExitManager::disableModule() {
  // Declared outside the locked block so that the tokens are destroyed at return, when mutex_ is
  // no longer held.
  std::vector<base::ObserverToken> observers;
  {
    std::lock_guard lock(mutex_);
    if (!isEnabled()) return true;
    observers.swap(observers_);
    setEnable(false);
  }
  return true;
}

// Events 1 and 6 record a safe exit, events 2 and 3 run the launch check if it has not been
// completed yet; other events change nothing.
void ZZDUnexpectedExitManager::receivedEventNotification() {
  switch (ZZDEnvironmentInfo::sharedInfo()->lastEvent()) {
    case 1:
    case 6:
      if (!didRecored_.load()) leavingAppSafely();
      break;
    case 2:
    case 3:
      if (!didChecked_.load()) checkUnexpectedExit();
      break;
    default:
      break;
  }
}

void ZZDUnexpectedExitManager::leavingAppSafely() {
  // The order matters: a call while disabled returns before taking the latch, so a later call can
  // still record the exit. Of two concurrent calls one does the write.
  if (!isEnabled() || recording_.exchange(true)) return;
  auto store = ZZDDataManager::sharedManager();
  store->persistValue(true, ZZDPersistentExitSafelyLastSession);
  // A quit ends the process right after will-terminate: the flag must be in the file by then,
  // or the next launch reports the quit as a kill.
  store->waitForFileQueue(kSafeExitWriteLimitSeconds);
  didRecored_.store(true);
}

void ZZDUnexpectedExitManager::didReceiveMemoryWarning() {
  if (didLogLowMemoryWarning_.exchange(true)) return;
  ZZDDataManager::sharedManager()->persistValue(true, ZZDPersistentMemoryWarningLastSession);
}

// Answers true once per boot, because it stores the new identity as it compares: with "A" stored
// and "B" current it saves "B" and returns true, and the next call returns false. On a first
// launch nothing is stored, which also counts as a reboot. Without a current identity the answer
// is false.
bool ZZDUnexpectedExitManager::isCausedBySystemReboot() {
  const auto boot = ZZDDevice::currentDevice()->systemBootIdentity();
  if (!boot) return false;
  auto store = ZZDDataManager::sharedManager();
  const std::string stored = store->fetchStringForKey(ZZDPersistentPreviousSystemBootTime);
  ZZDConstants::consoleLog("[Zozod][Debug] current boot time :" + *boot +
                           " last recored boot time :" + (stored.empty() ? "(null)" : stored));
  if (stored == *boot) return false;
  store->persistValue(*boot, ZZDPersistentPreviousSystemBootTime);
  return true;
}

// Judges the previous run, then prepares the flags for this one. A reboot or a changed version
// explains the end of the previous run, so no kill is filed then. Otherwise a run that neither
// crashed nor left safely is taken as killed.
void ZZDUnexpectedExitManager::checkUnexpectedExit() {
  ZZDConstants::consoleLog("[Zozod][Debug] start check Unexpected exit");
  auto store = ZZDDataManager::sharedManager();
  const bool reboot = isCausedBySystemReboot();
  // Worked out before the test below, not inside it, so a reboot and an update at the same launch
  // are both used up in one pass. The latch has the version asked about once; a second check would
  // otherwise come back to this branch.
  const bool changed = !versionTaken_.exchange(true) && ZZDBundle::currentBundle()->isVersionChanged();
  if (reboot || changed) {
    // didChecked_ stays false on this path. The next event 2 or 3 runs the check again, finds the
    // exit marked safe, files no kill and resets the flags to watch this run.
    store->batchSave(base::ArchiveValue::Dictionary{{ZZDPersistentExitSafelyLastSession, true},
                                                    {ZZDPersistentMemoryWarningLastSession, false},
                                                    {ZZDPersistentApplicationCrashedLastSession,
                                                     false}},
                     true, [](const auto& error) { logError("[Zozod][Debug] ", error); });
    schedulePendingReports();
    return;
  }
  // Passed by one caller only; a second pass would read the flags already reset for this run and
  // take it for a killed one.
  if (didChecked_.exchange(true)) return;
  const bool crashed = storedFlag(ZZDPersistentApplicationCrashedLastSession);
  std::optional<base::ArchiveValue::Dictionary> kill;
  // A run flagged as crashed is not reported a second time as a kill.
  if (!crashed && isEnabled()) {
    const bool warned = storedFlag(ZZDPersistentMemoryWarningLastSession);
    const bool safe = storedFlag(ZZDPersistentExitSafelyLastSession);
    // The start of the run that ended, read before the write below replaces it with this run's. If
    // it is missing, NaN stands in, and since comparisons with NaN are false the memory figures
    // get no earlier-run note.
    const auto start = store->fetchValueForKey(ZZDPersistentWatchedRunStartTime).doubleValue();
    if (!safe) kill = reportUnexpectExit(warned, start.value_or(std::nan("")));
  }
  // The kill's report and the flags' reset are one write: a kill between two writes would have
  // the next launch report the same kill again, under a new id.
  base::ArchiveValue::Dictionary writes{{ZZDPersistentApplicationCrashedLastSession, false}};
  // With the module disabled only the crash flag is reset; the other flags and the start time stay
  // as they are.
  if (isEnabled()) {
    ZZDConstants::consoleLog("[Zozod][Debug] reset unexpected exit status");
    writes.insert_or_assign(ZZDPersistentExitSafelyLastSession, false);
    writes.insert_or_assign(ZZDPersistentMemoryWarningLastSession, false);
    writes.insert_or_assign(ZZDPersistentWatchedRunStartTime, runStartTime());
  }
  {
    // Held from the read of the list to its save. forgetPendingReport rewrites the same list, and
    // without the lock one of the two could undo the other's change.
    std::lock_guard lock(gPendingMutex);
    if (kill) {
      base::ArchiveValue::Array pending;
      const auto kept = store->fetchValueForKey(ZZDPersistentPendingUnexpectedExits);
      if (const auto* list = kept.array()) pending = *list;
      // Added behind reports from earlier launches that have not been sent yet, so none of them is
      // lost.
      pending.push_back(std::move(*kill));
      writes.insert_or_assign(ZZDPersistentPendingUnexpectedExits, std::move(pending));
    }
    store->batchSave(writes, true, [](const auto& error) { logError("[Zozod][Error] ", error); });
  }
  // Called whether or not a kill was found, as earlier launches may have left reports behind.
  schedulePendingReports();
}

// Gives this run's start in seconds, from the stored milliseconds: "5000" becomes 5.0. Falls back
// to the current time when the text is empty, not a number or not positive.
double ZZDUnexpectedExitManager::runStartTime() {
  const double now = base::Clock::wallTime();
  const std::string sdkStart = ZZDCrashContext::storedStartTime();  // ms since 1970
  if (sdkStart.empty()) return now;
  char* end = nullptr;
  const double ms = std::strtod(sdkStart.c_str(), &end);
  if (end == sdkStart.c_str() || !(ms > 0)) return now;
  // A start later than now, possible after the clock was set back, would make this run's own
  // memory samples look older than the run.
  return std::min(now, ms / 1000.0);
}

// Builds the pending entry for a killed run, once per manager. The uid is made here and stored
// with the entry, so that later attempts to send it use the same one.
std::optional<base::ArchiveValue::Dictionary> ZZDUnexpectedExitManager::reportUnexpectExit(
    bool warned, double runStart) {
  if (reported_.exchange(true)) return std::nullopt;
  ZZDConstants::consoleLog("[Zozod][Info] SIGKILL detected for previous session");
  ZZDConstants::consoleLog("[Zozod][Debug] report unexpected exit crash");
  std::string reason = kReason;
  if (warned) reason += kWarnedReason;
  std::string memory;
  // The monitor first touches its file 3 s after its start, so a check at launch still finds the
  // record left by an earlier run.
  if (ZZDMemoryMonitorManager::sharedManager()->isEnabled()) {
    const auto path = ZZDMemoryMonitorManager::stateFilePath();
    ZZDProcessMemoryRecord record{};
    auto file = ZZDMMapFile::openZZDMMapFile(path.string(), ZZDMMapFile::kRecordSize);
    if (file && file->readZZDMMapFile(&record)) {
      memory = ZZDDevice::getProcessMemoryInfoStr(&record);
      // The file outlives runs: a run killed before its first sample (never at its start) leaves
      // the one before it.
      if (record.timestamp <= runStart) memory = kEarlierRunMemoryNote + memory;
    } else {
      // The file is released before it is deleted. remove returns false without an error when
      // there was no file, so the log line below then shows 0.
      file.reset();
      std::error_code error;
      const bool removed = std::filesystem::remove(path, error);
      if (error) {
        ZZDConstants::consoleLog("[Zozod][Debug] delete memoryinfo file error:" + error.message());
      }
      ZZDConstants::consoleLogf("[Zozod][Debug] delete memoryinfo file success:%d ", removed);
    }
  }
  if (auto config = ZZDSDKManager::sharedManager()->config()) {
    if (auto delegate = config->delegate.lock()) {
      if (auto attachment = delegate->attachmentForSigkill()) memory += *attachment;
    }
  }
  // Kept in the store until sent: the send waits for the delay, and this launch may die before it.
  return base::ArchiveValue::Dictionary{{"uid", ZZDHelper::generateUUID()},
                                        {"reason", reason},
                                        {"memory", memory},
                                        {"time", static_cast<int64_t>(ZZDHelper::currentTimeStamp())}};
}

// One send is scheduled per manager. The enabled test comes first, so a call while disabled does
// not use up the latch.
void ZZDUnexpectedExitManager::schedulePendingReports() {
  if (!isEnabled() || scheduled_.exchange(true)) return;
  Reporter reporter;
  {
    std::lock_guard lock(mutex_);
    // Copied now, so a reporter set after this point is not used by the scheduled send.
    reporter = reporter_;
  }
  // Captures the reporter but not the manager, so the send takes place even if the manager is
  // disabled or gone by then.
  base::DispatchQueue::global().after(reportDelay_.load(), [reporter] {
    // Read when the delay is over, and copied so that the lock is free during the loop:
    // forgetPendingReport takes the same mutex and would deadlock if it were called with the lock
    // held.
    base::ArchiveValue::Array pending;
    {
      std::lock_guard lock(gPendingMutex);
      const auto value =
          ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentPendingUnexpectedExits);
      if (const auto* list = value.array()) pending = *list;
    }
    for (const auto& entry : pending) {
      const auto* values = entry.dictionary();
      if (!values) continue;
      // A field that is missing or not a string becomes empty text, so an incomplete entry is
      // still sent.
      auto text = [&](const char* key) {
        const auto it = values->find(key);
        const std::string* found = it == values->end() ? nullptr : it->second.string();
        return found ? *found : std::string();
      };
      const std::string uid = text("uid");
      auto exception = ZZDCrashUserException::exceptionWithCategory(
          ZZDCrashUserException::kCategoryCocoa, "SIGKILL");
      exception.reason = text("reason");
      exception.ofEarlierRun = true;
      exception.userCallStack = {};
      exception.extraInfo = {{ZZDUnexpectedExitMemoryInfoKey, text("memory")}};
      if (const auto it = values->find("time"); it != values->end()) {
        exception.occurTime = static_cast<double>(it->second.integerValue().value_or(0));
      }
      // A reporter takes the place of the crash manager, and its entry is forgotten as soon as it
      // returns.
      if (reporter) {
        reporter(exception);
        forgetPendingReport(uid);
        continue;
      }
      // The same uid at every try: a record stored twice is one record.
      auto record = ZZDCrashManager::recordOfUserException(exception);
      if (!uid.empty()) record->setJce_expuid(uid);
      // The entry leaves the store when this callback runs. If the process ends earlier, the entry
      // is still there for the next launch to send.
      ZZDCrashManager::sharedManager()->sendCrashReport(record,
                                                        [uid] { forgetPendingReport(uid); });
    }
  });
}

// Reads the list afresh instead of using the sender's copy, because other entries may have been
// added or removed since. With A and B stored, forgetting B writes back A.
void ZZDUnexpectedExitManager::forgetPendingReport(const std::string& uid) {
  std::lock_guard lock(gPendingMutex);
  auto store = ZZDDataManager::sharedManager();
  const auto value = store->fetchValueForKey(ZZDPersistentPendingUnexpectedExits);
  const auto* list = value.array();
  if (!list) return;
  base::ArchiveValue::Array kept;
  for (const auto& entry : *list) {
    const auto* values = entry.dictionary();
    const std::string* id = nullptr;
    if (values) {
      if (const auto it = values->find("uid"); it != values->end()) id = it->second.string();
    }
    // Entries without a readable uid cannot be matched and are kept.
    if (!id || *id != uid) kept.push_back(entry);
  }
  // When the last entry goes, an empty value is stored in place of an empty array.
  store->persistValue(kept.empty() ? base::ArchiveValue() : base::ArchiveValue(kept),
                      ZZDPersistentPendingUnexpectedExits);
}

// Has to be called before enableModule to take effect, since the check there already schedules the
// send with the reporter set at that time.
void ZZDUnexpectedExitManager::setReporter(Reporter reporter) {
  std::lock_guard lock(mutex_);
  reporter_ = std::move(reporter);
}

}  // namespace zozod
