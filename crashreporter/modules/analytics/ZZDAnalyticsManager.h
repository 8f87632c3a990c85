// Session analytics: the use phases of the program (launch, foreground, background) and one start
// record per cold start, return to the foreground or custom report, each handed to an upload logic
// that keeps the records and sends them with command 641.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/manager/ZZDModuleInterfaces.h"
#include "core/records/RuzRecords.h"

namespace zozod {

inline constexpr const char* ZZDPersistentLaunchTimeKey = "com.duvuzar.zozod.launchtimeKey";
inline constexpr const char* ZZDPersistentActiveTimeKey = "com.duvuzar.zozod.activetimeKey";
inline constexpr const char* ZZDPersistentInActiveTimeKey = "com.duvuzar.zozod.inactivetimeKey";

class ZZDAnalyticsManager : public ZZDAbstractModule,
                            public ZZDAnalyticsReporter,
                            public std::enable_shared_from_this<ZZDAnalyticsManager> {
 public:
  enum StartType : int8_t { kColdStart = 1, kHotStart = 2, kCustomStart = 8 };
  static constexpr int64_t kCustomReportIntervalMs = 599999;

  static std::shared_ptr<ZZDAnalyticsManager> sharedManager();
  static std::shared_ptr<ZZDAnalyticsManager> exchangeShared(
      std::shared_ptr<ZZDAnalyticsManager> manager);
  // Makes the module known by class name and its use figures known to the crash context.
  static void registerModule();

  ZZDAnalyticsManager();

  std::string moduleClassName() const override { return "ZZDAnalyticsManager"; }
  bool enableModule() override;
  bool disableModule() override;
  void reportAnalyticsEvent() override;

  // The figures of the foreground phase before this one (F02-F05, F07), empty until one ended.
  ZZDStringMap lastSessionUseInfo() const;
  int8_t zozodStartType() const;
  bool isColdStart() const { return coldStart_.load(); }

  int64_t launchTimestamp();
  int64_t activeTimestamp();
  int64_t inActiveTimestamp();
  void setLaunchTimestamp(int64_t ms);
  void setActiveTimestamp(int64_t ms);
  void setInActiveTimestamp(int64_t ms);

  // Returns once the records asked for so far are built and handed to the logic manager.
  void waitForRecords();

  // The record a start would make now; none when the strategy records no hot starts.
  std::shared_ptr<ZZDSummaryInfo> createSummaryInfo(int8_t startType, bool coldStart,
                                                    int64_t activeTime);

 private:
  void receivedEvent(int64_t event);
  void didBecomeActive();
  void applicationDidCrashed();
  void recordPrevUseTime();
  void recordEvent();
  int64_t loadTimestamp(std::atomic<int64_t>& field, const char* key);

  std::atomic<int64_t> launchTimestamp_{0};
  std::atomic<int64_t> activeTimestamp_{0};
  std::atomic<int64_t> inActiveTimestamp_{0};
  std::atomic<bool> coldStart_{true};
  std::atomic<bool> inProgress_{false};
  std::atomic<bool> crashedLastSession_{false};
  std::atomic<bool> bCustomReport_{false};
  std::atomic<int64_t> previousActiveTimestamp_{0};
  std::atomic<int64_t> previousInActiveTimestamp_{0};
  std::atomic<int64_t> previousUsedTime_{0};
  std::atomic<int64_t> lastCustomReportTime_{0};
  std::vector<base::ObserverToken> observers_;
  // Records are built here, off the thread of the life-cycle event, in the order asked for.
  std::shared_ptr<base::DispatchQueue> recordQueue_;
};

}  // namespace zozod
