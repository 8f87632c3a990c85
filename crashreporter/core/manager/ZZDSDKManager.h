// Starts the SDK once per process: decides whether it may start this launch (self-protection
// after a start that died half-way, and the count of launches that ended within 5 s), puts the
// configuration in place, loads the strategy (stored or built-in), builds the modules by class
// name and enables them, and switches modules when the collector sends a new strategy. Also
// keeps the user's values, id and tag.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "core/manager/ZZDModule.h"
#include "core/manager/ZZDSDKConfig.h"
#include "core/records/ZZDRuzStrategy.h"
#include "core/store/ZZDDataManager.h"

namespace zozod {

inline constexpr const char* ZZDPersistentExitedOnStartUpLimitKey =
    "com.duvuzar.zozod.exitedonstartUplimitkey";
inline constexpr const char* ZZDSDKInProgressKey = "com.duvuzar.zozod.sdk";
inline constexpr const char* ZZDSDKVersionKey = "com.duvuzar.zozod.sdkVer";

class ZZDSDKManager : public ZZDDataManagerKVOProtocol,
                      public std::enable_shared_from_this<ZZDSDKManager> {
 public:
  static constexpr double kSelfProtectionSeconds = 86400;
  static constexpr int64_t kCrashOnStartLimit = 3;
  static constexpr size_t kMaxUserKeyLength = 64;
  static constexpr size_t kMaxUserValueLength = 512;

  static std::shared_ptr<ZZDSDKManager> sharedManager();
  // Tests: replaces the shared manager (null: a fresh one on next use); returns the old one.
  static std::shared_ptr<ZZDSDKManager> exchangeShared(std::shared_ptr<ZZDSDKManager> manager);

  ZZDSDKManager();

  // --- start
  void startWithAppId(const std::optional<std::string>& appId, bool developmentDevice,
                      std::shared_ptr<const ZZDSDKConfig> config);
  bool shouldEnableSDK(const std::string& appId);
  void loadStrategy();
  static std::shared_ptr<ZZDRuzStrategy> defaultStrategy();
  void constructModules();
  static std::vector<std::string> basicModules();
  bool shouldEnableModule(const std::string& className);
  void start();
  bool toggleModule(const ZZDModule& module, bool enable);
  void updateModule(const std::shared_ptr<ZZDRuzStrategy>& strategy);
  std::optional<ZZDModule> findModuleWithClass(const std::string& className);
  ZZDModule moduleWithClassName(const std::string& className) { return ZZDModule(className); }
  void dataManagerNotifyValue(const base::ArchiveValue& value, const std::string& key) override;

  bool isStarted() const { return started_.load(); }
  bool isZZDSDKStarted() const { return isStarted(); }
  bool isAppCrashedOnStartUpExceedTheLimit() const;
  bool inProgress() const;

  std::vector<ZZDModule> modules() const;
  std::vector<ZZDModule> enabledModules() const;
  std::shared_ptr<ZZDRuzStrategy> strategy() const;
  std::shared_ptr<const ZZDSDKConfig> config() const;

  // --- user data
  void setUserValue(const std::string& value, const std::string& key);
  std::optional<std::map<std::string, std::string>> allUserValues();
  void setUserInfo(const std::optional<std::string>& userId);
  std::optional<std::string> getUserInfo();
  void setTag(uint64_t tag);
  int64_t currentTag();
  void updateAppVersion(const std::string& version);
  std::string deviceIdentify();
  static std::string sdkVersion();
  static std::string userFriendlyVersion() { return sdkVersion(); }

  // Drops the first `skip` entries and empty ones, and renumbers "N " frame prefixes from 0;
  // none for no entries, a skip of 0, or no more entries than the skip.
  static std::optional<std::vector<std::string>> fixCallStackSymbols(
      const std::vector<std::string>& symbols, size_t skip);
  // Turns the crash module off.
  void closeCrashReport();
  // An exception the program reports without crashing, sent by the crash module: the category
  // must be one it knows; with no call stack given, the caller's stack is sent. `terminateApp`
  // ends the process (status 0) 3 s later, on the main queue.
  void reportCustomizedException(int64_t category, const std::string& name,
                                 const std::string& reason,
                                 const std::optional<std::vector<std::string>>& callStack,
                                 const std::map<std::string, std::string>& extraInfo,
                                 bool terminateApp);
  // A caught exception (its type and message) and a failure, each with the caller's stack.
  void reportException(const std::exception& exception);
  void reportError(const base::Error& error);

  void setCrashRequestURL(const std::string& url);
  void setStrategyRequestURL(const std::string& url);

 private:
  void setInProgress(bool inProgress);
  static double referenceDateNow();

  mutable std::recursive_mutex mutex_;  // the manager's lock
  std::atomic<bool> started_{false};
  bool inProgress_ = false;
  bool crashedOverFlow_ = false;
  bool modulePassDone_ = false;
  std::vector<ZZDModule> modules_;
  std::vector<ZZDModule> enabledModules_;
  std::shared_ptr<ZZDRuzStrategy> strategy_;
  std::shared_ptr<const ZZDSDKConfig> config_;
};

}  // namespace zozod
