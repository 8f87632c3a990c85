#include "modules/analytics/ZZDAnalyticsLogic.h"

#include <algorithm>

#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "core/util/ZZDHelper.h"
#include "modules/analytics/ZZDAnalyticsManager.h"

namespace zozod {

ZZDAnalyticsLogic::ZZDAnalyticsLogic(std::shared_ptr<ZZDSummaryInfo> summaryInfo)
    : summaryInfo_(std::move(summaryInfo)) {
  setShouldRetry(false);
}

std::string ZZDAnalyticsLogic::persistFileKey() { return ZZDPersistentUserInfoFileName; }
int ZZDAnalyticsLogic::persistType() { return ZZDPersistenceTypeAnalytics; }

std::shared_ptr<ZZDUserInfoPackage> ZZDAnalyticsLogic::userInfoPackage() {
  auto package = ZZDDataManager::sharedManager()
                     ->fetchObjWithKey(persistFileKey(), persistType())
                     .object<ZZDUserInfoPackage>();
  if (!package) {
    package = ZZDUserInfoPackage::object();
    package->setJce_type(1);
    package->setJce_list(std::vector<std::shared_ptr<ZZDSummaryInfo>>{});
    return package;
  }
  auto list = package->jce_list().value_or(std::vector<std::shared_ptr<ZZDSummaryInfo>>{});
  std::erase(list, nullptr);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a->jce_startTime() < b->jce_startTime();
  });
  if (list.size() > kMaxRecords) {
    ZZDConstants::consoleLogf(
        "[Zozod][Debug] Summary infos count : %zu is %zu more than max : %zu\nstart delete",
        list.size(), list.size() - kMaxRecords, kMaxRecords);
    list.erase(list.begin(), list.end() - kMaxRecords);
  }
  package->setJce_list(list);
  return package;
}

std::shared_ptr<ZZDJceObjectV2> ZZDAnalyticsLogic::jceModel() {
  std::lock_guard lock(mutex_);
  if (package_) return package_;
  auto package = userInfoPackage();
  if (summaryInfo_) {
    package->setJce_type(summaryInfo_->jce_startType());
    auto list = package->jce_list().value_or(std::vector<std::shared_ptr<ZZDSummaryInfo>>{});
    list.push_back(summaryInfo_);
    package->setJce_list(list);
  }
  auto device = ZZDDevice::currentDevice();
  auto bundle = ZZDBundle::currentBundle();
  package->setJce_deviceId(device->deviceIdentifier());
  package->setJce_proceName(bundle->processName());
  package->setJce_valueMap(ZZDStringMap{
      {"A2", device->totalDiskSpace()},
      {"A1", device->totalMemeory()},
      {"A5", device->cpuArch()},
      {"A24", device->fullSystemVersion()},
      {"A23", bundle->fullBundleVersion()},
      {"F01", ZZDHelper::isTheAppStoreEnvironment() ? "1" : "0"},
      {"C04_SDK_INFO", ZZDHelper::componentInfos()},
      {"productIdentify", bundle->ciUUID()},
  });
  package_ = package;
  return package_;
}

bool ZZDAnalyticsLogic::shouldUpload() {
  if (!summaryInfo_ || summaryInfo_->jce_coldStart()) return true;
  auto store = ZZDDataManager::sharedManager();
  auto package = std::dynamic_pointer_cast<ZZDUserInfoPackage>(jceModel());
  const size_t count = package && package->jce_list() ? package->jce_list()->size() : 0;
  const auto storedCount = store->fetchValueForKey(ZZDPersistentEventRecordCount);
  const int64_t limit = storedCount.isNumber() ? storedCount.integerValue().value_or(0) : 0;
  if (static_cast<int64_t>(count) >= limit) {
    ZZDConstants::consoleLogf("[Zozod][Debug] perform Upload >= %lld records",
                              static_cast<long long>(limit));
    return true;
  }
  const auto storedInterval = store->fetchValueForKey(ZZDPersistentEventTimeInterval);
  const int64_t interval = storedInterval.isNumber() ? storedInterval.integerValue().value_or(0) : 0;
  const auto launch = store->fetchValueForKey(ZZDPersistentLaunchTimeKey);
  if (launch.isNumber() &&
      ZZDHelper::currentTimeStamp() - launch.integerValue().value_or(0) >= interval * 1000) {
    ZZDConstants::consoleLogf("[Zozod][Debug] perform Upload > %lld seconds",
                              static_cast<long long>(interval));
    return true;
  }
  return false;
}

void ZZDAnalyticsLogic::persistentSuccessed(bool success) {
  if (!success) ZZDConstants::consoleLog("[Zozod][Error] Persistent analytics data failed");
}

void ZZDAnalyticsLogic::reportSuccessed(bool success) {
  ZZDConstants::consoleLog(success ? "[Zozod][Info] Report analytics data successed"
                                   : "[Zozod][Error] Report analytics data failed");
}

}  // namespace zozod
