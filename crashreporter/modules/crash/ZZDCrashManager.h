// The crash module: arms the capture, keeps it armed across background and foreground, turns raw
// reports into records (at once on an emergency thread when it can, else at the next launch) and
// hands every record to an upload logic.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"
#include "core/manager/ZZDModuleInterfaces.h"
#include "core/records/RuzRecords.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/crash/ZZDCrashReport.h"
#include "modules/crash/ZZDRawReport.h"

namespace zozod {

inline constexpr const char* kZZDCrashedNotification = "com.duvuzar.zozod.crashedNotification";

class ZZDCrashManager : public ZZDAbstractModule,
                        public ZZDExcludeModuleFilterTarget,
                        public ZZDUserExceptionReporter {
 public:
  static std::shared_ptr<ZZDCrashManager> sharedManager();
  static std::shared_ptr<ZZDCrashManager> exchangeShared(std::shared_ptr<ZZDCrashManager> manager);
  // Makes the module known to the SDK by its class name.
  static void registerModule();

  ZZDCrashManager();
  ~ZZDCrashManager() override;

  std::string moduleClassName() const override { return "ZZDCrashManager"; }
  bool enableModule() override;
  bool disableModule() override;
  void setExcludeModuleFilter(const std::vector<std::string>& filter) override;

  // Seconds between the module's start and the send of what earlier runs left (3; tests: 0).
  void setPendingDelaySeconds(double seconds) { pendingDelay_ = seconds; }
  bool didCrashInLastSession() const { return didCrashInLastSession_.load(); }
  bool enableSymbolicationOnDevice() const { return symbolicate_.load(); }
  void setEnableSymbolicationOnDevice(bool on) { symbolicate_.store(on); }

  // Turns every raw report no living process holds into a record and queues its logic; removes
  // empty ones. Returns how many records were queued.
  size_t sendPendingCrashReport();
  // Queues a logic for a record (or, with none, for what is stored).
  // `context` is the crashed process's (from its raw report), when the record is not this one's.
  void sendCrashReport(std::shared_ptr<ZZDExceptionUpload> record,
                       std::function<void()> onPersisted = {}, ZZDCrashContext context = {});
  // The record of a crash report, or nothing when the module filter drops it.
  std::optional<std::shared_ptr<ZZDExceptionUpload>> generateExceptionUploadPackage(
      ZZDCrashReport& report);
  // The record of an exception the program reports without crashing.
  static std::shared_ptr<ZZDExceptionUpload> recordOfUserException(
      const ZZDCrashUserException& exception);
  void reportUserException(const ZZDCrashUserException& exception);
  bool isSupportedExceptionCategory(int64_t category) const override;
  std::vector<std::string> currentCallStackSymbols() const override;
  void reportCustomizedException(int64_t category, const std::string& name,
                                 const std::string& reason, const std::vector<std::string>& callStack,
                                 const std::map<std::string, std::string>& extraInfo) override;

  std::filesystem::path crashFolder() const;
  // Whether a crash now would be sent at once on this manager's behalf (it armed the capture last
  // and has not stopped).
  bool servesEmergency() const;
  // Whether what the crash-time run needs is ready (prepared on the emergency thread after the
  // first enable): a crash before that is sent by the next launch when its run would have to open
  // a library.
  static bool isPreparedForCrash();

 private:
  void startManager();
  void stopManager();
  void protectHandler(int64_t event);
  std::shared_ptr<ZZDExceptionUpload> recordFromRaw(const RawReport& raw, bool& filtered);
  void startEmergencyThread();
  void stopEmergencyThread();
  void scheduleHandlerGuard();
  static constexpr double kHandlerGuardSeconds = 2;
  void runEmergency();

  std::mutex mutex_;
  std::vector<std::string> filter_;
  std::atomic<bool> symbolicate_{true};
  std::atomic<bool> didCrashInLastSession_{false};
  bool pendingScheduled_ = false;
  bool guardScheduled_ = false;
  bool observersRegistered_ = false;
  bool installed_ = false;
  double pendingDelay_ = 3;
  base::ObserverToken lifecycleObserver_;
  std::shared_ptr<class ZZDCrashContextSubscriber> contextSubscriber_;
  friend struct ZZDCrashManagerEmergency;
};

}  // namespace zozod
