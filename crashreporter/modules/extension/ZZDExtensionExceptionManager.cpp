/*
 * Turns exception records found on disk, or handed in from a watch, into stored and sent crash
 * records. enableModule() reads the group id and queues check(), which picks one folder, has
 * exceptionsFromOldPath() sort its files into records and removals, and wraps each record packed
 * by packageDataWithException() in a ZZDExtensionLogic. A last logic without a record then sends
 * what is stored. saveException() joins at the packing step, with no file behind it. File checks
 * run on the serial queue_; mutex_ guards the group id and the cached answer about its folder.
 */
#include "modules/extension/ZZDExtensionExceptionManager.h"

#include <iterator>

#include "base/AtomicFile.h"
#include "base/Container.h"
#include "base/KeyedUnarchiver.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModule.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "modules/extension/ZZDExtensionLogic.h"
#include "modules/extension/ZZDWCSessionDelegateInterceptor.h"
#include "modules/logic/ZZDLogicManager.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

std::mutex gSharedExtensionExceptionManagerMutex;
// Never destroyed: background queues may still reach it while the process exits.
std::shared_ptr<ZZDExtensionExceptionManager>& gSharedExtensionExceptionManager =
    *new std::shared_ptr<ZZDExtensionExceptionManager>;

// With the error_code overload a missing path or a failed lookup gives false instead of throwing.
bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

// Made on the first call, and again after exchangeShared(nullptr). The returned copy keeps the
// instance alive for the caller even if it is exchanged meanwhile.
std::shared_ptr<ZZDExtensionExceptionManager> ZZDExtensionExceptionManager::sharedManager() {
  std::lock_guard lock(gSharedExtensionExceptionManagerMutex);
  if (!gSharedExtensionExceptionManager)
    gSharedExtensionExceptionManager = std::make_shared<ZZDExtensionExceptionManager>();
  return gSharedExtensionExceptionManager;
}

// The previous instance goes back to the caller, so its destructor does not run while the mutex is
// held.
std::shared_ptr<ZZDExtensionExceptionManager> ZZDExtensionExceptionManager::exchangeShared(
    std::shared_ptr<ZZDExtensionExceptionManager> manager) {
  std::lock_guard lock(gSharedExtensionExceptionManagerMutex);
  std::swap(gSharedExtensionExceptionManager, manager);
  return manager;
}

// May be called repeatedly: the swizzle guards itself, and contains() stops a second registration.
// The factory asks for the shared instance when it runs, not now.
void ZZDExtensionExceptionManager::registerModule() {
  RuzCrashReporterLiteException::registerArchiveClass();
  ZZDWCSessionDelegateInterceptor::swizzleWcsessionProtocol();
  auto& registry = ZZDModuleRegistry::shared();
  if (registry.contains("ZZDExtensionExceptionManager")) return;
  registry.registerModule("ZZDExtensionExceptionManager", [] { return sharedManager(); });
}

// The queue must stay serial: waitForChecks() and the job marker in enableModule() count on
// running after the checks queued before them.
ZZDExtensionExceptionManager::ZZDExtensionExceptionManager()
    : queue_(base::DispatchQueue::createSerial("com.duvuzar.zozod.extension")) {}

bool ZZDExtensionExceptionManager::enableModule() {
  if (isEnabled()) return true;
  // Cleared before the check is queued; the block queued behind the check sets it again.
  setJobFinished(false);
  setEnable(true);
  {
    // The id must be in place before checkAndUpload(), because check() reads it on the queue. The
    // lock ends here, as isAppGroupAvailable() takes the same mutex.
    std::lock_guard lock(mutex_);
    appGroupIdentifier_ = ZZDDataManager::sharedManager()->fetchStringForKey(
        ZZDTemporaryValueApplicationGroupIdentifier);
  }
  checkAndUpload();
  // The job ends with the check: a record that kills the relay keeps the module off for a while.
  std::weak_ptr<ZZDExtensionExceptionManager> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->setJobFinished(true);
  });
  return true;
}

// Clears the flag and no more: a check already queued still runs.
bool ZZDExtensionExceptionManager::disableModule() {
  setEnable(false);
  return true;
}

// An empty block on the serial queue returns after the earlier ones. The logics those checks added
// may still be pending in the logic manager.
void ZZDExtensionExceptionManager::waitForChecks() {
  queue_->sync([] {});
}

bool ZZDExtensionExceptionManager::isAppGroupAvailable() {
  std::lock_guard lock(mutex_);
  if (appGroupIdentifier_.empty()) return false;
  // Looked up once per instance, so a group folder made later goes unnoticed. An empty id returned
  // above without being cached.
  if (!appGroupAvailable_) {
    const fs::path group = base::Container::applicationGroupDirectory(appGroupIdentifier_);
    appGroupAvailable_ = !group.empty() && isDirectory(group);
  }
  return *appGroupAvailable_;
}

fs::path ZZDExtensionExceptionManager::appGroupDirectoryPath() {
  std::string id;
  {
    // Copied so that the file system work below runs without the lock.
    std::lock_guard lock(mutex_);
    id = appGroupIdentifier_;
  }
  const fs::path group = base::Container::applicationGroupDirectory(id);
  if (group.empty()) return {};
  const fs::path folder = group / kFolderName;
  // A failure is not reported: the path is returned anyway, and listing it then yields no records.
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

// Not made here: only a writer has a reason to.
fs::path ZZDExtensionExceptionManager::documentDirectoryPath() const {
  return base::Container::documentsDirectory() / kFolderName;
}

// The manager must be owned by a shared_ptr, or weak_from_this() is empty and the check does
// nothing. The weak pointer also drops checks that outlive the manager.
void ZZDExtensionExceptionManager::checkAndUpload() {
  std::weak_ptr<ZZDExtensionExceptionManager> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->check();
  });
}

void ZZDExtensionExceptionManager::check() {
  ZZDConstants::consoleLog("[Zozod][Debug] start check and report extension crash");
  // The group folder when there is one, else Documents' (which writers without a group use).
  fs::path folder;
  // An existing group folder wins outright; Documents is then not looked at.
  if (isAppGroupAvailable()) {
    folder = appGroupDirectoryPath();
  } else if (isDirectory(documentDirectoryPath())) {
    folder = documentDirectoryPath();
  } else if (!wcsessionExist_.load()) {
    // Leaves before the closing logic too, so this check sends nothing.
    return;
  }
  if (!folder.empty()) {
    for (const auto& record : exceptionsFromOldPath(folder)) {
      auto logic = std::make_shared<ZZDExtensionLogic>(packageDataWithException(*record.exception));
      // The file goes once its record is safe; until then a later launch reads it again.
      logic->setOnPersisted([file = record.file] {
        std::error_code error;
        fs::remove(file, error);
      });
      ZZDLogicManager::sharedManager()->addLogic(logic);
    }
  }
  // Added after the storing logics, and also when no file held a record, so that records stored
  // earlier get sent.
  ZZDLogicManager::sharedManager()->addLogic(std::make_shared<ZZDExtensionLogic>(nullptr));
}

void ZZDExtensionExceptionManager::saveException(
    const std::shared_ptr<RuzCrashReporterLiteException>& exception) {
  if (!exception) return;
  ZZDConstants::consoleLog("[Zozod][Info] start persist extension crash");
  ZZDLogicManager::sharedManager()->addLogic(
      std::make_shared<ZZDExtensionLogic>(packageDataWithException(*exception)));
}

std::vector<ZZDExtensionExceptionManager::FileRecord>
ZZDExtensionExceptionManager::exceptionsFromOldPath(const fs::path& folder) {
  std::vector<FileRecord> exceptions;
  std::vector<fs::path> removals;
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  // Errors end the loop instead of throwing; a folder that cannot be opened gives an empty result.
  // Each entry has its own error code, so one bad file is skipped without ending the walk.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    std::error_code entryError;
    if (it->is_directory(entryError)) continue;
    // Files have no creation date everywhere: a writer renames a finished record into place, so
    // its modification time is when it was made.
    const auto written = fs::last_write_time(path, entryError);
    // A file whose date cannot be read stays for a later check.
    if (entryError) continue;
    // The limit is 604800 s, or 7 days: a file of exactly that age is still read, one of 8 days is
    // not. A date in the future counts as fresh.
    const bool fresh = written >= now - kMaxRecordAge;
    if (path.extension() == ".tmp") {
      // Still being written, unless it was given up long ago.
      if (!fresh) removals.push_back(path);
      continue;
    }
    if (!fresh) {
      removals.push_back(path);
      continue;
    }
    // Checked before reading: 1048576 bytes pass, 1048577 do not.
    const uintmax_t size = it->file_size(entryError);
    if (entryError) continue;
    if (size > kMaxRecordFileSize) {
      ZZDConstants::consoleLogf(
          "[Zozod][Error] extension crash file %s is %ju bytes: removed unread",
          path.filename().c_str(), size);
      removals.push_back(path);
      continue;
    }
    if (auto exception = exceptionFromFile(path)) {
      exceptions.push_back({std::move(exception), path});
    } else {
      removals.push_back(path);
    }
  }
  // Every file is read before any goes; what could not be removed is tried again next launch.
  for (const auto& path : removals) {
    std::error_code removeError;
    fs::remove(path, removeError);
  }
  return exceptions;
}

std::shared_ptr<RuzCrashReporterLiteException> ZZDExtensionExceptionManager::exceptionFromFile(
    const fs::path& file) {
  // Anything but a regular file (a FIFO would hold the launch) is not a record.
  const std::optional<std::string> text = base::readDataFile(file, kMaxRecordFileSize).bytes;
  if (!text) return nullptr;
  const std::vector<uint8_t> bytes(text->begin(), text->end());
  // The class must be known before unarchiving. Since it is the one class allowed, an archive of
  // something else, such as a plain string, gives null.
  RuzCrashReporterLiteException::registerArchiveClass();
  return base::KeyedUnarchiver::unarchivedObjectOfClass<RuzCrashReporterLiteException>(
      bytes, {RuzCrashReporterLiteException::kClassName});
}

std::shared_ptr<ZZDExceptionUpload> ZZDExtensionExceptionManager::packageDataWithException(
    const RuzCrashReporterLiteException& exception) {
  auto store = ZZDDataManager::sharedManager();
  auto record = ZZDExceptionUpload::object();
  // Already in milliseconds; the cast drops any fraction.
  record->setJce_crashTime(static_cast<int64_t>(exception.time));
  record->setJce_expName(exception.name.value_or(""));
  record->setJce_expAddr(exception.baseAddr.value_or(""));
  record->setJce_callStack(exception.callStack.value_or(""));
  record->setJce_allStacks(ZZDStringMap{});
  record->setJce_expMessage(exception.reason.value_or(""));
  // A getter that falls back on this process, so a record without a thread name gets one from
  // here.
  record->setJce_crashThread(exception.threadName());
  record->setJce_expuid(ZZDHelper::generateUUID());
  record->setJce_type(std::string("105"));
  // User and device ids come from the app's store, not from the record.
  const std::string userId = store->fetchStringForKey(ZZDTemporaryValueUserId);
  record->setJce_userid(userId.empty() ? std::string("Unknown") : userId);
  record->setJce_deviceId(store->fetchStringForKey(ZZDPersistentDeviceId));
  record->setJce_libInfos(std::vector<std::shared_ptr<ZZDAppInfo>>{});
  record->setJce_valueMap(packetExtraValues(exception));
  ZZDConstants::consoleLogf("[Zozod][Debug] packing extension crash info %s",
                            exception.description().c_str());
  return record;
}

ZZDStringMap ZZDExtensionExceptionManager::packetExtraValues(
    const RuzCrashReporterLiteException& exception) {
  ZZDStringMap values;
  values["E1"] = exception.bundleId();
  values["E2"] = exception.processName();
  values["E3"] = exception.cpuArch.value_or("");
  values["E4"] = exception.execUUID.value_or("");
  values["E5"] = exception.baseAddr.value_or("");
  values["E6"] = exception.appVersion();
  values["E7"] = exception.typeString();
  // E1 to E7 are set even when empty, while E8 to E12 appear only if the record has them: without
  // a systemName there is no E8 key.
  auto optional = [&](const char* key, const std::optional<std::string>& value) {
    if (value) values[key] = *value;
  };
  optional("E8", exception.systemName);
  optional("E9", exception.systemVersion);
  optional("E10", exception.deviceName);
  optional("E11", exception.model);
  optional("E12", exception.screenBoundsString);
  std::string text;
  for (const auto& [key, value] : values) text += key + "=" + value + " ";
  ZZDConstants::consoleLogf("[Zozod][Debug] packing extension extra info %s", text.c_str());
  return values;
}

}  // namespace zozod
