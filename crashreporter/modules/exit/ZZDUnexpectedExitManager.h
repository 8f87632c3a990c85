// Abnormal-exit detection: three flags kept about the previous run (crashed, left safely, warned
// about memory). A run that neither crashed nor left safely was killed: the next launch reports it
// as "SIGKILL" with the last memory figures that run sampled. A new boot or a new version clears
// the flags without a report.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ArchiveValue.h"
#include "base/ObserverToken.h"
#include "core/manager/ZZDAbstractModule.h"
#include "modules/crash/ZZDCrashReport.h"

namespace zozod {

inline constexpr const char* ZZDPersistentExitSafelyLastSession =
    "com.duvuzar.zozod.exitSafelyLastSession";
inline constexpr const char* ZZDPersistentMemoryWarningLastSession =
    "com.duvuzar.zozod.memoryWarningLastSession";
inline constexpr const char* ZZDPersistentPreviousSystemBootTime =
    "com.duvuzar.zozod.previousSystemBootTimeKey";
inline constexpr const char* ZZDUnexpectedExitMemoryInfoKey = "com.duvuzar.zozod.memoryinfo";
// When the watched run began (wall seconds), kept with the flags' reset: a memory sample older
// than that is an earlier run's.
inline constexpr const char* ZZDPersistentWatchedRunStartTime =
    "com.duvuzar.zozod.watchedRunStartTime";
// Reports of killed runs not yet stored as records: kept with the flags' reset, so a launch that
// dies before its delayed send leaves them for the next one.
inline constexpr const char* ZZDPersistentPendingUnexpectedExits =
    "com.duvuzar.zozod.pendingUnexpectedExits";

class ZZDUnexpectedExitManager : public ZZDAbstractModule,
                                 public std::enable_shared_from_this<ZZDUnexpectedExitManager> {
 public:
  static constexpr const char* kReason =
      "The application did not terminate cleanly but no crash occured.";
  static constexpr const char* kWarnedReason =
      "\nThe application received at least one Low Memory Warning.";
  // Heads the memory text when the killed run died before its first sample, so that the figures
  // are a run's before it.
  static constexpr const char* kEarlierRunMemoryNote =
      "\nNo memory sample of the killed run: the figures below are an earlier run's.";
  // Longest a safe exit waits for its flag to reach the file.
  static constexpr double kSafeExitWriteLimitSeconds = 1;

  static std::shared_ptr<ZZDUnexpectedExitManager> sharedManager();
  static std::shared_ptr<ZZDUnexpectedExitManager> exchangeShared(
      std::shared_ptr<ZZDUnexpectedExitManager> manager);
  static void registerModule();

  std::string moduleClassName() const override { return "ZZDUnexpectedExitManager"; }
  bool enableModule() override;
  bool disableModule() override;

  // Looks at the previous run's flags once per launch (a reboot or an update only resets them).
  void checkUnexpectedExit();
  // The life-cycle event the environment just posted.
  void receivedEventNotification();
  void didReceiveMemoryWarning();
  void leavingAppSafely();
  // True when the boot differs from the one stored (stores the new one).
  bool isCausedBySystemReboot();

  // Seconds from the check to the report (5; tests may shorten it).
  void setReportDelaySeconds(double seconds) { reportDelay_.store(seconds); }
  // Where the report goes (the crash module unless a test says otherwise).
  using Reporter = std::function<void(const ZZDCrashUserException&)>;
  void setReporter(Reporter reporter);
  bool didChecked() const { return didChecked_.load(); }
  bool didRecored() const { return didRecored_.load(); }
  bool didLogLowMemoryWarning() const { return didLogLowMemoryWarning_.load(); }

 private:
  // `runStart`: when the killed run began (NaN when unknown).
  // The kill's report as it is kept until sent (uid, reason, memory, time); none when this run
  // reported one already.
  std::optional<base::ArchiveValue::Dictionary> reportUnexpectExit(bool warned, double runStart);
  // This run's start: the SDK's start when known (before any sample of the run), else now.
  static double runStartTime();
  // Sends every kept report after the delay (once per launch); each leaves the store once its
  // record is stored (or handed to a test's reporter).
  void schedulePendingReports();
  static void forgetPendingReport(const std::string& uid);

  std::mutex mutex_;
  std::vector<base::ObserverToken> observers_;
  std::atomic<bool> didChecked_{false};
  std::atomic<bool> didRecored_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> didLogLowMemoryWarning_{false};
  // The version change is taken at the first check only, so that a later check arms the run.
  std::atomic<bool> versionTaken_{false};
  std::atomic<bool> reported_{false};
  std::atomic<bool> scheduled_{false};
  std::atomic<double> reportDelay_{5};
  Reporter reporter_;  // guarded by mutex_
};

}  // namespace zozod
