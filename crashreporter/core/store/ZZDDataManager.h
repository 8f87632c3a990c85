// The SDK's one store, all inside the app's container:
// - key-value pairs in two tiers: memory (this process only) and persisted (one archived file,
//   rewritten whole after each change and read back at the next launch);
// - typed files: archived records written to one folder per persistence type, their file names
//   kept in the persisted tier under a logical key;
// - subscriptions: a subscriber is told of every later save of its key.
//
// Any thread may call. Saves return at once and a read after a save sees the value; file writes,
// reads and deletes run one at a time on the persistence queue. Subscribers are told on the
// subscription queue, from a snapshot taken under a mutex, so a subscriber may unsubscribe (or
// subscribe) from inside its own notification without waiting on anything.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArchiveValue.h"
#include "base/DispatchQueue.h"
#include "base/Scheduler.h"
#include "core/util/ZZDError.h"

namespace zozod {

class ZZDDataManagerKVOProtocol {
 public:
  virtual ~ZZDDataManagerKVOProtocol() = default;
  // `value` is nil for a removal.
  virtual void dataManagerNotifyValue(const base::ArchiveValue& value, const std::string& key) = 0;
};

// Persistence types: the folder (and file name) of a typed file.
enum ZZDPersistenceType : int {
  ZZDPersistenceTypeDefault = 0,
  ZZDPersistenceTypeSetting = 1,
  ZZDPersistenceTypeCrash = 2,
  ZZDPersistenceTypeKeyValueStorage = 3,
  ZZDPersistenceTypeBlock = 4,
  ZZDPersistenceTypeAnalytics = 5,
  ZZDPersistenceTypeHotfix = 6,
  ZZDPersistenceTypeGray = 7,
  ZZDPersistenceTypeTrace = 8,
};

// Keys of the store.
inline constexpr const char* ZZDTemporaryValueAppId = "com.duvuzar.zozod.appid";
inline constexpr const char* ZZDTemporaryValueUserId = "com.duvuzar.zozod.userid";
inline constexpr const char* ZZDTemporaryValueIsFirstTimeInstallation =
    "com.duvuzar.zozod.firstInstallation";
inline constexpr const char* ZZDTemporaryValueTag = "com.duvuzar.zozod.tag";
inline constexpr const char* ZZDTemporaryValueUserKeyValue = "com.duvuzar.zozod.userKV";
inline constexpr const char* ZZDTemporaryValueSessionID = "com.duvuzar.zozod.sessionid";
inline constexpr const char* ZZDTemporaryValueApplicationGroupIdentifier =
    "com.duvuzar.zozod.applicationGroupIdentifier";
inline constexpr const char* ZZDTemporaryValueLastSessionUseInfo =
    "com.duvuzar.zozod.lastSessionUseInfo";
inline constexpr const char* ZZDTemporaryValueSDKStartTime = "com.duvuzar.zozod.sdkstarttime";
inline constexpr const char* ZZDPersistentDeviceId = "com.duvuzar.zozod.deviceid";
inline constexpr const char* ZZDPersistentAppVersion = "com.duvuzar.zozod.appversion";
inline constexpr const char* ZZDPersistentGatewayIP = "com.duvuzar.zozod.gateway";
inline constexpr const char* ZZDPersistentQIMEI = "com.duvuzar.zozod.qimei";
inline constexpr const char* ZZDPersistentResponseMessage = "com.duvuzar.zozod.responseMsg";
inline constexpr const char* ZZDPersistentStrategy = "com.duvuzar.zozod.strategy";
inline constexpr const char* ZZDPersistentStrategyUpdateTime = "com.duvuzar.zozod.strategyTime";
inline constexpr const char* ZZDPersistentTimeDelta = "com.duvuzar.zozod.timedelta";
inline constexpr const char* ZZDPersistentTLSURL = "com.duvuzar.zozod.tlsurl";
inline constexpr const char* ZZDPersistentHTTPURL = "com.duvuzar.zozod.httpurl";
inline constexpr const char* ZZDPersistentCrashTLSURL = "com.duvuzar.zozod.crashtlsurl";
inline constexpr const char* ZZDPersistentCrashHTTPURL = "com.duvuzar.zozod.crashhttpurl";
inline constexpr const char* ZZDPersistentUserInfoFileName = "com.duvuzar.zozod.userinfo";
inline constexpr const char* ZZDPersistentExceptionUploadFileName = "com.duvuzar.zozod.exceptions";
inline constexpr const char* ZZDPersistentBlockExceptionUploadFileName = "com.duvuzar.zozod.blocks";
inline constexpr const char* ZZDPersistentExtensionCrashLogsFileName =
    "com.duvuzar.zozod.extensionCrash";
inline constexpr const char* ZZDPersistentTagsDictionary = "com.duvuzar.zozod.tagsDic";
inline constexpr const char* ZZDPersistentApplicationCrashedLastSession =
    "com.duvuzar.zozod.crashedLastSession";
inline constexpr const char* ZZDPersistentEventRecordCount = "com.duvuzar.zozod.eventRecordCount";
inline constexpr const char* ZZDPersistentEventTimeInterval =
    "com.duvuzar.zozod.eventTimeInterval";
inline constexpr const char* ZZDCrashRequestURL = "ZZDCrashRequestURL";
inline constexpr const char* ZZDStrategyRequestURL = "ZZDStrategyRequestURL";
inline constexpr const char* ZZDPersistentAppStateInfoFileName = "ZozodAppStateInfo.data";

inline constexpr const char* ZozodPersistenceSuccessNotification =
    "ZozodPersistenceSuccessNotification";
inline constexpr const char* ZozodPersistenceFailNotification = "ZozodPersistenceFailNotification";

class ZZDDataManager : public std::enable_shared_from_this<ZZDDataManager> {
 public:
  using Completion = std::function<void(const std::optional<ZZDError>& error)>;
  using FileCompletion = std::function<void(const std::string& fileName, bool success)>;

  // The shared store, over the current container's Application Support, made on first use.
  static std::shared_ptr<ZZDDataManager> sharedManager();
  // Tests: replaces the shared store (null: a fresh one on next use); returns the old one.
  static std::shared_ptr<ZZDDataManager> exchangeShared(std::shared_ptr<ZZDDataManager> manager);

  // `applicationSupport` is the container's Application Support folder; the store's root is
  // "com.duvuzar.zozod/v1/ZZDDataManager/" below it.
  explicit ZZDDataManager(std::filesystem::path applicationSupport);
  ~ZZDDataManager();
  ZZDDataManager(const ZZDDataManager&) = delete;
  ZZDDataManager& operator=(const ZZDDataManager&) = delete;

  // --- key-value tiers. A nil value removes the key from that tier.
  void saveValue(base::ArchiveValue value, const std::string& key, bool persistence,
                 Completion completion = nullptr);
  void saveValue(base::ArchiveValue value, const std::string& key) {
    saveValue(std::move(value), key, false);
  }
  void persistValue(base::ArchiveValue value, const std::string& key) {
    saveValue(std::move(value), key, true);
  }
  void batchSave(const base::ArchiveValue& dictionary, bool persistence, Completion completion);
  // The memory value when there is one, else the persisted one; nil when neither.
  base::ArchiveValue fetchValueForKey(std::string_view key);
  // The fetched value when it is a string, else "".
  std::string fetchStringForKey(std::string_view key);
  void clearKeyValueCache();
  void clearKeyValueStorage();

  // --- typed files. `logicalKey` names what the file is for: within type 2, the extension
  // relay's packages get a file of their own so they never replace or delete the crash package.
  void persistObj(const base::ArchiveValue& object, int persistenceType, bool enableNotifications,
                  FileCompletion completion, std::string_view logicalKey = {});
  void persistData(std::optional<std::vector<uint8_t>> data, int persistenceType,
                   bool enableNotifications, FileCompletion completion,
                   std::string_view logicalKey = {});
  // Runs `task` on the file queue behind every write queued so far (a persisted value's write
  // included): what it does happens only once they are on the disk.
  void afterQueuedWrites(std::function<void()> task);
  // Waits for the file queue, then reads; nil when there is no file or it cannot be decoded.
  base::ArchiveValue fetchObjWithKey(std::string_view key, int persistenceType);
  base::ArchiveValue fetchObjFromFileWithFileName(std::string_view fileName, int persistenceType);
  void deleteFileWithKey(std::string_view key, int persistenceType, bool enableNotifications,
                         std::function<void(bool success)> completion = nullptr);
  // Deletes only paths containing "zozod-data-"; on the file queue.
  void deleteFileAtPath(const std::filesystem::path& path,
                        std::function<void(bool success)> completion = nullptr);
  // Blocks until every file operation queued so far has run.
  // Gives up after `limitSeconds` (false then).
  bool waitForFileQueue(double limitSeconds = base::Scheduler::kForever);

  // --- subscriptions.
  bool addSubscriber(std::shared_ptr<ZZDDataManagerKVOProtocol> subscriber, const std::string& key);
  // An empty key removes the subscriber from every key. NO when the key had no subscribers.
  bool removeSubscriber(const ZZDDataManagerKVOProtocol* subscriber, const std::string& key = {});
  bool isSubscriber(const ZZDDataManagerKVOProtocol* subscriber, const std::string& key);
  bool isKeySubscriped(const std::string& key);
  void notifySubscribersForValue(const base::ArchiveValue& value, const std::string& key);

  // --- folders and names.
  const std::filesystem::path& rootPath() const { return root_; }
  std::filesystem::path folderPathForPersistenceType(int persistenceType);
  // The same folder of a store over `applicationSupport`, without making any store or folder.
  static std::filesystem::path folderPathIn(const std::filesystem::path& applicationSupport,
                                            int persistenceType);
  // A new name for each call of the types that carry a UUID.
  static std::string fileNameForPersistenceType(int persistenceType,
                                                std::string_view logicalKey = {});
  // Class names a stored archive may build.
  static const std::set<std::string, std::less<>>& allowedClasses();

  static ZZDError errorWithDescription(std::string_view description);

 private:
  base::ArchiveValue::Dictionary& storageLocked();
  void schedulePersistedWrite();
  void writeFile(std::vector<uint8_t> data, int persistenceType, bool enableNotifications,
                 FileCompletion completion, std::string fileName);
  bool ensureFolder(const std::filesystem::path& folder);
  void cleanUpOldFolders();
  static void postPersistenceNotification(bool success);

  const std::filesystem::path applicationSupport_;
  const std::filesystem::path root_;
  std::shared_ptr<base::DispatchQueue> fileQueue_;
  std::shared_ptr<base::DispatchQueue> subscriptionQueue_;

  std::mutex mutex_;  // both tiers
  base::ArchiveValue::Dictionary cache_;
  std::optional<base::ArchiveValue::Dictionary> storage_;
  std::atomic<bool> persistedWritePending_{false};

  std::mutex subscriptionMutex_;
  std::map<std::string, std::vector<std::shared_ptr<ZZDDataManagerKVOProtocol>>> subscribers_;

  std::mutex folderMutex_;
  bool cleanedUp_ = false;
};

}  // namespace zozod
