// Runs the SDK's upload logics one at a time on a private serial queue, caps the backlog, and at a
// crash runs the crash record as an emergency: the queue is cleared, the record runs first, and the
// caller waits a bounded time for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/OperationQueue.h"
#include "core/upload/ZZDAbstractLogic.h"

namespace zozod {

class ZZDLogicManager {
 public:
  static constexpr size_t kMaxOperations = 200;
  static std::shared_ptr<ZZDLogicManager> sharedManager();
  // Tests: a fresh manager in place of the shared one.
  static std::shared_ptr<ZZDLogicManager> exchangeShared(std::shared_ptr<ZZDLogicManager> manager);

  ZZDLogicManager();
  ~ZZDLogicManager();

  // False when the logic is missing or the queue is full (the logic is dropped).
  bool addLogic(const std::shared_ptr<ZZDAbstractLogic>& logic);
  // Clears the queue and runs the logic at once on a fresh thread, waiting on the calling thread
  // two rounds of one second for it (for an upload, at most two rounds from when its request went
  // out); a logic still running after them is cancelled. Returns whether it finished.
  bool executeEmergencyLogic(const std::shared_ptr<ZZDAbstractLogic>& logic);

  uint64_t count() const;
  size_t pendingCount() const;
  // Seconds the crash watchdog allows (0: none); applied to the fatal-signal layer.
  uint64_t abortAfterCrashTimeout() const { return abortAfterCrashTimeout_.load(); }
  void setAbortAfterCrashTimeout(uint64_t seconds);
  bool enableAbortAction() const { return enableAbortAction_.load(); }
  // How many one-second rounds the last emergency run waited (0 when its logic was done at once).
  int lastEmergencyWaitRounds() const { return lastWaitRounds_.load(); }
  // The wait of one round; tests shorten it.
  void setEmergencyRound(std::chrono::milliseconds round) { round_ = round; }

  base::OperationQueue& queue() { return queue_; }

 private:
  mutable std::mutex mutex_;
  base::OperationQueue queue_;
  uint64_t count_ = 0;
  std::atomic<uint64_t> abortAfterCrashTimeout_{5};
  std::atomic<bool> enableAbortAction_{true};
  std::atomic<int> lastWaitRounds_{0};
  std::chrono::milliseconds round_{1000};
};

}  // namespace zozod
