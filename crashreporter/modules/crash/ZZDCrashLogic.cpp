#include "modules/crash/ZZDCrashLogic.h"

#include <algorithm>
#include <cstdio>

#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/log/ZZDLogger.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "sys/ElfImages.h"

namespace zozod {

ZZDCrashLogic::ZZDCrashLogic(std::shared_ptr<ZZDExceptionUpload> record)
    : crashModel_(std::move(record)) {}

std::string ZZDCrashLogic::persistFileKey() { return ZZDPersistentExceptionUploadFileName; }
int ZZDCrashLogic::persistType() { return ZZDPersistenceTypeCrash; }

std::shared_ptr<ZZDJceObjectV2> ZZDCrashLogic::jceModel() {
  if (!package_) package_ = buildPackage();
  return package_;
}

bool ZZDCrashLogic::jceModelAvailable(const ZZDJceObjectV2& model) {
  const auto* package = dynamic_cast<const ZZDExceptionUploadPackage*>(&model);
  return !package || (package->jce_list() && !package->jce_list()->empty());
}

std::shared_ptr<ZZDExceptionUploadPackage> ZZDCrashLogic::buildPackage() {
  auto store = ZZDDataManager::sharedManager();
  auto package =
      store->fetchObjWithKey(persistFileKey(), persistType()).object<ZZDExceptionUploadPackage>();
  std::vector<std::shared_ptr<ZZDExceptionUpload>> list;
  if (package) {
    hasCachedFile_ = true;
    if (package->jce_list()) list = *package->jce_list();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a->jce_crashTime() < b->jce_crashTime();
    });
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
  const std::string userId = store->fetchStringForKey(ZZDTemporaryValueUserId);
  record.setJce_userid(userId.empty() ? "Unknown" : userId);
  record.setJce_deviceId(ZZDDevice::currentDevice()->deviceIdentifier());
  record.setJce_gatewayIp(store->fetchStringForKey(ZZDPersistentGatewayIP));
  ZZDStringMap valueMap = record.jce_valueMap().value_or(ZZDStringMap{});
  addValueMap(valueMap);
  ZZDStringMap userMap = record.jce_userMap().value_or(ZZDStringMap{});
  userMap["SDK_UPLOAD_U1"] = ZZDDevice::currentDevice()->getProcessMemoryUsage();
  record.setJce_userMap(userMap);
  auto session = ZZDAppSession::object();
  session->setJce_sessionId(store->fetchStringForKey(ZZDTemporaryValueSessionID));
  session->setJce_events(std::vector<std::string>{});
  record.setJce_session(session);
  auto appInfo = ZZDAppInfo::object();
  if (auto main = sys::ElfImages::mainProgram()) {
    appInfo->setJce_arch(sys::ElfImages::archName(main->machine));
    char base[32];
    std::snprintf(base, sizeof base, "%#018llx",
                  static_cast<unsigned long long>(main->headerAddress));
    appInfo->setJce_baseAddr(std::string(base));
    appInfo->setJce_UUID(sys::ElfImages::uuidText(main->buildId, true));
  }
  appInfo->setJce_name(ZZDBundle::currentBundle()->processName());
  record.setJce_appInfo(appInfo);
  const std::string tag = store->fetchStringForKey(ZZDTemporaryValueTag);
  if (!tag.empty()) valueMap["C01"] = tag;
  const auto userKV = store->fetchValueForKey(ZZDTemporaryValueUserKeyValue);
  if (const auto* values = userKV.dictionary()) {
    for (const auto& [key, value] : *values) {
      if (const auto* text = value.string()) valueMap[key] = *text;
    }
  }
  addAttachment(record);
  record.setJce_valueMap(valueMap);
  // The same crash stored by the crashed process's emergency run and turned into a record again
  // from its raw report at the next launch: one record, the newer build of it.
  const auto uid = record.jce_expuid().value_or("");
  if (!uid.empty()) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& other) { return other->jce_expuid() == uid; }),
               list.end());
  }
  list.push_back(crashModel_);
  package->setJce_list(list);
  return package;
}

void ZZDCrashLogic::addValueMap(ZZDStringMap& map) {
  auto device = ZZDDevice::currentDevice();
  auto store = ZZDDataManager::sharedManager();
  map["A5"] = device->cpuArch();
  map["A9"] = device->freeMemeory();
  map["A1"] = device->totalMemeory();
  map["A11"] = device->freeDiskSpace();
  map["A2"] = device->totalDiskSpace();
  map["F01"] = ZZDHelper::isTheAppStoreEnvironment() ? "1" : "0";
  map["A23"] = ZZDBundle::currentBundle()->fullBundleVersion();
  const int64_t event = ZZDEnvironmentInfo::sharedInfo()->lastEvent();
  map["A36"] = (event == 1 || event == 5) ? "true" : "false";
  const auto startTime = store->fetchValueForKey(ZZDTemporaryValueSDKStartTime);
  if (startTime.isNumber()) map["A18"] = std::to_string(startTime.integerValue().value_or(0));
  map["A17"] = device->countryCode();
  map["A37"] = ZZDEnvironmentInfo::sharedInfo()->networkAPN();
  map["C04_SDK_INFO"] = ZZDHelper::componentInfos();
}

void ZZDCrashLogic::addAttachment(ZZDExceptionUpload& record) {
  std::vector<std::shared_ptr<ZZDAttachment>> attaches;
  auto attach = [&](const char* name, const std::string& text) {
    auto attachment = ZZDAttachment::object();
    attachment->setJce_type(11);
    attachment->setJce_fileName(std::string(name));
    attachment->setJce_data(Bytes(text.begin(), text.end()));
    attaches.push_back(attachment);
  };
  if (auto logs = ZZDLogger::logs()) attach("zozodlog.txt", *logs);
  ZZDProcessMemoryRecord memory{};
  if (ZZDDevice::currentDevice()->getProcessMemoryInfo(&memory)) {
    attach("meminfo.txt", ZZDDevice::getProcessMemoryInfoStr(&memory));
  }
  record.setJce_attaches(attaches);
}

void ZZDCrashLogic::persistentSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Persistent exception info successed"
                                   : "[Zozod][Error] Persistent exception info failed");
  if (success && onPersisted_) onPersisted_();
}

void ZZDCrashLogic::reportSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Report exception info successed"
                                   : "[Zozod][Error] Report exception info failed");
  if (success && onReported_) onReported_();
}

}  // namespace zozod
