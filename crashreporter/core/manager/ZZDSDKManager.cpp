/*
 * Runs the SDK from launch onwards. startWithAppId() refuses a launch that follows too soon on an
 * unfinished start, keeps the configuration, then calls loadStrategy(), constructModules() and
 * start(), in that order because each uses what the one before left behind. Modules are found by
 * class name in the registry. Later strategy changes arrive through dataManagerNotifyValue() and
 * switch modules on or off again. The manager's own fields are guarded by mutex_, and its getters
 * hand out copies. User values, tags and addresses go to the data store, while exception reports
 * go to the crash module on a global queue.
 */
#include "core/manager/ZZDSDKManager.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/analytics/ZZDAnalyticsManager.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"
#include "modules/exit/ZZDUnexpectedExitManager.h"
#include "modules/extension/ZZDExtensionExceptionManager.h"
#include "modules/stall/ZZDMainRunloopMonitorManager.h"
#include "modules/tracker/ZZDMartianTracker.h"

#include <cxxabi.h>

#include <cstdlib>
#include <regex>
#include <typeinfo>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Strings.h"
#include "base/UserDefaults.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/jce/ZZDJceObject.h"
#include "core/log/ZZDLogger.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModuleInterfaces.h"
#include "core/records/RuzRecords.h"
#include "core/util/ZZDHelper.h"

namespace zozod {

namespace {

std::mutex gSharedSDKManagerMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDSDKManager>& gSharedSDKManager = *new std::shared_ptr<ZZDSDKManager>;

std::shared_ptr<base::UserDefaults> defaults() { return base::UserDefaults::standardUserDefaults(); }

// The contains() checks keep a getter registered earlier under these two names, because
// registerModule() would replace it.
void registerBasicModules() {
  auto& registry = ZZDModuleRegistry::shared();
  if (!registry.contains("ZZDReachability")) {
    registry.registerModule("ZZDReachability", [] { return ZZDReachability::sharedReachability(); });
  }
  if (!registry.contains("ZZDEnvironmentInfo")) {
    registry.registerModule("ZZDEnvironmentInfo", [] { return ZZDEnvironmentInfo::sharedInfo(); });
  }
  ZZDCrashManager::registerModule();
  ZZDMartianTracker::registerModule();
  ZZDAnalyticsManager::registerModule();
  ZZDExtensionExceptionManager::registerModule();
  ZZDMainRunloopMonitorManager::registerModule();
  ZZDMemoryMonitorManager::registerModule();
  ZZDUnexpectedExitManager::registerModule();
}

// A strategy without a value map, or a map without the key, counts as the flag being off.
bool valueMapFlag(const ZZDRuzStrategy& strategy, const std::string& key) {
  if (!strategy.jce_valueMap()) return false;
  auto it = strategy.jce_valueMap()->find(key);
  return it != strategy.jce_valueMap()->end() && base::boolValue(it->second);
}

// JCE failures go to the SDK's log as well as the console.
void logJceLine(std::string_view line) {
  ZZDLogger::log(std::string(line), 2, __FILE__, __func__, __LINE__, std::nullopt);
  ZZDConstants::consoleLog(line);
}

}  // namespace

// The first call builds the manager while the mutex is held, and the constructor registers the
// modules. Registration code must therefore not call sharedManager(), which would wait on the same
// mutex.
std::shared_ptr<ZZDSDKManager> ZZDSDKManager::sharedManager() {
  std::lock_guard lock(gSharedSDKManagerMutex);
  if (!gSharedSDKManager) gSharedSDKManager = std::make_shared<ZZDSDKManager>();
  return gSharedSDKManager;
}

// Returns the manager that was shared before, so the caller can put it back. After null is swapped
// in, the next sharedManager() call builds a fresh one.
std::shared_ptr<ZZDSDKManager> ZZDSDKManager::exchangeShared(std::shared_ptr<ZZDSDKManager> manager) {
  std::lock_guard lock(gSharedSDKManagerMutex);
  std::swap(gSharedSDKManager, manager);
  return manager;
}

ZZDSDKManager::ZZDSDKManager() { registerBasicModules(); }

// Wall time counts from 1970 and the stored stamps from 2001, so a wall time of 978307260 gives
// 60. The stamps compared in shouldEnableSDK() and shouldEnableModule() are on this scale.
double ZZDSDKManager::referenceDateNow() {
  return base::Clock::wallTime() - ZZDConstants::kReferenceDateOffset;
}

std::string ZZDSDKManager::sdkVersion() { return ZZDConstants::kSDKVersion; }

void ZZDSDKManager::startWithAppId(const std::optional<std::string>& appId, bool developmentDevice,
                                   std::shared_ptr<const ZZDSDKConfig> config) {
  // Returns silently when the SDK is already started or the id is missing or shorter than two
  // UTF-16 units: "a" is refused, "ab" is accepted.
  if (isStarted() || !appId || base::utf16Length(*appId) < 2) return;
  if (!config) config = std::make_shared<ZZDSDKConfig>();
  registerRuzRecords();

  auto userDefaults = defaults();
  // Counts launches in a row that did not last long enough for the reset below. The old count is
  // compared before this launch is added, so the flag goes up on the launch after
  // kCrashOnStartLimit short ones. Reaching the limit does not stop the start: it is only kept for
  // isAppCrashedOnStartUpExceedTheLimit().
  const int64_t shortLaunches = userDefaults->integerForKey(ZZDPersistentExitedOnStartUpLimitKey);
  if (shortLaunches >= kCrashOnStartLimit) {
    std::lock_guard lock(mutex_);
    crashedOverFlow_ = true;
  }
  userDefaults->setInteger(ZZDPersistentExitedOnStartUpLimitKey, shortLaunches + 1);
  // A process that lives five seconds and still serves its main queue clears the count. This is
  // scheduled before shouldEnableSDK(), so a launch on which the SDK stays off clears it too.
  base::DispatchQueue::main().after(5, [] {
    auto d = defaults();
    d->setInteger(ZZDPersistentExitedOnStartUpLimitKey, 0);
    d->synchronize();
  });

  if (!shouldEnableSDK(*appId)) {
    ZZDConstants::consoleLog("[Zozod][Error] will not start sdk this time!");
    return;
  }
  // The stamp is written before the real work begins and removed as the last step of start(). If
  // the process dies in between, the stamp stays behind and shouldEnableSDK() finds it on the next
  // launch.
  setInProgress(true);
  started_.store(true);
  {
    std::lock_guard lock(mutex_);
    config_ = config;
  }
  ZZDConstants::enableDebugLog(config->debugMode);
  ZZDLogger::initLogger(config->customizedLogLevelReport, config->debugMode);
  ZZDJceObject::setLogHandler(&logJceLine);

  auto store = ZZDDataManager::sharedManager();
  // The handler holds the store weakly, so installing it does not keep the store alive. Without a
  // store, or with a stored delta that is not a number, it answers "no value" and not zero.
  ZZDHelper::setTimeDeltaSource([weak = std::weak_ptr<ZZDDataManager>(store)]()
                                    -> std::optional<int64_t> {
    auto store = weak.lock();
    if (!store) return std::nullopt;
    const auto delta = store->fetchValueForKey(ZZDPersistentTimeDelta);
    return delta.isNumber() ? delta.integerValue() : std::nullopt;
  });
  store->saveValue(*appId, ZZDTemporaryValueAppId, false, [](const auto& error) {
    if (error) {
      ZZDConstants::consoleLog("[Zozod][Error] persist appid error : " +
                               error->localizedDescription);
    }
  });
  store->saveValue(std::to_string(ZZDHelper::currentTimeStamp()), ZZDTemporaryValueSDKStartTime);
  auto bundle = ZZDBundle::currentBundle();
  if (!config->channel.empty()) bundle->setCustomizedChannel(config->channel);
  if (!config->version.empty()) bundle->setCustomizedVersion(config->version);
  if (!config->deviceIdentifier.empty()) {
    store->saveValue(config->deviceIdentifier, ZZDPersistentDeviceId, false, [](const auto& error) {
      if (error) {
        ZZDConstants::consoleLog("[Zozod][Error] persist device id error : " +
                                 error->localizedDescription);
      }
    });
  }
  if (!config->applicationGroupIdentifier.empty()) {
    store->saveValue(config->applicationGroupIdentifier,
                     ZZDTemporaryValueApplicationGroupIdentifier, false, [](const auto& error) {
                       if (error) {
                         ZZDConstants::consoleLog(
                             "[Zozod][Error] persist applicationGroupIdentifier error : " +
                             error->localizedDescription);
                       }
                     });
  }
  // Comes before loadStrategy(), because a default strategy takes its addresses from
  // defaultTLSRequestUrl(), which looks for a stored override first.
  setCrashRequestURL(config->crashServerUrl);
  if (developmentDevice) ZZDDevice::currentDevice()->setDevelopmentDevice(true);
  // The registry returns the general module type, so the cast asks whether this one accepts a
  // filter; an unregistered module gives null and is passed over. The filter is handed over before
  // start() enables the crash module.
  if (auto crash = std::dynamic_pointer_cast<ZZDExcludeModuleFilterTarget>(
          ZZDModuleRegistry::shared().instance("ZZDCrashManager"))) {
    crash->setExcludeModuleFilter(config->excludeModuleFilter);
  }
  // Worked out now, off the caller's thread, so reports never wait for it (and a crash never has
  // to work it out).
  base::DispatchQueue::global(base::DispatchQueue::Priority::kBackground).async([] {
    ZZDDevice::currentDevice()->deviceIdentifier();
  });
  // The order matters: constructModules() picks modules by the strategy loaded here, and start()
  // goes through the list that constructModules() leaves in modules_.
  loadStrategy();
  constructModules();
  start();
}

// Decides whether this launch may run the SDK at all. A recorded version that differs from the
// current one wins over everything else, so an upgraded SDK starts even if the previous version
// died while starting. Otherwise the stamp left by an unfinished start blocks launches until
// kSelfProtectionSeconds have passed.
bool ZZDSDKManager::shouldEnableSDK(const std::string&) {
  auto userDefaults = defaults();
  if (auto seen = userDefaults->objectForKey(ZZDSDKVersionKey);
      seen && seen->is_string() && seen->get<std::string>() != sdkVersion()) {
    userDefaults->setString(ZZDSDKVersionKey, sdkVersion());
    userDefaults->synchronize();
    ZZDConstants::consoleLog("[Zozod][Debug] SDK ver changed");
    return true;
  }
  auto stamp = userDefaults->objectForKey(ZZDSDKInProgressKey);
  // A missing stamp means that the last start got to its end; a value that is not a number is
  // treated the same way.
  if (!stamp || !stamp->is_number()) return true;
  const double began = stamp->get<double>();
  const double now = referenceDateNow();
  // The limit itself still counts as too soon. If the clock was set back behind the stamp, the
  // difference is negative and the launch is refused as well.
  if (now - began <= kSelfProtectionSeconds) {
    ZZDConstants::consoleLog(
        "[Zozod][Debug] SDK self protection ! ! ! will not start this time");
    return false;
  }
  ZZDConstants::consoleLogf(
      "[Zozod][Debug] enable sdk last exception time : %.0f now: %.0f Interval : %.0f", began, now,
      now - began);
  return true;
}

// Does nothing when the state is unchanged, so a second call with true does not move the stamp
// forward. The defaults are synchronized at once because the stamp matters precisely when the
// process dies soon afterwards.
void ZZDSDKManager::setInProgress(bool inProgress) {
  std::lock_guard lock(mutex_);
  if (inProgress_ == inProgress) return;
  inProgress_ = inProgress;
  auto userDefaults = defaults();
  if (inProgress) {
    userDefaults->setDouble(ZZDSDKInProgressKey, referenceDateNow());
  } else {
    userDefaults->removeObjectForKey(ZZDSDKInProgressKey);
  }
  userDefaults->synchronize();
}

bool ZZDSDKManager::inProgress() const {
  std::lock_guard lock(mutex_);
  return inProgress_;
}

bool ZZDSDKManager::isAppCrashedOnStartUpExceedTheLimit() const {
  std::lock_guard lock(mutex_);
  return crashedOverFlow_;
}

// Used when the store holds no strategy. The four addresses start out identical, taken from the
// endpoint configured at the moment of the call; a strategy received later can set them apart.
std::shared_ptr<ZZDRuzStrategy> ZZDSDKManager::defaultStrategy() {
  auto strategy = ZZDRuzStrategy::object();
  strategy->setJce_enable(true);
  strategy->setJce_enableUserInfo(true);
  strategy->setJce_enableQuery(true);
  strategy->setJce_strategylastUpdateTime(0);
  const std::string url = ZZDConstants::defaultTLSRequestUrl();
  strategy->setJce_url(url);
  strategy->setJce_expUrl(url);
  strategy->setJce_httpsUrl(url);
  strategy->setJce_httpsExpUrl(url);
  // "B1" is the flag that constructModules() and updateModule() check before running
  // ZZDMainRunloopMonitorManager. It is not enough alone, since the configuration's monitorEnabled
  // must be set too.
  strategy->setJce_valueMap(ZZDStringMap{{"B1", "1"}, {"B2", "1"}});
  auto security = ZZDRuzSecurity::object();
  security->setJce_encKey("%~&R=R&?");
  security->setJce_encPubKey("Q[%J%J%]");
  strategy->setJce_security(security);
  strategy->setJce_eventRecordCount(0);
  strategy->setJce_eventTimeInterval(60);
  return strategy;
}

// A stored strategy is taken as it is. Otherwise the default goes into strategy_ first, so that
// constructModules() can read it without waiting for the save, and is then written to the store.
void ZZDSDKManager::loadStrategy() {
  auto store = ZZDDataManager::sharedManager();
  auto stored = store->fetchValueForKey(ZZDPersistentStrategy).object<ZZDRuzStrategy>();
  if (stored) {
    ZZDConstants::consoleLog("[Zozod][Debug] load strategy from kv");
    std::lock_guard lock(mutex_);
    strategy_ = stored;
    return;
  }
  ZZDConstants::consoleLog("[Zozod][Debug] load default strategy");
  auto strategy = defaultStrategy();
  {
    std::lock_guard lock(mutex_);
    strategy_ = strategy;
  }
  // Weak references keep a pending save from prolonging the life of the manager or the store.
  // weak_from_this() needs a manager owned by a shared_ptr, as sharedManager() makes it; for any
  // other the reference is empty and the subscription below is skipped.
  std::weak_ptr<ZZDSDKManager> weak = weak_from_this();
  std::weak_ptr<ZZDDataManager> weakStore = store;
  store->saveValue(base::ArchiveValue(strategy), ZZDPersistentStrategy, true,
                   [weak, weakStore](const std::optional<ZZDError>& error) {
                     auto self = weak.lock();
                     auto store = weakStore.lock();
                     // Subscribes once the save has completed, and does so even when it reported
                     // an error, so that later strategies still reach dataManagerNotifyValue().
                     if (self && store) store->addSubscriber(self, ZZDPersistentStrategy);
                     if (error) {
                       ZZDConstants::consoleLog("[Zozod][Error] " + error->localizedDescription);
                     }
                   });
}

std::vector<std::string> ZZDSDKManager::basicModules() {
  return {"ZZDReachability", "ZZDEnvironmentInfo"};
}

// Only draws up the list; nothing is enabled until start(). With an enabled strategy, a default
// configuration and no recent stamps, the list is ZZDReachability, ZZDEnvironmentInfo,
// ZZDAnalyticsManager, ZZDCrashManager, ZZDExtensionExceptionManager and ZZDMartianTracker.
// start() enables them in this order.
void ZZDSDKManager::constructModules() {
  auto current = strategy();
  auto cfg = config();
  if (!cfg) cfg = std::make_shared<ZZDSDKConfig>();
  std::vector<std::string> names = basicModules();
  // Leaves out a module whose own stamp is recent. The two basic modules are already in the list
  // and are not put to this check.
  auto add = [&](const std::string& name) {
    if (shouldEnableModule(name)) names.push_back(name);
  };
  const bool enable = current && current->jce_enable();
  add("ZZDAnalyticsManager");
  if (enable) {
    ZZDConstants::consoleLog("[Zozod][Debug] add module crash");
    add("ZZDCrashManager");
  }
  // Needs three consents: the strategy as a whole, its "B1" flag, and monitorEnabled from the
  // application's configuration, which is off by default.
  if (enable && current && valueMapFlag(*current, "B1") && cfg->monitorEnabled) {
    add("ZZDMainRunloopMonitorManager");
  }
  if (enable) add("ZZDExtensionExceptionManager");
  if (cfg->viewControllerTrackingEnable) add("ZZDMartianTracker");
  if (cfg->unexpectedTerminatingDetectionEnable) {
    add("ZZDMemoryMonitorManager");
    add("ZZDUnexpectedExitManager");
  }
  std::string list;
  for (const auto& name : names) list += name + ",";
  ZZDConstants::consoleLog("[Zozod][Debug] moduleNames:" + list);
  std::vector<ZZDModule> built;
  for (const auto& name : names) built.emplace_back(name);
  // The list is built first and moved in under the lock, so modules() returns either the old list
  // or the complete new one.
  std::lock_guard lock(mutex_);
  modules_ = std::move(built);
}

// Applies the rule of shouldEnableSDK() to a single module. The stamp is stored under the class
// name, written by setJobFinished(false) and removed by setJobFinished(true), so one that is still
// there means that a job did not finish. Modules without a numeric stamp are allowed.
bool ZZDSDKManager::shouldEnableModule(const std::string& className) {
  const auto stamp = ZZDDataManager::sharedManager()->fetchValueForKey(className);
  if (!stamp.isNumber()) {
    ZZDConstants::consoleLogf("[Zozod][Debug] enable module : %s last exception time : (null)",
                              className.c_str());
    return true;
  }
  // Reading the optional directly relies on the isNumber() check above.
  const double began = *stamp.doubleValue();
  const double now = referenceDateNow();
  if (now - began <= kSelfProtectionSeconds) {
    ZZDConstants::consoleLogf(
        "[Zozod][Debug] disable module : %s last exception time : %.0f now: %.0f",
        className.c_str(), began, now);
    return false;
  }
  ZZDConstants::consoleLogf(
      "[Zozod][Debug] enable module : %s last exception time : %.0f now: %.0f Interval : %.0f",
      className.c_str(), began, now, now - began);
  return true;
}

// Makes one pass over modules_ in the life of the manager. The flag is tested and set under one
// lock, so of two simultaneous callers only one goes through the modules.
void ZZDSDKManager::start() {
  {
    std::lock_guard lock(mutex_);
    if (modulePassDone_) return;
    modulePassDone_ = true;
  }
  started_.store(true);
  // Works on a copy of the list, so mutex_ is not held while the modules run their own enabling
  // code.
  for (const auto& module : modules()) {
    if (findModuleWithClass(module.className())) continue;
    // A module that refuses or fails is logged and passed over, and the ones after it still get
    // their turn.
    if (toggleModule(module, true)) {
      std::lock_guard lock(mutex_);
      enabledModules_.push_back(module);
    } else {
      ZZDConstants::consoleLogf("[Zozod][Debug] enable module error [ %s ]",
                                module.moduleName().c_str());
    }
  }
  // Reached once each module has had its turn, whether it succeeded or not. Removing the stamp
  // marks the start as complete, so the next launch is not held back.
  setInProgress(false);
}

// Switches one module through the registry. An empty name, an unregistered class or a veto from
// shouldEnable() gives false; the veto is asked for when enabling, not when disabling. Adding a
// module to enabledModules_ after a success is left to start().
bool ZZDSDKManager::toggleModule(const ZZDModule& module, bool enable) {
  if (module.className().empty()) return false;
  auto instance = ZZDModuleRegistry::shared().instance(module.className());
  if (!instance) return false;
  const char* action = enable ? "enable" : "disable";
  if (enable && !instance->shouldEnable()) {
    ZZDConstants::consoleLogf(
        "[Zozod][Debug] Module Manager : cannot %s [ %s ] cause shouldEnable = NO", action,
        module.moduleName().c_str());
    return false;
  }
  ZZDConstants::consoleLogf("[Zozod][Debug] Module Manager : start %s [ %s ]", action,
                            module.moduleName().c_str());
  const bool ok = enable ? instance->enableModule() : instance->disableModule();
  // The entry goes even if disableModule() returned false. ZZDModule compares class names alone,
  // so a descriptor built from just the class name removes the right one.
  if (!enable) {
    std::lock_guard lock(mutex_);
    std::erase(enabledModules_, module);
  }
  if (ok) {
    ZZDConstants::consoleLogf("[Zozod][Debug] Module Manager : %s [ %s ] successed", action,
                              module.moduleName().c_str());
  } else {
    ZZDConstants::consoleLogf("[Zozod][Error] Module Manager : %s [ %s ] failed", action,
                              module.moduleName().c_str());
  }
  return ok;
}

std::optional<ZZDModule> ZZDSDKManager::findModuleWithClass(const std::string& className) {
  std::lock_guard lock(mutex_);
  for (const auto& module : enabledModules_) {
    if (module.className() == className) return module;
  }
  return std::nullopt;
}

// Called by the store for a key this manager subscribed to. Only a strategy is acted on: its
// addresses are checked, it is compared with the current one, and a real change is kept and passed
// to updateModule().
void ZZDSDKManager::dataManagerNotifyValue(const base::ArchiveValue& value,
                                           const std::string& key) {
  ZZDConstants::consoleLog(
      "[Zozod][Debug] \n=========================KVO==========================\nkey:  " + key +
      "\n=========================KVO==========================\n");
  if (key != ZZDPersistentStrategy) return;
  auto stored = value.object<ZZDRuzStrategy>();
  if (!stored) return;
  // The stored object is the store's too (its queue archives it) and other subscribers': the
  // addresses are adjusted on a copy of our own.
  auto incoming = std::make_shared<ZZDRuzStrategy>(*stored);
  auto current = strategy();
  if (current) {
    auto keep = [](const std::optional<std::string>& url, const char* prefix,
                   const std::optional<std::string>& fallback) {
      return url && url->rfind(prefix, 0) == 0 ? url : fallback;
    };
    incoming->setJce_url(keep(incoming->jce_url(), "http", current->jce_url()));
    incoming->setJce_expUrl(keep(incoming->jce_expUrl(), "http", current->jce_expUrl()));
    incoming->setJce_httpsUrl(keep(incoming->jce_httpsUrl(), "https", current->jce_httpsUrl()));
    incoming->setJce_httpsExpUrl(
        keep(incoming->jce_httpsExpUrl(), "https", current->jce_httpsExpUrl()));
    // Compared after the addresses were filtered, so an update that differed only in rejected
    // addresses ends here without touching a module.
    if (incoming->isEqual(*current)) return;
  }
  {
    std::lock_guard lock(mutex_);
    strategy_ = incoming;
  }
  updateModule(incoming);
}

void ZZDSDKManager::updateModule(const std::shared_ptr<ZZDRuzStrategy>& strategy) {
  ZZDConstants::consoleLog("[Zozod][Debug] update module with strategy");
  if (!strategy) return;
  // The crash module's state decides for the pair: when it is already listed as enabled,
  // ZZDExtensionExceptionManager is not switched on either.
  const bool crashEnabled = findModuleWithClass("ZZDCrashManager").has_value();
  // Switching off is not preceded by a check that the modules are running, so their
  // disableModule() has to cope with being called while stopped.
  if (!strategy->jce_enable()) {
    toggleModule(moduleWithClassName("ZZDCrashManager"), false);
    toggleModule(moduleWithClassName("ZZDExtensionExceptionManager"), false);
  } else if (!crashEnabled) {
    // Unlike constructModules(), this path does not look at the modules' stamps, but
    // shouldEnable() can still refuse inside toggleModule().
    toggleModule(moduleWithClassName("ZZDCrashManager"), true);
    toggleModule(moduleWithClassName("ZZDExtensionExceptionManager"), true);
  }
  const bool b1 = valueMapFlag(*strategy, "B1");
  auto cfg = config();
  // The monitor follows "B1" on its own here: a strategy without the flag stops it, and one with
  // the flag starts it only if the configuration asked for monitoring and it is not listed yet.
  if (!b1) {
    toggleModule(moduleWithClassName("ZZDMainRunloopMonitorManager"), false);
  } else if (cfg && cfg->monitorEnabled && !findModuleWithClass("ZZDMainRunloopMonitorManager")) {
    toggleModule(moduleWithClassName("ZZDMainRunloopMonitorManager"), true);
  }
}

// Returns a copy, so callers can go through it while other threads change the original.
std::vector<ZZDModule> ZZDSDKManager::modules() const {
  std::lock_guard lock(mutex_);
  return modules_;
}

std::vector<ZZDModule> ZZDSDKManager::enabledModules() const {
  std::lock_guard lock(mutex_);
  return enabledModules_;
}

std::shared_ptr<ZZDRuzStrategy> ZZDSDKManager::strategy() const {
  std::lock_guard lock(mutex_);
  return strategy_;
}

std::shared_ptr<const ZZDSDKConfig> ZZDSDKManager::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// The lock covers the whole sequence of reading, changing and writing back the dictionary; without
// it, two threads setting different keys could each save a copy lacking the other's value. Empty
// keys and values are ignored without a message.
void ZZDSDKManager::setUserValue(const std::string& value, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (value.empty() || key.empty()) return;
  // Lengths are in UTF-16 units, so a character outside the basic plane counts as two. The key is
  // measured before its prefix is added and can be stored four units longer than the limit.
  if (base::utf16Length(key) > kMaxUserKeyLength || base::utf16Length(value) > kMaxUserValueLength) {
    ZZDConstants::consoleLog(
        "[Zozod][Error] Invalide string out of limit length[64, 512] for [" + key + " : " + value +
        "]");
    return;
  }
  auto store = ZZDDataManager::sharedManager();
  base::ArchiveValue::Dictionary values;
  const base::ArchiveValue stored = store->fetchValueForKey(ZZDTemporaryValueUserKeyValue);
  if (const auto* existing = stored.dictionary()) values = *existing;
  // The key "level" is stored as "C03_level", and setting it again replaces the value.
  values["C03_" + key] = value;
  store->saveValue(base::ArchiveValue(std::move(values)), ZZDTemporaryValueUserKeyValue, false,
                   [key, value](const auto&) {
                     ZZDConstants::consoleLog("[Zozod][Info] [" + key + ":" + value +
                                              "] has been set");
                   });
}

// Keys come back with the "C03_" prefix they were stored under, and entries that are not strings
// are dropped. No stored dictionary gives no value, which differs from an empty map.
std::optional<std::map<std::string, std::string>> ZZDSDKManager::allUserValues() {
  const auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDTemporaryValueUserKeyValue);
  const auto* values = stored.dictionary();
  if (!values) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : *values) {
    if (const auto* text = value.string()) out[key] = *text;
  }
  return out;
}

// A missing id is refused, but an empty string is a value like any other and gets stored.
void ZZDSDKManager::setUserInfo(const std::optional<std::string>& userId) {
  if (!userId) {
    ZZDConstants::consoleLog("[Zozod][Error] userid can't be nil");
    return;
  }
  ZZDDataManager::sharedManager()->saveValue(*userId, ZZDTemporaryValueUserId, false,
                                             [userId](const auto&) {
                                               ZZDConstants::consoleLog(
                                                   "[Zozod][Debug] Userid: " + *userId +
                                                   " has been set");
                                             });
}

std::optional<std::string> ZZDSDKManager::getUserInfo() {
  const auto value = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDTemporaryValueUserId);
  if (const auto* text = value.string()) return *text;
  return std::nullopt;
}

void ZZDSDKManager::setTag(uint64_t tag) {
  // The store keeps signed integers, so a tag above the signed 64-bit maximum reads back negative
  // from currentTag().
  ZZDDataManager::sharedManager()->saveValue(static_cast<int64_t>(tag), ZZDTemporaryValueTag, false,
                                             [tag](const auto&) {
                                               ZZDConstants::consoleLog(
                                                   "[Zozod][Info] Tag: " + std::to_string(tag) +
                                                   " has been set");
                                             });
}

int64_t ZZDSDKManager::currentTag() {
  // Without a stored tag the answer is 0, the same as for a tag set to 0.
  return ZZDDataManager::sharedManager()->fetchValueForKey(ZZDTemporaryValueTag).integerValue().value_or(0);
}

// An empty version is ignored and leaves the earlier one in force. Otherwise both the running
// bundle and the store take the new version.
void ZZDSDKManager::updateAppVersion(const std::string& version) {
  if (version.empty()) return;
  ZZDBundle::currentBundle()->setCustomizedVersion(version);
  ZZDDataManager::sharedManager()->persistValue(version, ZZDPersistentAppVersion);
}

std::string ZZDSDKManager::deviceIdentify() { return ZZDDevice::currentDevice()->deviceIdentifier(); }

// Drops the first `skip` frames and renumbers the rest from 0. With skip 1, {"0 a", "1 b", "2 c"}
// becomes {"0 b", "1 c"}. A skip of 0, or one that leaves no frame, gives no value instead of an
// empty list.
std::optional<std::vector<std::string>> ZZDSDKManager::fixCallStackSymbols(
    const std::vector<std::string>& symbols, size_t skip) {
  if (symbols.empty() || skip == 0 || symbols.size() <= skip) return std::nullopt;
  static const std::regex frameNumber("^[0-9]+\\s");
  std::vector<std::string> fixed;
  size_t index = 0;
  for (size_t i = skip; i < symbols.size(); ++i, ++index) {
    const std::string& entry = symbols[i];
    // The index still advances past an empty entry, so the numbering shows a gap where a frame was
    // blank.
    if (entry.empty()) continue;
    std::smatch match;
    if (std::regex_search(entry, match, frameNumber, std::regex_constants::match_continuous)) {
      // The pattern takes the number and one whitespace character, which is put back as a space.
      // Further padding survives, so columns stay aligned while the number keeps its width.
      fixed.push_back(std::to_string(index) + " " + entry.substr(match.length()));
    } else {
      fixed.push_back(entry);
    }
  }
  return fixed;
}

// Goes to the module directly and leaves enabledModules_ alone. updateModule() therefore still
// counts a crash module listed there as enabled, and a later enabling strategy does not switch it
// back on.
void ZZDSDKManager::closeCrashReport() {
  if (auto crash = ZZDModuleRegistry::shared().instance("ZZDCrashManager")) crash->disableModule();
}

namespace {

std::shared_ptr<ZZDUserExceptionReporter> userExceptionReporter() {
  return std::dynamic_pointer_cast<ZZDUserExceptionReporter>(
      ZZDModuleRegistry::shared().instance("ZZDCrashManager"));
}

// Taken in the reporting method's own frame: the frames down to that method's and the public
// entry's are left out, so the program's frame comes first. How many frames the sampling itself
// takes depends on the compiler's inlining, so the reporting method is found by name; without
// symbols, the two frames of an inlined capture are dropped.
__attribute__((always_inline)) inline std::vector<std::string> callerStack(
    const ZZDUserExceptionReporter& reporter) {
  const std::vector<std::string> symbols = reporter.currentCallStackSymbols();
  // Applies when no symbol below matches, as for frames without names.
  size_t skip = 2;
  for (size_t i = 0; i < symbols.size(); ++i) {
    // The three reporting methods share this beginning of their names. A match at index 1 gives
    // skip 3, which drops the method's frame and the one after it and starts the result at
    // symbols[3].
    if (symbols[i].find("ZZDSDKManager::report") != std::string::npos) {
      skip = i + 2;
      break;
    }
  }
  return ZZDSDKManager::fixCallStackSymbols(symbols, skip).value_or(std::vector<std::string>{});
}

void reportOnGlobalQueue(std::shared_ptr<ZZDUserExceptionReporter> reporter, int64_t category,
                         std::string name, std::string reason, std::vector<std::string> stack,
                         std::map<std::string, std::string> extraInfo) {
  // Captures copies of everything, including the shared pointer to the reporter, so the task does
  // not depend on the caller's objects still existing when it runs.
  base::DispatchQueue::global().async([=] {
    reporter->reportCustomizedException(category, name, reason, stack, extraInfo);
  });
}

}  // namespace

void ZZDSDKManager::reportCustomizedException(
    int64_t category, const std::string& name, const std::string& reason,
    const std::optional<std::vector<std::string>>& callStack,
    const std::map<std::string, std::string>& extraInfo, bool terminateApp) {
  // Without a registered crash module, or with an unsupported category, the method returns before
  // the termination step, so terminateApp has no effect then.
  auto reporter = userExceptionReporter();
  if (!reporter) return;
  if (!reporter->isSupportedExceptionCategory(category)) {
    ZZDConstants::consoleLog("[Zozod][Warning] Unsupported exception category " +
                             std::to_string(category) +
                             ", please set the valide category(Cocoa=3,CSharp=4,JS=5,Lua=6) to "
                             "report exception");
    return;
  }
  // A missing stack and an empty one are treated alike: both are replaced by the calling thread's
  // own. It must be taken here, before the hop to the global queue, where the stack would be the
  // queue's.
  std::vector<std::string> stack = callStack && !callStack->empty() ? *callStack
                                                                    : callerStack(*reporter);
  reportOnGlobalQueue(reporter, category, name, reason, std::move(stack), extraInfo);
  // The delay gives the queued report time to run, but nothing waits for it: the process exits
  // when the three seconds are over and the main queue gets to the block.
  if (terminateApp) base::DispatchQueue::main().after(3, [] { std::exit(0); });
}

void ZZDSDKManager::reportException(const std::exception& exception) {
  auto reporter = userExceptionReporter();
  if (!reporter) return;
  int status = 0;
  // The reference is polymorphic, so typeid names the actual class: a std::runtime_error passed as
  // std::exception is reported as "std::runtime_error". The returned buffer is allocated with
  // malloc and must be freed here. If demangling fails, the raw type name is used, and free()
  // accepts the null pointer.
  char* demangled = abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status);
  const std::string name = status == 0 && demangled ? demangled : typeid(exception).name();
  std::free(demangled);
  // what() is copied into a string at this call, so the queued task never touches the exception,
  // which may be gone by then. The fixed category is the one the warning text above calls Cocoa.
  reportOnGlobalQueue(reporter, 3, name, exception.what(), callerStack(*reporter), {});
}

void ZZDSDKManager::reportError(const base::Error& error) {
  auto reporter = userExceptionReporter();
  if (!reporter) return;
  // The domain and code together form the name: domain "net" with code 7 is reported as
  // "Error(net:7)".
  reportOnGlobalQueue(reporter, 3, "Error(" + error.domain + ":" + std::to_string(error.code) + ")",
                      error.message, callerStack(*reporter), {});
}

void ZZDSDKManager::setCrashRequestURL(const std::string& url) {
  // An empty address is normal here, since startWithAppId() passes on whatever the configuration
  // holds. It leaves an override stored earlier in place and does not clear it.
  if (url.empty()) {
    ZZDConstants::consoleLog("[Zozod][Debug] setCrashRequestURL use default url");
    return;
  }
  ZZDDataManager::sharedManager()->saveValue(url, ZZDCrashRequestURL);
  ZZDConstants::consoleLog("[Zozod][Debug] setCrashRequestURL: " + url + " has been set");
}

void ZZDSDKManager::setStrategyRequestURL(const std::string& url) {
  if (url.empty()) {
    ZZDConstants::consoleLog("[Zozod][Error] setStrategyRequestURL can't be nil");
    return;
  }
  ZZDDataManager::sharedManager()->saveValue(url, ZZDStrategyRequestURL);
}

}  // namespace zozod
