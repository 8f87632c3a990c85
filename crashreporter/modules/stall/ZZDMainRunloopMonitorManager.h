// The main-thread stall monitor: an observer on the main run loop reports every activity to a
// watcher thread; when the main thread stays busy (after "before sources" or "after waiting")
// past a threshold, the watcher snapshots every thread into a stall record ("103") that the block
// logic stores for the next pending send.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/crash/ZZDCrashReport.h"

namespace zozod {

// Where the watcher's snapshots come from: the live process, or a fake in tests.
class ZZDStallSnapshots {
 public:
  virtual ~ZZDStallSnapshots() = default;
  // True once the process is crashing: no stall is reported any more.
  virtual bool hasCrashIncident() = 0;
  // The main thread's return addresses into `out`; nothing when it does not answer.
  virtual std::optional<size_t> mainThreadReturnAddresses(uintptr_t* out, size_t capacity) = 0;
  // Every thread with symbols; null when the threads cannot be listed.
  virtual std::unique_ptr<ZZDCrashReport> allThreadCallStackSymbols() = 0;

  static std::shared_ptr<ZZDStallSnapshots> live();
};

class ZZDMainRunloopMonitorManager
    : public ZZDAbstractModule,
      public ZZDDataManagerKVOProtocol,
      public std::enable_shared_from_this<ZZDMainRunloopMonitorManager> {
 public:
  static constexpr double kStepMs = 97;
  static constexpr double kDefaultThresholdMs = 400;

  static std::shared_ptr<ZZDMainRunloopMonitorManager> sharedManager();
  static std::shared_ptr<ZZDMainRunloopMonitorManager> exchangeShared(
      std::shared_ptr<ZZDMainRunloopMonitorManager> manager);
  static void registerModule();

  // Takes the stored strategy, then the configured timeout when it lies within 0.2 s to 9.99 s.
  explicit ZZDMainRunloopMonitorManager(
      std::shared_ptr<ZZDStallSnapshots> snapshots = ZZDStallSnapshots::live());
  ~ZZDMainRunloopMonitorManager() override;

  std::string moduleClassName() const override { return "ZZDMainRunloopMonitorManager"; }
  bool enableModule() override;
  bool disableModule() override;
  void dataManagerNotifyValue(const base::ArchiveValue& value, const std::string& key) override;
  void updateStrategy(const std::shared_ptr<ZZDRuzStrategy>& strategy);

  // Installs the observer and starts a watcher; stop ends both and waits for the watcher.
  void start();
  void stop();
  // Queues a send of the stall records earlier runs stored.
  void sendPendingData();
  // Seconds from enable to that send (4; tests: less).
  void setPendingDelaySeconds(double seconds) { pendingDelay_.store(seconds); }

  // A configured timeout in seconds replaces the threshold only within 0.2 s to 9.99 s.
  void applyConfiguredTimeout(double seconds);

  double runloopTimeoutThreshold() const { return threshold_.load(); }
  void setRunloopTimeoutThreshold(double ms) { threshold_.store(ms); }
  // Stored and exposed only.
  int64_t runloopCPURatioThreshold() const { return cpuRatio_.load(); }
  int64_t runloopReportCountForWiFi() const { return countWiFi_.load(); }
  int64_t runloopReportTrafficForWiFi() const { return trafficWiFi_.load(); }
  int64_t runloopReportCountForCellular() const { return countCellular_.load(); }
  int64_t runloopReportTrafficForCellular() const { return trafficCellular_.load(); }

  // Whether a watcher is running (tests).
  bool isWatching() const;

  // The stall record of a snapshot; null without one.
  static std::shared_ptr<ZZDExceptionUpload> packageModelFromCrashReport(
      const ZZDCrashReport* report, bool symbolicate);

 private:
  struct Watch;
  void watch(const std::shared_ptr<Watch>& watch);
  void dumpAllThreadCallStackSymbols();

  const std::shared_ptr<ZZDStallSnapshots> snapshots_;
  mutable std::mutex mutex_;  // the watch and its observer
  std::shared_ptr<Watch> watch_;
  base::ObserverToken observer_;
  std::mutex enableMutex_;
  bool subscribed_ = false;

  // The main-thread stack of the last stall reported; kept across stalls. Watcher only (one at a
  // time: stop waits for the old one before a new one starts).
  std::string runloopTimeoutEvent_;

  std::atomic<double> threshold_{kDefaultThresholdMs};
  std::atomic<int64_t> cpuRatio_{100};
  std::atomic<int64_t> countWiFi_{15};
  std::atomic<int64_t> trafficWiFi_{1024};
  std::atomic<int64_t> countCellular_{10};
  std::atomic<int64_t> trafficCellular_{512};
  std::atomic<double> pendingDelay_{4};
};

}  // namespace zozod
