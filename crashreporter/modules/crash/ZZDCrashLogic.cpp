/*
 * Turns a crash record into the package that is stored and sent, and writes the readable crash log
 * for it. buildPackage merges the record with the packages kept on disk and fills it with device,
 * session and user data and attachments. Values come from the crash context when it has them and
 * from the running process otherwise, so the context must be set before the package is built.
 * generateCrashLog reads the user and device ids from the record, where buildPackage puts them, so
 * it belongs after that call. The two result methods at the end run the callbacks once storing or
 * sending has succeeded.
 */
#include "modules/crash/ZZDCrashLogic.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/log/ZZDLogger.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/util/ZZDHelper.h"
#include "base/Value.h"
#include "sys/ElfImages.h"
#include "sys/MachineContext.h"

namespace zozod {

ZZDCrashLogic::ZZDCrashLogic(std::shared_ptr<ZZDExceptionUpload> record)
    : crashModel_(std::move(record)) {}

std::string ZZDCrashLogic::persistFileKey() { return ZZDPersistentExceptionUploadFileName; }
int ZZDCrashLogic::persistType() { return ZZDPersistenceTypeCrash; }

// Builds on first use and keeps the result, so a context set later does not change the package
// returned here. A direct call to buildPackage neither reads nor fills this cache.
std::shared_ptr<ZZDJceObjectV2> ZZDCrashLogic::jceModel() {
  if (!package_) package_ = buildPackage();
  return package_;
}

// A package without a list, or with an empty one, counts as nothing to send. A model of another
// type is let through.
bool ZZDCrashLogic::jceModelAvailable(const ZZDJceObjectV2& model) {
  const auto* package = dynamic_cast<const ZZDExceptionUploadPackage*>(&model);
  return !package || (package->jce_list() && !package->jce_list()->empty());
}

// Loads and trims the stored records, completes the current one and appends it. Without a current
// record it returns just the stored ones. The record is changed in place and the package shares
// it, so later changes to the record also show in the package.
std::shared_ptr<ZZDExceptionUploadPackage> ZZDCrashLogic::buildPackage() {
  auto store = ZZDDataManager::sharedManager();
  auto package = storedPackage(*store);
  std::vector<std::shared_ptr<ZZDExceptionUpload>> list;
  if (package) {
    hasCachedFile_ = true;
    if (package->jce_list()) list = *package->jce_list();
    // Oldest first, so that the trimming below drops the oldest records. Records with equal times
    // keep their stored order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a->jce_crashTime() < b->jce_crashTime();
    });
    // The test also keeps the unsigned subtraction and the iterator arithmetic below in range. The
    // limit applies to the stored records, before the current one is added: with two records over
    // it, the first two go.
    if (list.size() > kMaxRecords) {
      ZZDConstants::consoleLogf(
          "[Zozod][Debug] ExceptionUploadPackage crash count : %zu is %zu more than max : %zu\n"
          "start delete",
          list.size(), list.size() - kMaxRecords, kMaxRecords);
      list.erase(list.begin(), list.end() - kMaxRecords);
    }
  } else {
    package = ZZDExceptionUploadPackage::object();
  }
  if (!crashModel_) {
    package->setJce_list(list);
    return package;
  }
  ZZDExceptionUpload& record = *crashModel_;
  // An empty user id in the context still wins over the stored one, and both empty forms end as
  // "Unknown".
  const std::string userId =
      contextOr(ZZDCrashContext::kUserId, store->fetchStringForKey(ZZDTemporaryValueUserId));
  record.setJce_userid(userId.empty() ? "Unknown" : userId);
  record.setJce_deviceId(ZZDDevice::currentDevice()->deviceIdentifier());
  record.setJce_gatewayIp(store->fetchStringForKey(ZZDPersistentGatewayIP));
  // A working copy: entries added from here on reach the record only through setJce_valueMap near
  // the end. Later writers win, so a user value with the same key replaces a built-in one.
  ZZDStringMap valueMap = record.jce_valueMap().value_or(ZZDStringMap{});
  addValueMap(valueMap);
  ZZDStringMap userMap = record.jce_userMap().value_or(ZZDStringMap{});
  userMap["SDK_UPLOAD_U1"] = contextOr(ZZDCrashContext::kMemoryUsage,
                                       ZZDDevice::currentDevice()->getProcessMemoryUsage());
  record.setJce_userMap(userMap);
  auto session = ZZDAppSession::object();
  session->setJce_sessionId(
      contextOr(ZZDCrashContext::kSessionId, store->fetchStringForKey(ZZDTemporaryValueSessionID)));
  session->setJce_events(std::vector<std::string>{});
  record.setJce_session(session);
  auto appInfo = ZZDAppInfo::object();
  if (auto main = sys::ElfImages::mainProgram()) {
    appInfo->setJce_arch(sys::ElfImages::archName(main->machine));
    char base[32];
    // The width of 18 counts the "0x", so an address of 0x400000 is written as 0x0000000000400000.
    std::snprintf(base, sizeof base, "%#018llx",
                  static_cast<unsigned long long>(main->headerAddress));
    appInfo->setJce_baseAddr(std::string(base));
    appInfo->setJce_UUID(sys::ElfImages::uuidText(main->buildId, true));
  }
  appInfo->setJce_name(ZZDBundle::currentBundle()->processName());
  record.setJce_appInfo(appInfo);
  const std::string tag =
contextOr(ZZDCrashContext::kTag, ZZDCrashContext::storedTag());
  if (!tag.empty()) valueMap["C01"] = tag;
  const std::string type = record.jce_type().value_or("");
  // The lock keeps the delegate alive during the call; one that is already gone is skipped. Only
  // records of type "100" or "200" ask for an attachment text.
  if (auto delegate = delegate_.lock(); delegate && (type == "100" || type == "200")) {
    ZozodCrashedException exception{record.jce_expName().value_or(""),
                                    record.jce_expMessage().value_or(""),
                                    record.jce_callStack().value_or(""),
                                    record.jce_allStacks().value_or(ZZDStringMap{})};
    const auto attachment = delegate->attachmentForException(exception);
    if (attachment && !attachment->empty()) {
      ZZDConstants::consoleLog("[Zozod][Info] Attachment : " + *attachment);
      valueMap["attachDatas"] = *attachment;
    }
  }
  // A context that has anything in it is the sole source of user values, even if it carries none.
  // Otherwise this run's user values would end up in the record of an earlier run.
  if (!context_.empty()) {
    for (const auto& [key, value] : context_.userValues) valueMap[key] = value;
  } else {
    const auto userKV = store->fetchValueForKey(ZZDTemporaryValueUserKeyValue);
    if (const auto* values = userKV.dictionary()) {
      for (const auto& [key, value] : *values) {
        if (const auto* text = value.string()) valueMap[key] = *text;
      }
    }
  }
  addAttachment(record);
  record.setJce_valueMap(valueMap);
  // The same crash stored by the crashed process's emergency run and turned into a record again
  // from its raw report at the next launch: one record, the newer build of it.
  const auto uid = record.jce_expuid().value_or("");
  // Without this test, a record with an empty id would remove the stored records whose id is also
  // an empty string.
  if (!uid.empty()) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& other) { return other->jce_expuid() == uid; }),
               list.end());
  }
  list.push_back(crashModel_);
  package->setJce_list(list);
  return package;
}

// Tries the lookup by key first, then the file by its fixed name. nullptr means that the caller
// starts a new package.
std::shared_ptr<ZZDExceptionUploadPackage> ZZDCrashLogic::storedPackage(ZZDDataManager& store) {
  if (auto package =
          store.fetchObjWithKey(persistFileKey(), persistType()).object<ZZDExceptionUploadPackage>()) {
    return package;
  }
  // The index of file names may be damaged or lost while the package is intact: the package has
  // a fixed name. Rebuilding it without the stored records would replace them.
  const std::string fileName =
      ZZDDataManager::fileNameForPersistenceType(persistType(), persistFileKey());
  if (auto package = store.fetchObjFromFileWithFileName(fileName, persistType())
                         .object<ZZDExceptionUploadPackage>()) {
    return package;
  }
  const auto path = store.folderPathForPersistenceType(persistType()) / fileName;
  std::error_code error;
  // On failure file_size returns the largest unsigned value, which passes the first test, so the
  // error code must be checked too. A missing or empty file stays as it is.
  if (std::filesystem::file_size(path, error) > 0 && !error) {
    // There but unreadable: kept for inspection, never overwritten blind.
    auto aside = path;
    // Appends to the file name itself, without a path separator, so the file stays in the same
    // folder.
    aside += ".unreadable";
    std::filesystem::rename(path, aside, error);
    ZZDConstants::consoleLog("[Zozod][Error] the stored crash package cannot be read; moved to " +
                             aside.string());
  }
  return nullptr;
}

std::string ZZDCrashLogic::generateCrashLog(const ZZDCrashReport& report) const {
  auto device = ZZDDevice::currentDevice();
  auto bundle = ZZDBundle::currentBundle();
  auto store = ZZDDataManager::sharedManager();
  const std::string processName = bundle->processName();
  // A report read back from an earlier run's raw report names that run, not this one.
  const bool earlierRun = report.processId > 0;
  // An earlier run's report may lack a process name; the current program's name then stands in,
  // while the process id is still the crashed one's.
  const std::string crashedName =
      earlierRun && !report.processName.empty() ? report.processName : processName;
  const pid_t pid = earlierRun ? report.processId : ZZDHelper::getProcessId();
  std::string log;
  log += "Hardware Model: " + device->hardwareModel() + "\n";
  log += "Process: " + crashedName + " [" + std::to_string(pid) + "]\n";
  log += "Path: " + bundle->resourcePath() + "\n";
  log += "Identifier: " + bundle->bundleIdentifier() + "\n";
  log += "Version: " + bundle->fullBundleVersion() + "\n";
  log += std::string("Code Type: ") + sys::codeTypeText() + "\n";
  log += "Parent Process: " + ZZDHelper::getParentProcessName() + " [" +
         std::to_string(ZZDHelper::getParentProcessId()) + "]\n\n";
  log += "Date/Time: " +
         (earlierRun ? ZZDHelper::getFullTimeMsStrBy(report.crashedTime / 1000)
                     : ZZDHelper::getFullTimeMsStr()) +
         "\n";
  log += "OS Version: " + device->fullSystemVersion() + "\n";
  log += "Report Version: 104\n\n";

  // A record rebuilt from an earlier run's report keeps that run's start time and app id.
  const int64_t startMs = std::strtoll(
      contextOr(ZZDCrashContext::kStartTime, ZZDCrashContext::storedStartTime()).c_str(), nullptr,
      10);
  // Missing or non-numeric text parses as 0 and drops the line. The division cuts to whole
  // seconds: 1700000000999 becomes 1700000000.
  if (startMs > 0) {
    log += "SDK start time: " + ZZDHelper::getFullTimeStrBy(static_cast<double>(startMs / 1000)) +
           "\n";
  }
  if (const std::string version = ZZDSDKManager::userFriendlyVersion(); !version.empty()) {
    log += "ZUV SDK Version: " + version + "\n";
  }
  if (crashModel_) {
    if (const auto userId = crashModel_->jce_userid(); userId && !userId->empty()) {
      log += "ZUV user id : " + *userId + "\n";
    }
    if (const auto deviceId = crashModel_->jce_deviceId(); deviceId && !deviceId->empty()) {
      log += "ZUV DeviceId: " + *deviceId + "\n";
    }
  }
  // Written even when the app id is empty, unlike the optional lines above.
  log += "ZUV APP KEY: " +
         contextOr(ZZDCrashContext::kAppId, store->fetchStringForKey(ZZDTemporaryValueAppId)) +
         "\n\n";
  if (crashModel_) {
    log += "Last Exception :\n" + crashModel_->jce_callStack().value_or("") + "\n------\n\n";
    log += "Exception Type: " + crashModel_->jce_expName().value_or("") + " " +
           crashModel_->jce_expMessage().value_or("") + "\n";
    log += "Exception Codes: fault addr: " + crashModel_->jce_expAddr().value_or("") + "\n";
  }
  if (const auto& crashed = report.crashedThread) {
    log += "Crashed Thread: " + std::to_string(crashed->index) + " " + crashed->name + "\n\n";
  }
  for (const auto& thread : report.threads()) {
    log += "Thread " + std::to_string(thread->index);
    log += thread->name.empty() ? "\n" : " Name: " + thread->name + "\n";
    for (const auto& line : thread->callStackSymbols()) log += line + "\n";
    log += "\n";
  }
  log += report.threadState() + "\n";
  log += "\nBinary Images:\n";
  for (const auto& image : report.images()) {
    ZZDConstants::consoleLog("[Zozod][Info] crashLog modulename: " + image.name);
    char addresses[64];
    // Ten is a minimum width, padded with spaces on the left: 0x400000 gets two. Two full 64-bit
    // addresses take 40 characters with the separators, so the buffer holds them.
    std::snprintf(addresses, sizeof addresses, "%#10llx - %#10llx ",
                  static_cast<unsigned long long>(image.baseAddress),
                  static_cast<unsigned long long>(image.endAddress));
    log += addresses + std::string(image.name == processName ? "appinfo:" : " ") + image.arch +
           " <" + image.uuid + "> " + image.name + "\n";
  }
  log += "----------------------end--------------------\n";
  return log;
}

// Overwrites entries the record already has under these keys.
void ZZDCrashLogic::addValueMap(ZZDStringMap& map) {
  auto device = ZZDDevice::currentDevice();
  auto store = ZZDDataManager::sharedManager();
  map["A5"] = device->cpuArch();
  map["A9"] = contextOr(ZZDCrashContext::kFreeMemory, device->freeMemeory());
  map["A1"] = device->totalMemeory();
  map["A11"] = contextOr(ZZDCrashContext::kFreeDisk, device->freeDiskSpace());
  map["A2"] = device->totalDiskSpace();
  map["F01"] = ZZDHelper::isTheAppStoreEnvironment() ? "1" : "0";
  map["A23"] = ZZDBundle::currentBundle()->fullBundleVersion();
  const std::string event = contextOr(
      ZZDCrashContext::kLastEvent, std::to_string(ZZDEnvironmentInfo::sharedInfo()->lastEvent()));
  map["A36"] = (event == "1" || event == "5") ? "true" : "false";
  // Comes after the device entries, so a session entry with the same key replaces them, while the
  // keys written below replace the session's.
  for (const auto& [key, value] : lastSessionUseInfo()) map[key] = value;
  // Kept in milliseconds as stored, unlike in the log; without a start time the key is not added.
  if (const auto startTime = contextOr(ZZDCrashContext::kStartTime,
                                       ZZDCrashContext::storedStartTime());
      !startTime.empty()) {
    map["A18"] = startTime;
  }
  map["A17"] = device->countryCode();
  map["A37"] = contextOr(ZZDCrashContext::kAPN, ZZDEnvironmentInfo::sharedInfo()->networkAPN());
  map["C04_SDK_INFO"] = ZZDHelper::componentInfos();
  map["productIdentify"] = ZZDBundle::currentBundle()->ciUUID();
}

// Takes the first source that applies: the context, the provider, then the stored dictionary. Only
// string entries are kept, so {"a":"1","b":2} gives just "a".
ZZDStringMap ZZDCrashLogic::lastSessionUseInfo() const {
  ZZDStringMap info;
  auto fromValue = [&](const base::Value& value) {
    if (!value.is_object()) return;
    for (const auto& [key, entry] : value.items()) {
      if (entry.is_string()) info[key] = entry.get<std::string>();
    }
  };
  // The crashed run's figures travel in its context; a record of this run takes the live ones.
  std::optional<std::string> text;
  // A context without this key gives an empty result rather than falling back to this run's
  // figures.
  if (!context_.empty()) {
    if (const auto* found = context_.find(ZZDCrashContext::kLastSessionUseInfo)) text = *found;
  } else {
    text = ZZDCrashContext::provided(ZZDCrashContext::kLastSessionUseInfo);
    // The stored dictionary is read only when no provider is registered. Provider text that does
    // not parse gives an empty result, not this fallback.
    if (!text) {
      const auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(
          "com.duvuzar.zozod.lastSessionUseInfo");
      if (const auto* values = stored.dictionary()) {
        for (const auto& [key, value] : *values) {
          if (const auto* entry = value.string()) info[key] = *entry;
        }
      }
    }
  }
  if (text) {
    if (auto parsed = base::parseJson(*text)) fromValue(*parsed);
  }
  return info;
}

// Adds the breadcrumbs, the SDK log and the memory text, each under a fixed file name.
void ZZDCrashLogic::addAttachment(ZZDExceptionUpload& record) {
  // What the record already carries (the crashed process's own log lines) stays.
  std::vector<std::shared_ptr<ZZDAttachment>> attaches =
      record.jce_attaches().value_or(std::vector<std::shared_ptr<ZZDAttachment>>{});
  auto has = [&](const char* name) {
    for (const auto& attachment : attaches) {
      if (attachment && attachment->jce_fileName() == name) return true;
    }
    return false;
  };
  auto attach = [&](const char* name, const std::string& text) {
    // The name decides, so building the package twice for one record does not double its
    // attachments; the first text stays.
    if (has(name)) return;
    auto attachment = ZZDAttachment::object();
    attachment->setJce_type(11);
    attachment->setJce_fileName(std::string(name));
    attachment->setJce_data(Bytes(text.begin(), text.end()));
    attaches.push_back(attachment);
  };
  // The current process's log and memory belong to a record made in it, not to one rebuilt from
  // an earlier run's report.
  // Breadcrumbs always go along (empty while tracking is off).
  const auto* crashedTrail = context_.find(ZZDCrashContext::kMartianLog);
  // Three cases: the crashed run's trail, this run's trail when there is no context, and empty
  // text when the context lacks one. The file is attached even when the text is empty.
  attach("martianlog.txt",
         crashedTrail ? *crashedTrail
         : context_.empty()
             ? ZZDCrashContext::provided(ZZDCrashContext::kMartianLog).value_or("")
             : std::string());
  if (context_.empty()) {
    if (auto logs = ZZDLogger::logs()) attach("zozodlog.txt", *logs);
  }
  ZZDProcessMemoryRecord memory{};
  if (const auto* info = context_.find(ZZDCrashContext::kMemoryInfo)) {
    attach("meminfo.txt", *info);
  } else if (context_.empty() && ZZDDevice::currentDevice()->getProcessMemoryInfo(&memory)) {
    attach("meminfo.txt", ZZDDevice::getProcessMemoryInfoStr(&memory));
  }
  record.setJce_attaches(attaches);
}

// Tests for presence, not content: an empty context value is returned as it is. A key the context
// lacks gives the current value even when the context has others. Callers compute that value
// before the call, so the live read happens either way.
std::string ZZDCrashLogic::contextOr(const char* key, const std::string& current) const {
  const auto* value = context_.find(key);
  return value ? *value : current;
}

void ZZDCrashLogic::persistentSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Persistent exception info successed"
                                   : "[Zozod][Error] Persistent exception info failed");
  // The exchange clears the callback before running it, so it runs at most once, even if it leads
  // back here. A failed store leaves it for reportSuccessed.
  if (success && onPersisted_) std::exchange(onPersisted_, nullptr)();
}

void ZZDCrashLogic::reportSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Report exception info successed"
                                   : "[Zozod][Error] Report exception info failed");
  if (!success) return;
  // A record that could not be stored is safe once delivered.
  if (onPersisted_) std::exchange(onPersisted_, nullptr)();
  // Runs after the stored callback and is not cleared, so each successful report calls it.
  if (onReported_) onReported_();
}

}  // namespace zozod
