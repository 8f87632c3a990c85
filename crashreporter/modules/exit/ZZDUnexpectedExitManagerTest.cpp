/*
 * Runs the exit detection through simulated launches, each a fresh set of managers over one
 * sandbox, so what a run leaves behind passes to the next through the store as it would between
 * processes. A run counts as killed when the next launch starts without a quit, a background event
 * or a crash flag before it. Time is virtual: the tests move the clock past the 5-second report
 * delay, then take what the reporter collected. The last test covers the memory sampler, whose
 * figures go into the reports.
 */
#include "modules/exit/ZZDUnexpectedExitManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "core/env/ZZDDevice.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/store/ZZDDataManager.h"
#include "modules/exit/ZZDMemoryMonitorManager.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

namespace fs = std::filesystem;

struct Report {
  double at;  // virtual seconds since the launch that made it
  std::string name;
  std::string reason;
  // Empty when the report carried no memory entry.
  std::string memory;
};

// Counts the writes of one store key.
class KeyWrites : public ZZDDataManagerKVOProtocol {
 public:
  // Neither the value nor the key is looked at, so a notification that repeats the same value
  // counts too.
  void dataManagerNotifyValue(const base::ArchiveValue&, const std::string&) override { ++count; }
  std::atomic<int> count{0};
};

class UnexpectedExitTest : public ::testing::Test {
 public:
  // A launch of the program on a machine whose boot id is `boot`.
  void launch(const std::string& boot) {
    sandbox_.relaunch();
    // One directory per boot id: a later launch with the same id finds the same machine, and
    // another id reads as a reboot.
    const fs::path root = sandbox_.containerRoot() / ("facts-" + boot);
    fs::create_directories(root / "proc/sys/kernel/random");
    std::ofstream(root / "proc/sys/kernel/random/boot_id") << boot << "\n";
    fs::create_directories(root / "proc/self");
    // The second number is the resident size in pages: 250 pages of 4096 bytes make 1,024,000
    // bytes. The byte figure depends on the page size, so the tests ask only that it be above
    // zero.
    std::ofstream(root / "proc/self/statm") << "1000 250 40 10 0 300 0\n";
    sys::DeviceFacts::Options options;
    options.root = root;
    ZZDDevice::exchangeShared(std::make_shared<ZZDDevice>(sys::DeviceFacts(options)));
    ZZDEnvironmentInfo::sharedInfo()->enableModule();
    // New objects start with their in-memory flags down, as in a new process; only stored values
    // carry over.
    memory_ = std::make_shared<ZZDMemoryMonitorManager>();
    ZZDMemoryMonitorManager::exchangeShared(memory_);
    exit_ = std::make_shared<ZZDUnexpectedExitManager>();
    ZZDUnexpectedExitManager::exchangeShared(exit_);
    const double launchedAt = base::Clock::now();
    // In place before enableModule, which can already run the check, so no report goes to the
    // crash module. The launch time is captured by value and ties each report to the launch that
    // sent it.
    exit_->setReporter([this, launchedAt](const ZZDCrashUserException& exception) {
      std::lock_guard lock(mutex_);
      auto it = exception.extraInfo.find(ZZDUnexpectedExitMemoryInfoKey);
      reports_.push_back({base::Clock::now() - launchedAt, exception.name, exception.reason,
                          it == exception.extraInfo.end() ? "" : it->second});
    });
    memory_->enableModule();
    exit_->enableModule();
  }
  void post(const char* name) {
    base::NotificationCenter::defaultCenter().post(name, nullptr);
    // Lets work queued by the observers finish, so that a caller can look at its effects right
    // after the post.
    env_.runUntilIdle();
  }
  // The launch's did-finish-launching (the check's second chance), then the run goes on.
  void finishLaunching(double seconds = 4) {
    post(kAppDidFinishLaunchingNotification);
    env_.fastForwardBy(seconds);
  }
  // Hands over the collected reports and empties the list; with 0 seconds it serves to discard
  // leftovers. The clock moves before the lock is taken, because the reporter needs the same mutex
  // while time runs.
  std::vector<Report> reportsAfter(double seconds) {
    env_.fastForwardBy(seconds);
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }
  bool storedFlag(const char* key) {
    // A value that gives no boolean reads as false, so a false result does not tell a cleared flag
    // from one never stored.
    return ZZDDataManager::sharedManager()->fetchValueForKey(key).boolValue().value_or(false);
  }

  // Declared first, so it is built before the sandbox and the managers and destroyed after them.
  base::test::TaskEnvironment env_;
  testing::SdkSandbox sandbox_;
  std::shared_ptr<ZZDMemoryMonitorManager> memory_;
  std::shared_ptr<ZZDUnexpectedExitManager> exit_;
  std::mutex mutex_;
  std::vector<Report> reports_;
};

TEST_F(UnexpectedExitTest, PreviousRunFlagsDecideTheReport) {
  struct Case {
    const char* name;
    std::function<void(UnexpectedExitTest&)> previousRun;
    const char* boot;  // of the launch that checks
    size_t reports;
    bool warned;
  };
  const Case cases[] = {
      {"unsafe run", [](UnexpectedExitTest&) {}, "boot-a", 1, false},
      {"crashed run",
       [](UnexpectedExitTest&) {
         // Stands in for a crash by setting the stored flag directly; no crash is raised.
         ZZDDataManager::sharedManager()->persistValue(true,
                                                       ZZDPersistentApplicationCrashedLastSession);
       },
       "boot-a", 0, false},
      {"warned run",
       [](UnexpectedExitTest& t) { t.post(kAppDidReceiveMemoryWarningNotification); }, "boot-a",
       1, true},
      {"quit", [](UnexpectedExitTest& t) { t.post(kAppWillTerminateNotification); }, "boot-a", 0,
       false},
      {"new boot", [](UnexpectedExitTest&) {}, "boot-b", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launch("boot-a");
    // The second run of a case ends without a quit, so the next case's first launch reports it 5
    // seconds in. Six seconds let that report arrive, and the next line drops it.
    finishLaunching(6);  // past any report of the case before
    reportsAfter(0);
    c.previousRun(*this);
    env_.fastForwardBy(1);
    launch(c.boot);
    finishLaunching(0);
    const auto reports = reportsAfter(6);
    ASSERT_EQ(reports.size(), c.reports);
    // The check uses the flag up. Left set, it would make the next launch take a killed run for a
    // crashed one.
    EXPECT_FALSE(storedFlag(ZZDPersistentApplicationCrashedLastSession));
    if (reports.empty()) continue;
    EXPECT_DOUBLE_EQ(reports[0].at, 5);
    EXPECT_EQ(reports[0].name, "SIGKILL");
    EXPECT_EQ(reports[0].reason, std::string(ZZDUnexpectedExitManager::kReason) +
                                     (c.warned ? ZZDUnexpectedExitManager::kWarnedReason : ""));
    // The previous run's last sample: its resident size, stamped before this launch.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(reports[0].memory, match,
                                  std::regex("timestamp : (\\d+)\\n +resident memory bytes : (\\d+)")))
        << reports[0].memory;
    EXPECT_GT(std::stoull(match[2]), 0u);
    // The clock stands 6 seconds after the launch, so the bound is one second past it, and the
    // sample has to be older than that.
    EXPECT_LT(std::stod(match[1]), base::Clock::wallTime() - 5);
    EXPECT_EQ(reports[0].memory.find(ZZDUnexpectedExitManager::kEarlierRunMemoryNote),
              std::string::npos);
  }
}

TEST_F(UnexpectedExitTest, ARunKilledBeforeItsFirstSampleSaysItsFiguresAreAnEarlierRuns) {
  launch("boot-a");
  finishLaunching(6);  // armed and sampled
  reportsAfter(0);
  env_.fastForwardBy(1);
  launch("boot-a");  // the run before was killed
  // Stops one second short of the first sample, and also before the 5-second send, so this launch
  // leaves its report in the store.
  finishLaunching(ZZDMemoryMonitorManager::kFirstTickSeconds - 1);
  ASSERT_EQ(memory_->tickCount(), 0u);
  launch("boot-a");  // killed too, before its first sample and its report's send
  const auto reports = reportsAfter(6);
  // One report was kept by the launch that died before sending, the other is for that launch
  // itself; they arrive oldest first.
  ASSERT_EQ(reports.size(), 2u);
  const std::string note = ZZDUnexpectedExitManager::kEarlierRunMemoryNote;
  // The first run's own figures; the same figures for the second, marked.
  EXPECT_EQ(reports[0].memory.find(note), std::string::npos) << reports[0].memory;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // has to hold before the substr below, which throws on a text shorter than the note.
  ASSERT_EQ(reports[1].memory.rfind(note, 0), 0u) << reports[1].memory;
  EXPECT_EQ(reports[1].memory.substr(note.size()), reports[0].memory);
}

TEST_F(UnexpectedExitTest, FirstLaunchAndUpdateResetTheFlagsAndTheRunIsArmed) {
  launch("boot-a");  // first launch ever: no boot id stored
  // With no boot id stored, the check made on enabling takes the launch for a new boot: it resets
  // the flags, with the safe flag true, and leaves the check open. Did-finish-launching then
  // checks again and arms the run by clearing that flag.
  EXPECT_FALSE(exit_->didChecked());
  EXPECT_TRUE(storedFlag(ZZDPersistentExitSafelyLastSession));
  finishLaunching();
  EXPECT_TRUE(exit_->didChecked());
  EXPECT_FALSE(storedFlag(ZZDPersistentExitSafelyLastSession));  // armed
  EXPECT_TRUE(reportsAfter(6).empty());

  // Killed; the next launch is a new version: nothing, and that run is armed in turn.
  auto info = testing::SdkSandbox::defaultInfo();
  info["CFBundleVersion"] = "46";
  sandbox_.writeInfo(info);
  launch("boot-a");
  finishLaunching();
  EXPECT_TRUE(reportsAfter(6).empty());
  EXPECT_TRUE(exit_->didChecked());
  EXPECT_FALSE(storedFlag(ZZDPersistentExitSafelyLastSession));
  // Boot and version are unchanged, so the check made on enabling is enough and no
  // did-finish-launching is posted. The report shows that the updated run had been armed.
  launch("boot-a");
  EXPECT_EQ(reportsAfter(6).size(), 1u);
}

TEST_F(UnexpectedExitTest, TheSafeFlagIsWrittenOnceAndKeptForTheRun) {
  launch("boot-a");
  finishLaunching();
  auto writes = std::make_shared<KeyWrites>();
  // Subscribed after the run is armed, so the write that clears the flag is not counted.
  ZZDDataManager::sharedManager()->addSubscriber(writes, ZZDPersistentExitSafelyLastSession);
  post(kAppDidEnterBackgroundNotification);
  post(kAppWillEnterForegroundNotification);
  post(kAppDidEnterBackgroundNotification);
  EXPECT_EQ(writes->count.load(), 1);
  EXPECT_TRUE(exit_->didRecored());
  ZZDDataManager::sharedManager()->removeSubscriber(writes.get());
  launch("boot-a");
  // Coming back to the foreground does not take the safe flag back, so a run killed after that is
  // not reported.
  EXPECT_TRUE(reportsAfter(6).empty());
}

TEST_F(UnexpectedExitTest, MemoryTicksEndWithStopAndWithACrash) {
  launch("boot-a");
  env_.fastForwardBy(ZZDMemoryMonitorManager::kFirstTickSeconds + 0.1);
  EXPECT_EQ(memory_->tickCount(), 1u);
  env_.fastForwardBy(2);
  // After the first tick, 2.1 seconds have room for ticks at 0.4, 0.8, 1.2, 1.6 and 2.0: five
  // more, six in all.
  EXPECT_EQ(memory_->tickCount(), 6u);  // every 400 ms
  memory_->disableModule();
  env_.fastForwardBy(2);
  EXPECT_EQ(memory_->tickCount(), 6u);
  memory_->enableModule();
  env_.fastForwardBy(4);
  const auto ticks = memory_->tickCount();
  // The count goes on from 6; enabling again does not reset it.
  EXPECT_GT(ticks, 6u);
  base::NotificationCenter::defaultCenter().post("com.duvuzar.zozod.crashedNotification", nullptr);
  env_.fastForwardBy(2);
  EXPECT_EQ(memory_->tickCount(), ticks);
  // The same stop and start that revived the ticks above has no effect once the crash notification
  // was posted.
  memory_->disableModule();
  memory_->enableModule();  // a crashed process samples no more
  env_.fastForwardBy(4);
  EXPECT_EQ(memory_->tickCount(), ticks);
}

}  // namespace
}  // namespace zozod
