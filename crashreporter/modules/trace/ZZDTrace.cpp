/*
 * Measures one event from creation to stop and passes the result on as a flat set of keys and
 * values. The start is taken twice: wall time for the date shown, monotonic time for the cost, so
 * a clock change does not distort the duration. The first stop fixes cost, result and error code,
 * then hands a copy to the report queue, where the shared device and program facts are merged in.
 */
#include "modules/trace/ZZDTrace.h"

#include "base/Clock.h"
#include "core/env/ZZDBundle.h"
#include "core/env/ZZDDevice.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"
#include "modules/trace/ZZDTraceReportQueue.h"

namespace zozod {

std::shared_ptr<ZZDTrace> ZZDTrace::startTraceWithName(const std::string& name) {
  if (name.empty()) return nullptr;
  return std::shared_ptr<ZZDTrace>(new ZZDTrace(name));
}

ZZDTrace::ZZDTrace(std::string name)
    : name_(std::move(name)),
      beginDate_(base::Clock::wallTime()),
      beginTimeInterval_(base::Clock::now()) {}

std::string ZZDTrace::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

// The limit is checked before the key is looked up, so once 5 values are held even a call for a
// key already present changes nothing.
void ZZDTrace::setValue(base::Value value, const std::string& key) {
  if (key.empty() || value.is_null()) return;
  std::lock_guard lock(mutex_);
  if (extInfos_.size() >= kMaxExtraValues) return;
  extInfos_[key] = std::move(value);
}

std::optional<base::Value> ZZDTrace::valueForTraceKey(const std::string& key) const {
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = extInfos_.find(key);
  if (it == extInfos_.end()) return std::nullopt;
  return *it;
}

void ZZDTrace::stopWithResult(bool result, int32_t errorCode, bool immediately) {
  // The exchange lets exactly one caller through, even when several threads stop the trace at
  // once; later calls change neither result nor cost.
  if (stoped_.exchange(true)) return;
  double begin = 0;
  {
    // Held only for this read: logTrace() below reaches allTraceInfo(), which takes the same
    // non-recursive mutex and would deadlock.
    std::lock_guard lock(mutex_);
    begin = beginTimeInterval_;
  }
  const double elapsed = base::Clock::now() - begin;
  // Cut to whole milliseconds: 1.2345 s is stored as 1234. Cost, result and code must be stored
  // before logTrace(), which reads them back.
  costTime_.store(elapsed > 0 ? static_cast<uint64_t>(elapsed * 1000) : 0);
  result_.store(result);
  errorCode_.store(errorCode);
  logTrace(*this, immediately);
}

base::Value ZZDTrace::allTraceInfo() const {
  std::lock_guard lock(mutex_);
  // Starts from a copy of the extra values; the trace's own keys are written afterwards and
  // replace an extra value of the same name.
  base::Value info = extInfos_;
  info["event_cost"] = costTime_.load();
  info["event_time"] = ZZDTraceReportQueue::formatDate(beginDate_);
  info["event_result"] = result_.load() ? 1 : 0;
  info["error_code"] = errorCode_.load();
  info["event_code"] = name_;
  return info;
}

base::Value ZZDTrace::baseInfos() {
  auto device = ZZDDevice::currentDevice();
  auto bundle = ZZDBundle::currentBundle();
  // A key that is absent or not a string yields an empty text, so every report has the same set of
  // keys.
  auto infoText = [&](const char* key) {
    const base::Value value = bundle->objectValueFromInfoPlist(key);
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  return base::Value{
      {"param_5", device->hardwareModel()},
      {"param_6", device->systemVersion()},
      {"app_version", bundle->fullBundleVersion()},
      {"app_name", infoText("CFBundleName")},
      {"app_bundle_id", infoText("CFBundleIdentifier")},
      {"sdk_version", std::string(ZZDConstants::kSDKVersion)},
      {"device_id", device->idfvHash()},
      {"user_id", ZZDDataManager::sharedManager()->fetchStringForKey(ZZDTemporaryValueUserId)},
      {"client_type", "ios"},
      {"debug", "0"},
  };
}

bool ZZDTrace::logTrace(const ZZDTrace& trace, bool immediately) {
  // The facts every trace shares are added on the queue, keeping stop() cheap for its caller.
  return ZZDTraceReportQueue::addLogTraceToQueue(trace.allTraceInfo(), immediately);
}

}  // namespace zozod
