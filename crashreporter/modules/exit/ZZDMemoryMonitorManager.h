// Samples the process's memory figures into a one-page shared mapping, so that the last figures
// of a run the system kills without warning are still there at the next launch.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/DispatchQueue.h"
#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/store/ZZDMMapFile.h"

namespace zozod {

class ZZDMemoryMonitorManager : public ZZDAbstractModule,
                                public std::enable_shared_from_this<ZZDMemoryMonitorManager> {
 public:
  static constexpr double kFirstTickSeconds = 3;

  static std::shared_ptr<ZZDMemoryMonitorManager> sharedManager();
  static std::shared_ptr<ZZDMemoryMonitorManager> exchangeShared(
      std::shared_ptr<ZZDMemoryMonitorManager> manager);
  static void registerModule();
  // The state file of the data manager's default folder.
  static std::filesystem::path stateFilePath();

  ZZDMemoryMonitorManager();
  ~ZZDMemoryMonitorManager() override;

  std::string moduleClassName() const override { return "ZZDMemoryMonitorManager"; }
  bool enableModule() override;
  bool disableModule() override;

  // First tick 3 s after start, then one every interval; ticks never overlap.
  void start();
  // Ends the ticks; none writes after it returns.
  void stop();

  double dumpMemoryInterval() const { return intervalMs_.load(); }
  void setDumpMemoryInterval(double ms) { intervalMs_.store(ms); }
  // Ticks that wrote a sample (tests and the benchmark).
  uint64_t tickCount() const { return ticks_.load(); }

 private:
  void tick(uint64_t generation);

  const std::shared_ptr<base::DispatchQueue> queue_;
  std::mutex mutex_;
  base::ObserverToken crashObserver_;
  std::atomic<double> intervalMs_{400};
  // The running start's number; 0 when stopped. Queue only, apart from the atomic reads.
  std::atomic<uint64_t> generation_{0};
  uint64_t lastGeneration_ = 0;
  // Set by the crashed notification: no tick writes again in this process.
  std::atomic<bool> crashed_{false};
  std::unique_ptr<ZZDMMapFile> file_;  // queue only
  std::atomic<uint64_t> ticks_{0};
};

}  // namespace zozod
