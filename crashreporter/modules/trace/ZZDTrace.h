// One measured event of the SDK itself: a name, its start, its cost in ms, a result, an error
// code and at most 5 extra values. Stopping it hands it to the trace report queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Value.h"

namespace zozod {

class ZZDTrace {
 public:
  static constexpr size_t kMaxExtraValues = 5;

  // Null for an empty name.
  static std::shared_ptr<ZZDTrace> startTraceWithName(const std::string& name);

  // Kept only for a non-empty key, a non-null value and while fewer than 5 values are held.
  void setValue(base::Value value, const std::string& key);
  std::optional<base::Value> valueForTraceKey(const std::string& key) const;

  void stop() { stopWithResult(true, 0); }
  void stopWithResult(bool result, int32_t errorCode) { stopWithResult(result, errorCode, false); }
  // Measures and queues the trace; a stopped trace is not queued again.
  void stopWithResult(bool result, int32_t errorCode, bool immediately);

  // The trace's own keys (extra values, cost, time, result, codes, name).
  base::Value allTraceInfo() const;
  // The device and program facts every trace carries.
  static base::Value baseInfos();
  static bool logTrace(const ZZDTrace& trace, bool immediately);

  std::string name() const;
  bool result() const { return result_.load(); }
  int32_t errorCode() const { return errorCode_.load(); }
  uint64_t costTime() const { return costTime_.load(); }
  bool isStopped() const { return stoped_.load(); }

 private:
  explicit ZZDTrace(std::string name);

  std::atomic<bool> result_{false};
  std::atomic<bool> stoped_{false};
  std::atomic<int32_t> errorCode_{0};
  std::atomic<uint64_t> costTime_{0};
  mutable std::mutex mutex_;  // name, begin date and extra values
  std::string name_;
  double beginDate_ = 0;           // wall-clock seconds
  double beginTimeInterval_ = 0;   // monotonic seconds
  base::Value extInfos_ = base::Value::object();
};

}  // namespace zozod
