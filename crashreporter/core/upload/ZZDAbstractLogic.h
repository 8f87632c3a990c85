// One upload as an asynchronous operation: it keeps executing after main() returns, until
// finish() runs on some path (every path calls it). Cancelling works only before it runs; a
// logic cancelled while waiting in its queue finishes at once without running.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/Operation.h"
#include "core/util/ZZDError.h"

namespace zozod {

class ZZDAbstractLogic : public base::Operation {
 public:
  static constexpr int64_t kErrorCode = 105;

  bool isAsynchronous() const override { return true; }
  // Not while executing, and only once.
  void cancel() override;

  // Ends the operation (under the logic's lock); later calls do nothing.
  void finish();

  bool shouldRetry() const { return shouldRetry_.load(); }
  void setShouldRetry(bool retry) { shouldRetry_.store(retry); }
  uint64_t logicNumber() const { return logicNumber_.load(); }
  void setLogicNumber(uint64_t number) { logicNumber_.store(number); }
  // None is success.
  std::optional<ZZDError> error() const;
  void setError(std::optional<ZZDError> error);

  // Domain "com.duvuzar.zozod.error", code 105; "unknown error" for an empty text.
  static ZZDError errorWithDescription(std::string_view description);

 protected:
  // "com.duvuzar.zozod.logicOperation.lock": guards finish and the upload's cancel.
  std::recursive_mutex lock_;

 private:
  std::atomic<bool> shouldRetry_{true};
  std::atomic<uint64_t> logicNumber_{0};
  mutable std::mutex errorMutex_;
  std::optional<ZZDError> error_;
};

}  // namespace zozod
