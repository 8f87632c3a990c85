#include "modules/analytics/ZZDAnalyticsManager.h"

#include <mutex>

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "base/Value.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "modules/analytics/ZZDAnalyticsLogic.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/logic/ZZDLogicManager.h"

namespace zozod {
namespace {

std::mutex gSharedAnalyticsManagerMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDAnalyticsManager>& gSharedAnalyticsManager =
    *new std::shared_ptr<ZZDAnalyticsManager>;

int64_t now() { return ZZDHelper::currentTimeStamp(); }

void logHandler(const char* name) {
  ZZDConstants::consoleLogf("[Zozod][Debug] \nZZDAnalyticsManager | lifecycle %s event\n", name);
}

}  // namespace

std::shared_ptr<ZZDAnalyticsManager> ZZDAnalyticsManager::sharedManager() {
  std::lock_guard lock(gSharedAnalyticsManagerMutex);
  if (!gSharedAnalyticsManager) gSharedAnalyticsManager = std::make_shared<ZZDAnalyticsManager>();
  return gSharedAnalyticsManager;
}

std::shared_ptr<ZZDAnalyticsManager> ZZDAnalyticsManager::exchangeShared(
    std::shared_ptr<ZZDAnalyticsManager> manager) {
  std::lock_guard lock(gSharedAnalyticsManagerMutex);
  std::swap(gSharedAnalyticsManager, manager);
  return manager;
}

ZZDAnalyticsManager::ZZDAnalyticsManager()
    : recordQueue_(base::DispatchQueue::createSerial("com.duvuzar.zozod.analytics.records")) {}

void ZZDAnalyticsManager::waitForRecords() { recordQueue_->sync([] {}); }

void ZZDAnalyticsManager::registerModule() {
  auto& registry = ZZDModuleRegistry::shared();
  if (registry.contains("ZZDAnalyticsManager")) return;
  registry.registerModule("ZZDAnalyticsManager", [] { return sharedManager(); });
  ZZDCrashContext::setProvider(ZZDCrashContext::kLastSessionUseInfo, [] {
    base::Value info = base::Value::object();
    for (const auto& [key, value] : sharedManager()->lastSessionUseInfo()) info[key] = value;
    return base::toJsonString(info);
  });
}

bool ZZDAnalyticsManager::enableModule() {
  if (isEnabled()) return true;
  setJobFinished(false);
  std::weak_ptr<ZZDAnalyticsManager> weak = weak_from_this();
  auto& center = base::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(
      ZZDApplicationLifecycleChangedNotification, nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->receivedEvent(ZZDEnvironmentInfo::sharedInfo()->lastEvent());
      }));
  observers_.push_back(
      center.addObserver(kZZDCrashedNotification, nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->applicationDidCrashed();
      }));
  // Unsent records stay across an update: the package lives in its own folder, which this
  // (long-standing) removal of the default folder's key does not reach.
  if (ZZDBundle::currentBundle()->isVersionChanged()) {
    ZZDDataManager::sharedManager()->deleteFileWithKey(ZZDPersistentUserInfoFileName,
                                                       ZZDPersistenceTypeDefault, false);
  }
  setLaunchTimestamp(now());
  setEnable(true);
  coldStart_.store(true);
  inProgress_.store(true);
  setActiveTimestamp(now());
  recordEvent();
  setJobFinished(true);
  return true;
}

bool ZZDAnalyticsManager::disableModule() {
  if (!isEnabled()) return true;
  observers_.clear();
  setEnable(false);
  return true;
}

int64_t ZZDAnalyticsManager::loadTimestamp(std::atomic<int64_t>& field, const char* key) {
  int64_t value = field.load();
  if (value != 0) return value;
  const auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(key);
  value = stored.isNumber() ? stored.integerValue().value_or(0) : 0;
  int64_t expected = 0;
  field.compare_exchange_strong(expected, value);
  return field.load();
}

int64_t ZZDAnalyticsManager::launchTimestamp() {
  return loadTimestamp(launchTimestamp_, ZZDPersistentLaunchTimeKey);
}
int64_t ZZDAnalyticsManager::activeTimestamp() {
  return loadTimestamp(activeTimestamp_, ZZDPersistentActiveTimeKey);
}
int64_t ZZDAnalyticsManager::inActiveTimestamp() {
  return loadTimestamp(inActiveTimestamp_, ZZDPersistentInActiveTimeKey);
}

void ZZDAnalyticsManager::setLaunchTimestamp(int64_t ms) {
  launchTimestamp_.store(ms);
  if (ms != 0) ZZDDataManager::sharedManager()->persistValue(ms, ZZDPersistentLaunchTimeKey);
}

void ZZDAnalyticsManager::setActiveTimestamp(int64_t ms) {
  activeTimestamp_.store(ms);
  if (ms != 0) ZZDDataManager::sharedManager()->persistValue(ms, ZZDPersistentActiveTimeKey);
  setInActiveTimestamp(0);
}

void ZZDAnalyticsManager::setInActiveTimestamp(int64_t ms) {
  if (inActiveTimestamp() == ms) return;
  inActiveTimestamp_.store(ms);
  ZZDDataManager::sharedManager()->persistValue(ms, ZZDPersistentInActiveTimeKey);
}

int8_t ZZDAnalyticsManager::zozodStartType() const {
  if (bCustomReport_.load()) return kCustomStart;
  return coldStart_.load() ? kColdStart : kHotStart;
}

void ZZDAnalyticsManager::receivedEvent(int64_t event) {
  switch (event) {
    case 1:
      logHandler("didEnterBackgroundHandler");
      inProgress_.store(false);
      coldStart_.store(false);
      break;
    case 2:
      logHandler("willEnterForegroundHandler");
      break;
    case 3:
      logHandler("didFinishLaunchingHandler");
      break;
    case 4:
      logHandler("didBecomeActiveHandler");
      didBecomeActive();
      break;
    case 5:
      logHandler("willResignActiveHandler");
      setInActiveTimestamp(now());
      inProgress_.store(false);
      coldStart_.store(false);
      break;
    case 6:
      logHandler("willTerminateHandler");
      inProgress_.store(false);
      coldStart_.store(false);
      base::UserDefaults::standardUserDefaults()->setInteger(ZZDPersistentExitedOnStartUpLimitKey,
                                                             0);
      break;
    default:
      break;
  }
}

void ZZDAnalyticsManager::didBecomeActive() {
  if (inProgress_.exchange(true)) return;
  recordPrevUseTime();
  setActiveTimestamp(now());
  recordEvent();
}

void ZZDAnalyticsManager::applicationDidCrashed() {
  setInActiveTimestamp(now());
  base::ArchiveValue::Dictionary info;
  for (const auto& [key, value] : lastSessionUseInfo()) info[key] = base::ArchiveValue(value);
  ZZDDataManager::sharedManager()->saveValue(base::ArchiveValue(std::move(info)),
                                             ZZDTemporaryValueLastSessionUseInfo);
}

void ZZDAnalyticsManager::recordPrevUseTime() {
  previousActiveTimestamp_.store(0);
  previousInActiveTimestamp_.store(0);
  previousUsedTime_.store(0);
  const int64_t active = activeTimestamp();
  const int64_t inactive = inActiveTimestamp();
  if (active == 0 || inactive == 0) return;
  if (inactive <= active) {
    ZZDConstants::consoleLogf("[Zozod][Debug] %lld <= %lld", static_cast<long long>(inactive),
                              static_cast<long long>(active));
    return;
  }
  previousActiveTimestamp_.store(active);
  previousInActiveTimestamp_.store(inactive);
  previousUsedTime_.store(inactive - active);
  const auto crashed = ZZDDataManager::sharedManager()->fetchValueForKey(
      ZZDPersistentApplicationCrashedLastSession);
  crashedLastSession_.store(crashed.isNumber() && crashed.integerValue().value_or(0) != 0);
  ZZDConstants::consoleLogf(
      "[Zozod][Debug] \nReocred Last Session Used Time:\npreviousActiveTimestamp %lld\n "
      "previousInActiveTimestamp %lld\n previousUsedTime %.3f\n crashedLastSession %d\n",
      static_cast<long long>(active), static_cast<long long>(inactive),
      static_cast<double>(inactive - active) / 1000.0, crashedLastSession_.load() ? 1 : 0);
  zzdScheduleCrashContextPublish();
}

ZZDStringMap ZZDAnalyticsManager::lastSessionUseInfo() const {
  const int64_t active = previousActiveTimestamp_.load();
  const int64_t inactive = previousInActiveTimestamp_.load();
  const int64_t used = previousUsedTime_.load();
  if (active == 0 || inactive == 0 || used == 0) return {};
  const auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentTimeDelta);
  const int64_t delta = stored.isNumber() ? stored.integerValue().value_or(0) : 0;
  const std::string start = std::to_string(active + delta);
  return {{"F02", start},
          {"F03", std::to_string(inactive + delta)},
          {"F05", std::to_string(used)},
          {"F04", start},
          {"F07", crashedLastSession_.load() ? "1" : "0"}};
}

void ZZDAnalyticsManager::reportAnalyticsEvent() {
  const int64_t time = now();
  int64_t last = lastCustomReportTime_.load();
  do {
    if (time - last <= kCustomReportIntervalMs) {
      ZZDConstants::consoleLog("[Zozod][Debug] ZZDAnalyticsManager | analytics custom report limited");
      return;
    }
  } while (!lastCustomReportTime_.compare_exchange_weak(last, time));
  ZZDConstants::consoleLog("[Zozod][Debug] ZZDAnalyticsManager | analytics custom report");
  bCustomReport_.store(true);
  recordEvent();
}

void ZZDAnalyticsManager::recordEvent() {
  // The kind of start and its time are taken now; a phase change while the record is built
  // elsewhere must not alter them.
  const int8_t startType = zozodStartType();
  const bool coldStart = coldStart_.load();
  const int64_t activeTime = activeTimestamp();
  bCustomReport_.store(false);
  std::weak_ptr<ZZDAnalyticsManager> weak = weak_from_this();
  recordQueue_->async([weak, startType, coldStart, activeTime] {
    auto self = weak.lock();
    if (!self) return;
    auto info = self->createSummaryInfo(startType, coldStart, activeTime);
    if (!info) return;
    ZZDConstants::consoleLogf(
        "[Zozod][Debug] \nZozodAppLifacycleManager | %s will start logic with info : %s\n",
        coldStart ? "C" : "H", info->jce_sessionId().value_or("").c_str());
    ZZDLogicManager::sharedManager()->addLogic(std::make_shared<ZZDAnalyticsLogic>(info));
  });
}

std::shared_ptr<ZZDSummaryInfo> ZZDAnalyticsManager::createSummaryInfo(int8_t startType,
                                                                       bool coldStart,
                                                                       int64_t activeTime) {
  auto store = ZZDDataManager::sharedManager();
  auto strategy = store->fetchValueForKey(ZZDPersistentStrategy).object<ZZDRuzStrategy>();
  if ((!strategy || !strategy->jce_enableUserInfo()) && !coldStart) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] AppLifacycleManager | will not record start events because Reporter is "
        "disabled");
    return nullptr;
  }
  auto info = ZZDSummaryInfo::object();
  info->setJce_startType(startType);
  info->setJce_coldStart(coldStart);
  const int64_t startTime = ZZDHelper::fixedTimestamp(activeTime);
  info->setJce_startTime(startTime);
  const std::string sessionId = std::to_string(startTime);
  info->setJce_sessionId(sessionId);
  store->saveValue(sessionId, ZZDTemporaryValueSessionID);
  const std::string userId = store->fetchStringForKey(ZZDTemporaryValueUserId);
  info->setJce_userId(userId.empty() ? "Unknown" : userId);
  info->setJce_gatewayIp(store->fetchStringForKey(ZZDPersistentGatewayIP));
  info->setJce_proceName(ZZDBundle::currentBundle()->processName());
  info->setJce_valueMap(lastSessionUseInfo());
  zzdScheduleCrashContextPublish();
  return info;
}

}  // namespace zozod
