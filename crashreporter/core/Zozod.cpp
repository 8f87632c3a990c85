/*
 * Turns the public calls into calls on the shared SDK manager and prepares what that manager needs
 * to start. A start records its arguments, fills gaps in the configuration from Info.plist, copies
 * the result into the internal configuration and hands it over; only then is the started flag set,
 * which the report calls and the version update check. Crash capture can be armed before that,
 * with a placeholder context that stands until a start publishes its own. The reflection helper at
 * the end asks the manager itself whether it is started, not the flag.
 */
#include "core/Zozod.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/Container.h"
#include "base/UserDefaults.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModuleInterfaces.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "modules/analytics/ZZDAnalyticsManager.h"
#include "modules/crash/ZZDCrashCapture.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"
#include "modules/exit/ZZDUnexpectedExitManager.h"
#include "modules/extension/ZZDExtensionExceptionManager.h"
#include "modules/stall/ZZDMainRunloopMonitorManager.h"
#include "modules/trace/ZZDTraceReportQueue.h"
#include "modules/tracker/ZZDMartianTracker.h"

namespace zozod {
namespace {

// Set once the manager's start call has returned, whatever came of it, so it doesn't prove that
// the manager accepted the start.
std::atomic<bool> gSdkManagerInitilized{false};
// Guards gStart alone; it isn't held while the manager starts.
std::mutex gStartMutex;
std::optional<Zozod::Start> gStart;
// A once_flag can't be rearmed, so resetForTesting leaves it and the entry is written at most once
// per process.
std::once_flag gComponentOnce;

// A missing key and a value of another type both come back empty, which the callers read as not
// set.
std::string infoString(std::string_view key) {
  const base::Value value = ZZDBundle::currentBundle()->objectValueFromInfoPlist(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

// From level 1 up the result is a single bit, 1 << (level - 1), that stops rising at level 5: 3
// gives 4, and 9 gives 16.
uint64_t Zozod::convert(uint64_t level) {
  switch (level) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return 16;
  }
}

void Zozod::startWithAppId(const std::optional<std::string>& appId) {
  // The shorter overloads only fill in defaults and end in the three-argument one, where a null
  // configuration becomes a default-constructed one.
  startWithAppId(appId, nullptr);
}

void Zozod::startWithAppId(const std::optional<std::string>& appId,
                           const std::shared_ptr<ZozodConfig>& config) {
  startWithAppId(appId, false, config);
}

void Zozod::startWithConfig(const std::shared_ptr<ZozodConfig>& config) {
  startWithAppId(std::string(), config);
}

void Zozod::startWithAppId(const std::optional<std::string>& givenAppId, bool developmentDevice,
                           const std::shared_ptr<ZozodConfig>& givenConfig) {
  // This may be the caller's own object, so the values merged in below are visible to the caller
  // afterwards.
  auto config = givenConfig ? givenConfig : std::make_shared<ZozodConfig>();
  {
    // The copy has to be taken before the merges, because they change the object it is copied
    // from. The inner scope releases the lock before the longer work begins.
    std::lock_guard lock(gStartMutex);
    gStart = Start{givenAppId.value_or(""), *config};
  }
  const base::Value debug =
      ZZDBundle::currentBundle()->objectValueFromInfoPlist("ZozodDebugEnable");
  // Info.plist can only switch debug mode on: false, a missing key or a string such as "true"
  // leaves the configuration as it was.
  if (!config->debugMode() && debug.is_boolean() && debug.get<bool>()) {
    config->setDebugMode(true);
    ZZDConstants::consoleLog("[Zozod][Info] Enable debug from Info.plist");
  }
  // A channel set in code wins; Info.plist is read only when there is none. The version below
  // follows the same rule.
  if (config->channel().empty()) {
    if (std::string channel = infoString("ZozodAppChannelString"); !channel.empty()) {
      config->setChannel(channel);
      ZZDConstants::consoleLog("[Zozod][Info] Loading channel:" + channel + " from Info.plist");
    }
  }
  if (config->version().empty()) {
    if (std::string version = infoString("ZozodAppVersionString"); !version.empty()) {
      config->setVersion(version);
      ZZDConstants::consoleLog("[Zozod][Info] Loading version:" + version + " from Info.plist");
    }
  }
  // Filled after the merges, so the manager gets the completed channel, version and debug mode.
  // The log level is the one value converted on the way. A new public option has to be copied here
  // too, or the manager never sees it.
  auto internal = std::make_shared<ZZDSDKConfig>();
  internal->debugMode = config->debugMode();
  internal->channel = config->channel();
  internal->version = config->version();
  internal->deviceIdentifier = config->deviceIdentifier();
  internal->monitorEnabled = config->blockMonitorEnable();
  internal->monitorTimeout = config->blockMonitorTimeout();
  internal->delegate = config->delegate();
  internal->viewControllerTrackingEnable = config->viewControllerTrackingEnable();
  internal->unexpectedTerminatingDetectionEnable = config->unexpectedTerminatingDetectionEnable();
  internal->symbolicateInProcessEnable = config->symbolicateInProcessEnable();
  internal->applicationGroupIdentifier = config->applicationGroupIdentifier();
  internal->customizedLogLevelReport = convert(config->reportLogLevel());
  internal->excludeModuleFilter = config->excludeModuleFilter();
  internal->consolelogEnable = config->consolelogEnable();
  internal->crashServerUrl = config->crashServerUrl();
  internal->crashAbortTimeout = config->crashAbortTimeout();

  // An empty app id counts as none, so the entry without one can start from Info.plist.
  std::optional<std::string> appId = givenAppId;
  if (!appId || appId->empty()) {
    // With no string in Info.plist either, the id stays nullopt, and the manager is handed that
    // instead of an empty string.
    appId.reset();
    if (std::string fromInfo = infoString("ZozodAppIDString"); !fromInfo.empty()) {
      appId = fromInfo;
      ZZDConstants::consoleLog("[Zozod][Info] Loading appid:" + fromInfo + " from Info.plist");
    }
  }
  ZZDSDKManager::sharedManager()->startWithAppId(appId, developmentDevice, internal);
  // Set last, so a report made on another thread while the start is still running is dropped.
  gSdkManagerInitilized.store(true);
}

bool Zozod::armCrashCapture() { return armCrashCapture(false); }

bool Zozod::armCrashCaptureAtLoad(char** envp) {
  // getenv searches environ, which can still be null this early, and the look-ups below would then
  // find nothing. An environ that is already set is kept.
  if (!environ) environ = envp;  // the same array the C library takes up later
  // Without HOME the default folder comes from the user database, whose look-up may load a
  // library: left to main.
  if (!std::getenv("FARVIEW_HOME") && !std::getenv("HOME") &&
      base::Container::rootOverride().empty()) {
    // Nothing has been prepared at this point, so a later armCrashCapture() starts from the
    // beginning.
    return false;
  }
  return armCrashCapture(true);
}

// Prepares the capture in the container's crash folder, then gives it a context to store with a
// crash. It may run twice in one process, at load and again in main, and the second run must not
// undo the first.
bool Zozod::armCrashCapture(bool atLoad) {
  const auto folder = ZZDDataManager::folderPathIn(base::Container::applicationSupportDirectory(),
                                                   ZZDPersistenceTypeCrash);
  const bool armed = atLoad ? ZZDCrashCapture::prepareAtLoad(folder.string())
                            : ZZDCrashCapture::prepare(folder.string());
  // Asks the capture itself and not the result above: when that is false but the capture is
  // prepared all the same, the context is still published and the caller still gets false.
  if (!ZZDCrashCapture::isPrepared()) return false;
  // Until the start publishes the real one, a crash has no session, user, tag or app id of its
  // own: empty values, so the next launch fills in none of its own either.
  ZZDCrashContext context;
  for (const char* key : {ZZDCrashContext::kAppId, ZZDCrashContext::kUserId, ZZDCrashContext::kTag,
                          ZZDCrashContext::kSessionId, ZZDCrashContext::kStartTime}) {
    context.values[key] = "";
  }
  context.values[ZZDCrashContext::kLastEvent] = "0";
  // Published only when there is none yet, so arming again after a start doesn't replace the real
  // session's values with these empty ones.
  if (ZZDCrashCapture::publishedContext().empty()) ZZDCrashCapture::publishContext(context.text());
  return armed;
}

bool Zozod::isStarted() { return gSdkManagerInitilized.load(); }

std::optional<Zozod::Start> Zozod::startRecord() {
  // Hands out a copy made under the lock, so the caller can read it while another start replaces
  // the record.
  std::lock_guard lock(gStartMutex);
  return gStart;
}

// exchangeShared(nullptr) takes the current object out of its slot and returns it, which lets the
// manager and the store be wound down before they are released.
void Zozod::resetForTesting() {
  {
    std::lock_guard lock(gStartMutex);
    gStart.reset();
  }
  gSdkManagerInitilized.store(false);
  // Modules are disabled first, while the shared objects dropped further down are still in place.
  if (auto manager = ZZDSDKManager::exchangeShared(nullptr)) {
    for (const auto& module : manager->enabledModules()) {
      if (auto instance = ZZDModuleRegistry::shared().instance(module.className())) {
        instance->disableModule();
      }
    }
  }
  ZZDMainRunloopMonitorManager::exchangeShared(nullptr);
  ZZDMemoryMonitorManager::exchangeShared(nullptr);
  ZZDUnexpectedExitManager::exchangeShared(nullptr);
  // Waits for queued file work, so that a write begun in one test doesn't land during the next.
  if (auto store = ZZDDataManager::exchangeShared(nullptr)) store->waitForFileQueue();
  ZZDDevice::exchangeShared(nullptr);
  ZZDBundle::exchangeShared(nullptr);
  ZZDEnvironmentInfo::exchangeShared(nullptr);
  ZZDReachability::exchangeShared(nullptr);
  ZZDMartianTracker::exchangeShared(nullptr);
  ZZDAnalyticsManager::exchangeShared(nullptr);
  ZZDExtensionExceptionManager::exchangeShared(nullptr);
  ZZDTraceReportQueue::exchangeShared(nullptr);
}

void Zozod::setUserIdentifier(const std::optional<std::string>& userId) {
  // Passed on with or without a start; the started flag isn't checked here, nor for the tag and
  // user value calls below.
  ZZDSDKManager::sharedManager()->setUserInfo(userId);
}

std::optional<std::string> Zozod::zozodUserIdentifier() {
  return ZZDSDKManager::sharedManager()->getUserInfo();
}

void Zozod::updateAppVersion(const std::string& version) {
  if (!isStarted()) return;
  ZZDSDKManager::sharedManager()->updateAppVersion(version);
}

void Zozod::setTag(uint64_t tag) { ZZDSDKManager::sharedManager()->setTag(tag); }
int64_t Zozod::currentTag() { return ZZDSDKManager::sharedManager()->currentTag(); }

void Zozod::setUserValue(const std::string& value, const std::string& key) {
  ZZDSDKManager::sharedManager()->setUserValue(value, key);
}

std::optional<std::map<std::string, std::string>> Zozod::allUserValues() {
  return ZZDSDKManager::sharedManager()->allUserValues();
}

std::string Zozod::sdkVersion() { return ZZDSDKManager::userFriendlyVersion(); }
std::string Zozod::appVersion() { return ZZDBundle::currentBundle()->fullBundleVersion(); }
std::string Zozod::zozodDeviceId() { return ZZDDevice::currentDevice()->deviceIdentifier(); }

bool Zozod::isAppCrashedOnStartUpExceedTheLimit() {
  return ZZDSDKManager::sharedManager()->isAppCrashedOnStartUpExceedTheLimit();
}

void Zozod::closeCrashReport() { ZZDSDKManager::sharedManager()->closeCrashReport(); }

void Zozod::reportExceptionWithCategory(int64_t category, const std::string& name,
                                        const std::string& reason,
                                        const std::optional<std::vector<std::string>>& callStack,
                                        const std::map<std::string, std::string>& extraInfo,
                                        bool terminateApp) {
  // A report made before the start is dropped, not kept for later.
  if (!gSdkManagerInitilized.load()) return;
  ZZDSDKManager::sharedManager()->reportCustomizedException(
      category, name.empty() ? "CustomException" : name, reason, callStack, extraInfo,
      terminateApp);
}

void Zozod::reportException(const std::exception& exception) {
  if (gSdkManagerInitilized.load()) ZZDSDKManager::sharedManager()->reportException(exception);
}

void Zozod::reportError(const base::Error& error) {
  if (gSdkManagerInitilized.load()) ZZDSDKManager::sharedManager()->reportError(error);
}

void Zozod::setComponentIdentifier(const std::string&, const std::string&) {
  auto defaults = base::UserDefaults::standardUserDefaults();
  // Starts from the stored dictionary, so entries already there survive the write.
  std::call_once(gComponentOnce, [&] {
    base::Value infos = defaults->dictionaryForKey("ZozodSDKInfos").value_or(base::Value::object());
    infos[""] = "";
    defaults->setObject("ZozodSDKInfos", infos);
  });
  // Read again outside the once block, because on later calls that block doesn't run. Without a
  // stored dictionary an empty object is printed.
  const base::Value infos =
      defaults->dictionaryForKey("ZozodSDKInfos").value_or(base::Value::object());
  ZZDConstants::consoleLog("[Zozod] ZozodSDKInfos: " + infos.dump());
}

// Loads the whole stored dictionary, changes one key in a copy and saves the whole again. The two
// rejections call the completion directly, before this method returns; otherwise the save's
// callback passes its error on.
void ZZDReflectionHelper::setTagsKey(const std::string& key, const std::string& value,
                                     std::function<void(const std::optional<ZZDError>&)> completion) {
  if (!ZZDSDKManager::sharedManager()->isStarted()) {
    ZZDConstants::consoleLog("[Zozod][Debug] Zozod SDK is not launch");
    if (completion) completion(ZZDError{"Zozod SDK is not launch", 106, "Zozod SDK is not launch"});
    return;
  }
  if (key.empty()) {
    ZZDConstants::consoleLog("[Zozod][Debug] value is nil");
    if (completion) completion(ZZDError{"value is nil", 106, "value is nil"});
    return;
  }
  auto store = ZZDDataManager::sharedManager();
  base::ArchiveValue::Dictionary tags;
  const base::ArchiveValue stored = store->fetchValueForKey(ZZDPersistentTagsDictionary);
  // A stored value that is missing or isn't a dictionary leaves tags empty, so the first tag
  // creates the dictionary.
  if (const auto* existing = stored.dictionary()) tags = *existing;
  const bool removing = value.empty();
  if (removing) {
    // Erasing a key that isn't there changes nothing, but the save still runs and the completion
    // is still called.
    tags.erase(key);
  } else {
    tags[key] = value;
  }
  // The callback captures copies, so it stays valid even if it runs after this method has
  // returned.
  store->saveValue(base::ArchiveValue(tags), ZZDPersistentTagsDictionary, true,
                   [completion, removing, key](const std::optional<ZZDError>& error) {
                     ZZDConstants::consoleLog(
                         removing ? "[Zozod][Debug] settagsDictionary: key:" + key +
                                        " has been set nil"
                                  : std::string("[Zozod][Debug] settagsDictionary has been set"));
                     if (completion) completion(error);
                   });
}

void ZZDReflectionHelper::reportAnalytics() {
  if (!ZZDSDKManager::sharedManager()->isStarted()) {
    ZZDConstants::consoleLog("[Zozod][Debug] Zozod SDK is not launch");
    return;
  }
  // Looked up by its registered name and cast to the interface. A null instance or one of another
  // type gives a null pointer, and the call then does nothing.
  if (auto analytics = std::dynamic_pointer_cast<ZZDAnalyticsReporter>(
          ZZDModuleRegistry::shared().instance("ZZDAnalyticsManager"))) {
    analytics->reportAnalyticsEvent();
  }
}

}  // namespace zozod
