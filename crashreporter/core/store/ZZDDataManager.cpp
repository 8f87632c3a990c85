#include "core/store/ZZDDataManager.h"

#include "base/AtomicFile.h"
#include "base/Container.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "base/NotificationCenter.h"
#include "base/Semaphore.h"
#include "core/manager/ZZDConstants.h"
#include "core/records/RuzRecords.h"
#include "core/util/ZZDHelper.h"

namespace zozod {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFilePrefix = "zozod-data-";
// A store file is written in milliseconds: a temporary file untouched for this long has no live
// writer, even on a slow disk.
constexpr double kLeftoverTemporaryAge = 300;
// The stored records are small dictionaries: a file far beyond this is not one of them.
constexpr size_t kMaxStoredFileSize = size_t{16} << 20;

std::mutex gSharedDataManagerMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDDataManager>& gSharedDataManager = *new std::shared_ptr<ZZDDataManager>;

// Opaque objects (classes this program cannot build) cannot be written back.
bool isArchivable(const base::ArchiveValue& value) {
  switch (value.kind()) {
    case base::ArchiveValue::Kind::Opaque:
      return false;
    case base::ArchiveValue::Kind::Array:
      for (const auto& item : *value.array()) {
        if (!isArchivable(item)) return false;
      }
      return true;
    case base::ArchiveValue::Kind::Dictionary:
      for (const auto& [key, item] : *value.dictionary()) {
        if (!isArchivable(item)) return false;
      }
      return true;
    default:
      return true;
  }
}

std::optional<std::vector<uint8_t>> archive(const base::ArchiveValue& value) {
  if (const auto* data = value.data()) return *data;
  if (auto object = value.object()) return base::KeyedArchiver::archivedData(*object);
  return base::KeyedArchiver::archivedData(value);
}

std::string folderName(int type) {
  switch (type) {
    case ZZDPersistenceTypeDefault:
      return "Data";
    case ZZDPersistenceTypeSetting:
    case ZZDPersistenceTypeKeyValueStorage:
      return "SettingData";
    case ZZDPersistenceTypeCrash:
      return "CrashData";
    case ZZDPersistenceTypeBlock:
      return "BlockData";
    case ZZDPersistenceTypeAnalytics:
      return "AnalyticsData";
    case ZZDPersistenceTypeHotfix:
      return "HotfixData";
    case ZZDPersistenceTypeTrace:
      return "TraceData";
    default:
      return "";  // no folder of their own: the root
  }
}

fs::path rootIn(const fs::path& applicationSupport) {
  return applicationSupport / "com.duvuzar.zozod" / "v1" / "ZZDDataManager";
}

}  // namespace

fs::path ZZDDataManager::folderPathIn(const fs::path& applicationSupport, int persistenceType) {
  const std::string name = folderName(persistenceType);
  return name.empty() ? rootIn(applicationSupport) : rootIn(applicationSupport) / name;
}

std::shared_ptr<ZZDDataManager> ZZDDataManager::sharedManager() {
  std::lock_guard lock(gSharedDataManagerMutex);
  if (!gSharedDataManager) {
    gSharedDataManager =
        std::make_shared<ZZDDataManager>(base::Container::applicationSupportDirectory());
  }
  return gSharedDataManager;
}

std::shared_ptr<ZZDDataManager> ZZDDataManager::exchangeShared(
    std::shared_ptr<ZZDDataManager> manager) {
  std::lock_guard lock(gSharedDataManagerMutex);
  std::swap(gSharedDataManager, manager);
  return manager;
}

ZZDDataManager::ZZDDataManager(fs::path applicationSupport)
    : applicationSupport_(std::move(applicationSupport)),
      root_(rootIn(applicationSupport_)),
      fileQueue_(base::DispatchQueue::createSerial("com.duvuzar.zozod.persistenceQueue")),
      subscriptionQueue_(
          base::DispatchQueue::createSerial("com.duvuzar.zozod.keyValueSubscriptionQueue")) {
  registerRuzRecords();
  // A run that died while writing left its temporary file behind. First on the queue, so that
  // none of this store's own writes has begun.
  fileQueue_->async([root = root_] {
    size_t removed = base::removeLeftoverTemporaryFiles(root, kFilePrefix, kLeftoverTemporaryAge);
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        removed +=
            base::removeLeftoverTemporaryFiles(it->path(), kFilePrefix, kLeftoverTemporaryAge);
      }
    }
    if (removed > 0) {
      ZZDConstants::consoleLogf("[Zozod][Debug] removed %zu leftover temporary file(s)", removed);
    }
  });
  std::error_code error;
  if (!fs::exists(applicationSupport_, error)) {
    if (fs::create_directories(applicationSupport_, error)) {
      // Nothing here is backed up anyway; the line says so for whoever reads the debug log.
      ZZDConstants::consoleLogf("[Zozod][Debug] Exclude %s from backup",
                                applicationSupport_.filename().c_str());
    } else if (error) {
      ZZDConstants::consoleLogf("[Zozod][Error] %s", error.message().c_str());
    }
  }
}

ZZDDataManager::~ZZDDataManager() = default;

const std::set<std::string, std::less<>>& ZZDDataManager::allowedClasses() {
  static const std::set<std::string, std::less<>> classes = {
      "ZZDAppInfo",      "ZZDAppSession",  "ZZDAttachment",   "ZZDExceptionUpload",
      "ZZDExceptionUploadPackage",         "ZZDRequestPkg",   "ZZDResponsePkg",
      "ZZDRuzSecurity",  "ZZDRuzStrategy", "ZZDSummaryInfo",  "ZZDUserInfoPackage"};
  return classes;
}

ZZDError ZZDDataManager::errorWithDescription(std::string_view description) {
  return ZZDError::make(100, description.empty() ? "unknown error" : std::string(description));
}

// --- key-value tiers

base::ArchiveValue::Dictionary& ZZDDataManager::storageLocked() {
  if (!storage_) {
    storage_.emplace();
    const fs::path file = folderPathForPersistenceType(ZZDPersistenceTypeKeyValueStorage) /
                          fileNameForPersistenceType(ZZDPersistenceTypeKeyValueStorage);
    if (auto bytes = base::readDataFileOrSetAside(file, kMaxStoredFileSize, "[Zozod]")) {
      auto value = base::KeyedUnarchiver::unarchivedValue(
          std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
          allowedClasses());
      if (value && value->dictionary()) {
        storage_ = *value->dictionary();
      } else {
        ZZDConstants::consoleLogf(
            "[Zozod][Info] [Zozod][Error] %s , %s", "-[ZZDDataManager keyValueStorage]",
            "the storage file cannot be read; starting empty");
      }
    }
  }
  return *storage_;
}

void ZZDDataManager::saveValue(base::ArchiveValue value, const std::string& key, bool persistence,
                               Completion completion) {
  if (key.empty()) {
    if (completion) completion(errorWithDescription("invalid arguments"));
    return;
  }
  if (persistence && !value.isNil() && !isArchivable(value)) {
    if (completion) {
      completion(errorWithDescription(
          "value must conforms to NSCoding Protocol if persistence required"));
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto& tier = persistence ? storageLocked() : cache_;
    if (value.isNil()) {
      tier.erase(key);
    } else {
      tier.insert_or_assign(key, value);
    }
  }
  if (persistence) {
    schedulePersistedWrite();
    if (completion) {
      // After the write queued above: the completion sees the file holding this value.
      fileQueue_->async([completion] { completion(std::nullopt); });
    }
  } else if (completion) {
    completion(std::nullopt);
  }
  notifySubscribersForValue(value, key);
}

void ZZDDataManager::batchSave(const base::ArchiveValue& dictionary, bool persistence,
                               Completion completion) {
  const auto* entries = dictionary.dictionary();
  if (!entries) {
    if (completion) completion(errorWithDescription("dict must be NSDictionary"));
    return;
  }
  std::vector<std::pair<std::string, base::ArchiveValue>> stored;
  bool failed = false;
  {
    std::lock_guard lock(mutex_);
    auto& tier = persistence ? storageLocked() : cache_;
    for (const auto& [key, value] : *entries) {
      if (!isArchivable(value)) {
        failed = true;
        break;
      }
      tier.insert_or_assign(key, value);
      stored.emplace_back(key, value);
    }
  }
  for (const auto& [key, value] : stored) notifySubscribersForValue(value, key);
  if (persistence) schedulePersistedWrite();
  if (!completion) return;
  // One answer: the error when a value could not be taken (those before it were).
  if (failed) {
    completion(
        errorWithDescription("value must conforms to NSCoding Protocol if persistence required"));
  } else {
    completion(std::nullopt);
  }
}

void ZZDDataManager::schedulePersistedWrite() {
  // One write pending at a time, which archives the tier as it is when it runs: a burst of saves
  // costs one write, and the file always ends with the latest values.
  if (persistedWritePending_.exchange(true)) return;
  auto write = [self = shared_from_this()] {
    self->persistedWritePending_.store(false);
    base::ArchiveValue snapshot;
    {
      std::lock_guard lock(self->mutex_);
      snapshot = base::ArchiveValue(self->storageLocked());
    }
    auto bytes = base::KeyedArchiver::archivedData(snapshot);
    if (!bytes) {
      ZZDConstants::consoleLog("[Zozod][Error] Unable to write data");
      return;
    }
    self->writeFile(std::move(*bytes), ZZDPersistenceTypeKeyValueStorage, false, nullptr,
                    fileNameForPersistenceType(ZZDPersistenceTypeKeyValueStorage));
  };
  fileQueue_->async(std::move(write));
}

base::ArchiveValue ZZDDataManager::fetchValueForKey(std::string_view key) {
  if (key.empty()) return {};
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto& storage = storageLocked();
  if (auto it = storage.find(key); it != storage.end()) return it->second;
  return {};
}

std::string ZZDDataManager::fetchStringForKey(std::string_view key) {
  base::ArchiveValue value = fetchValueForKey(key);
  const std::string* text = value.string();
  return text ? *text : std::string();
}

void ZZDDataManager::clearKeyValueCache() {
  std::lock_guard lock(mutex_);
  cache_.clear();
}

void ZZDDataManager::clearKeyValueStorage() {
  {
    std::lock_guard lock(mutex_);
    storage_.emplace();
  }
  deleteFileAtPath(folderPathForPersistenceType(ZZDPersistenceTypeKeyValueStorage) /
                   fileNameForPersistenceType(ZZDPersistenceTypeKeyValueStorage));
}

// --- typed files

std::string ZZDDataManager::fileNameForPersistenceType(int type, std::string_view logicalKey) {
  const std::string prefix = kFilePrefix;
  switch (type) {
    case ZZDPersistenceTypeSetting:
      return prefix + "settings";
    case ZZDPersistenceTypeCrash:
      return prefix + (logicalKey == ZZDPersistentExtensionCrashLogsFileName ? "ExtensionCrashData"
                                                                             : "CrashData");
    case ZZDPersistenceTypeKeyValueStorage:
      return prefix + "keyValueStorage";
    case ZZDPersistenceTypeBlock:
      return prefix + "BlockData";
    case ZZDPersistenceTypeAnalytics:
      return prefix + "AnalyticsData";
    case ZZDPersistenceTypeHotfix:
      return prefix + "Hotfix-" + ZZDHelper::generateUUID();
    case ZZDPersistenceTypeGray:
      return prefix + "Gray-" + ZZDHelper::generateUUID();
    default:
      return prefix + "default-" + ZZDHelper::generateUUID();
  }
}

fs::path ZZDDataManager::folderPathForPersistenceType(int type) {
  const std::string name = folderName(type);
  const fs::path folder = name.empty() ? root_ : root_ / name;
  ensureFolder(root_);
  ensureFolder(folder);
  return folder;
}

bool ZZDDataManager::ensureFolder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  cleanUpOldFolders();
  if (!fs::create_directories(folder, error) && !fs::is_directory(folder)) {
    ZZDConstants::consoleLogf("[Zozod][Debug] Error while creating folder at: %s, with error: %s",
                              folder.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

void ZZDDataManager::cleanUpOldFolders() {
  {
    std::lock_guard lock(folderMutex_);
    if (cleanedUp_) return;
    cleanedUp_ = true;
  }
  // Only ever inside this app's own container: earlier layouts of the store.
  ZZDConstants::consoleLog("[Zozod][Debug] remove old folder");
  const fs::path keep = applicationSupport_ / "com.duvuzar.zozod";
  std::vector<fs::path> doomed;
  std::error_code error;
  fs::recursive_directory_iterator it(applicationSupport_, error), end;
  while (!error && it != end) {
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.') {
      it.disable_recursion_pending();
    } else if (it->is_directory(error) && name.rfind("com.duvuzar.zozod", 0) == 0) {
      if (path != keep) doomed.push_back(path);
      it.disable_recursion_pending();
    }
    it.increment(error);
  }
  if (error) {
    ZZDConstants::consoleLogf("[Zozod][Debug] [Error] %s (%s)", error.message().c_str(),
                              applicationSupport_.c_str());
  }
  for (const auto& path : doomed) {
    std::error_code removeError;
    fs::remove_all(path, removeError);
    if (removeError) {
      ZZDConstants::consoleLogf("[Zozod][Debug] remove old folder error : %s",
                                removeError.message().c_str());
    } else {
      ZZDConstants::consoleLogf("[Zozod][Debug] Removed item at url: %s", path.c_str());
    }
  }
  ZZDConstants::consoleLog("[Zozod][Debug] remove old folder done");
}

void ZZDDataManager::postPersistenceNotification(bool success) {
  base::DispatchQueue::main().async([success] {
    base::NotificationCenter::defaultCenter().post(
        success ? ZozodPersistenceSuccessNotification : ZozodPersistenceFailNotification);
  });
}

void ZZDDataManager::writeFile(std::vector<uint8_t> data, int type, bool enableNotifications,
                               FileCompletion completion, std::string fileName) {
  const fs::path path = folderPathForPersistenceType(type) / fileName;
  std::string error;
  const bool ok = base::writeFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &error);
  if (!ok) ZZDConstants::consoleLogf("[Zozod][Error] error while writing data : %s", error.c_str());
  if (completion) completion(fileName, ok);
  if (enableNotifications && type != ZZDPersistenceTypeCrash) postPersistenceNotification(ok);
}

void ZZDDataManager::persistData(std::optional<std::vector<uint8_t>> data, int type,
                                 bool enableNotifications, FileCompletion completion,
                                 std::string_view logicalKey) {
  if (!data) {
    if (completion) {
      ZZDConstants::consoleLog("[Zozod][Error] Unable to write data");
      completion("", false);
    }
    if (enableNotifications && type != ZZDPersistenceTypeCrash) postPersistenceNotification(false);
    return;
  }
  std::string fileName = fileNameForPersistenceType(type, logicalKey);
  auto self = shared_from_this();
  fileQueue_->async([self, data = std::move(*data), type, enableNotifications,
                     completion = std::move(completion), fileName = std::move(fileName)]() mutable {
    self->writeFile(std::move(data), type, enableNotifications, std::move(completion),
                    std::move(fileName));
  });
}

void ZZDDataManager::persistObj(const base::ArchiveValue& object, int type,
                                bool enableNotifications, FileCompletion completion,
                                std::string_view logicalKey) {
  if (object.isNil() || !isArchivable(object)) {
    if (completion) completion("", false);
    return;
  }
  persistData(archive(object), type, enableNotifications, std::move(completion), logicalKey);
}

base::ArchiveValue ZZDDataManager::fetchObjWithKey(std::string_view key, int type) {
  const std::string fileName = fetchStringForKey(key);
  if (fileName.empty()) return {};
  return fetchObjFromFileWithFileName(fileName, type);
}

base::ArchiveValue ZZDDataManager::fetchObjFromFileWithFileName(std::string_view fileName,
                                                                int type) {
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) return {};
  base::ArchiveValue result;
  const fs::path path = folderPathForPersistenceType(type) / fileName;
  fileQueue_->sync([&] {
    auto bytes = base::readDataFileOrSetAside(path, kMaxStoredFileSize, "[Zozod]");
    if (!bytes) return;
    auto value = base::KeyedUnarchiver::unarchivedValue(
        std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
        allowedClasses());
    if (value) result = std::move(*value);
  });
  return result;
}

void ZZDDataManager::deleteFileWithKey(std::string_view key, int type, bool enableNotifications,
                                       std::function<void(bool)> completion) {
  (void)enableNotifications;
  const std::string fileName = fetchStringForKey(key);
  if (fileName.empty() || fileName.find('/') != std::string::npos) {
    if (completion) completion(false);
    return;
  }
  deleteFileAtPath(folderPathForPersistenceType(type) / fileName, std::move(completion));
}

void ZZDDataManager::deleteFileAtPath(const fs::path& path, std::function<void(bool)> completion) {
  fileQueue_->async([path, completion = std::move(completion)] {
    bool ok = false;
    std::error_code error;
    if (path.string().find(kFilePrefix) == std::string::npos) {
      ZZDConstants::consoleLog("[Zozod][Debug] Empty path, so nothing can be deleted");
    } else if (fs::exists(path, error)) {
      ok = fs::remove(path, error);
      if (ok) {
        ZZDConstants::consoleLogf("[Zozod][Debug] Successfully deleted file at path %s",
                                  path.c_str());
      } else {
        ZZDConstants::consoleLogf("[Zozod][Debug] Error when deleting file at path %s %s",
                                  path.c_str(), error.message().c_str());
      }
    }
    if (completion) completion(ok);
  });
}

void ZZDDataManager::afterQueuedWrites(std::function<void()> task) {
  if (task) fileQueue_->async(std::move(task));
}

bool ZZDDataManager::waitForFileQueue(double limitSeconds) {
  if (limitSeconds == base::Scheduler::kForever) {
    fileQueue_->sync([] {});
    return true;
  }
  auto done = std::make_shared<base::Semaphore>(0);
  fileQueue_->async([done] { done->signal(); });
  return done->wait(limitSeconds);
}

// --- subscriptions

bool ZZDDataManager::addSubscriber(std::shared_ptr<ZZDDataManagerKVOProtocol> subscriber,
                                   const std::string& key) {
  if (!subscriber || key.empty()) return false;
  std::lock_guard lock(subscriptionMutex_);
  auto& list = subscribers_[key];
  for (const auto& existing : list) {
    if (existing == subscriber) return true;
  }
  list.push_back(std::move(subscriber));
  return true;
}

bool ZZDDataManager::removeSubscriber(const ZZDDataManagerKVOProtocol* subscriber,
                                      const std::string& key) {
  if (!subscriber) return false;
  bool found = false;
  {
    std::lock_guard lock(subscriptionMutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
      if (key.empty() || it->first == key) {
        found = found || it->first == key;
        std::erase_if(it->second, [&](const auto& s) { return s.get() == subscriber; });
      }
      it = it->second.empty() ? subscribers_.erase(it) : std::next(it);
    }
  }
  ZZDConstants::consoleLog("[Zozod][Info] remove subscriber");
  return key.empty() || found;
}

bool ZZDDataManager::isSubscriber(const ZZDDataManagerKVOProtocol* subscriber,
                                  const std::string& key) {
  std::lock_guard lock(subscriptionMutex_);
  auto it = subscribers_.find(key);
  if (it == subscribers_.end()) return false;
  for (const auto& s : it->second) {
    if (s.get() == subscriber) return true;
  }
  return false;
}

bool ZZDDataManager::isKeySubscriped(const std::string& key) {
  std::lock_guard lock(subscriptionMutex_);
  return subscribers_.count(key) != 0;
}

void ZZDDataManager::notifySubscribersForValue(const base::ArchiveValue& value,
                                               const std::string& key) {
  if (key.empty()) return;
  std::vector<std::shared_ptr<ZZDDataManagerKVOProtocol>> snapshot;
  {
    std::lock_guard lock(subscriptionMutex_);
    auto it = subscribers_.find(key);
    if (it == subscribers_.end()) return;
    snapshot = it->second;
  }
  subscriptionQueue_->async([snapshot = std::move(snapshot), value, key] {
    for (const auto& subscriber : snapshot) subscriber->dataManagerNotifyValue(value, key);
  });
}

}  // namespace zozod
