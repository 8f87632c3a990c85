/*
 * Runs the analytics manager from start to upload inside a sandbox and checks the packages that
 * reach a loopback receiver. The fixture installs a hand-moved clock and, through launch(), fresh
 * shared objects and strategy figures; a test then enables the module, posts app notifications or
 * asks for a report, and reads the outcome from the receiver and the store. The work runs on other
 * threads, so settle() has to stand between an action and its check. The clock source and the
 * shared managers belong to the whole process, so the fixture sets them up before each test.
 */
#include "modules/analytics/ZZDAnalyticsManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/Semaphore.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/env/ZZDReachability.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "modules/analytics/ZZDAnalyticsLogic.h"
#include "modules/logic/ZZDLogicManager.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// Wall time that moves only when the test moves it (the uploads themselves run on real threads).
class ManualClock : public base::Clock::Source {
 public:
  // Real time keeps running under the offset here, while wallTime() stands still between advances,
  // so only wallTime() can give the exact timestamps the tests compare.
  double now() override { return base::Clock::realNow() + offset.load(); }
  double wallTime() override { return 1704067200.0 + offset.load(); }
  void sleepFor(double seconds) override {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  // Atomic because SDK threads read it while the test thread moves it.
  std::atomic<double> offset{0};
};

class ZZDAnalyticsManagerTest : public ::testing::Test {
 protected:
  // The offset is zeroed because clock_ outlives each test and would carry over the last one's
  // advances; the source is installed before launch() so that the launch already sees the fixed
  // start time.
  ZZDAnalyticsManagerTest() {
    clock_.offset.store(0);
    previous_ = base::Clock::setSource(&clock_);
    registerRuzRecords();
    launch();
  }
  // Work under way is finished first, while the receiver and the manual clock are still in place;
  // the earlier clock source goes back last.
  ~ZZDAnalyticsManagerTest() override {
    settle();
    sandbox_.relaunch();
    ZZDLogicManager::exchangeShared(nullptr);
    base::Clock::setSource(previous_);
  }
  // A fresh process: new shared objects; the collector and the strategy's figures in the store.
  void launch(bool enableUserInfo = true, int32_t recordCount = 0, int32_t interval = 0) {
    // A test may call launch() again to replace the figures the constructor's call stored. With
    // the default count and interval of 0 a hot start is sent at once. A failed ASSERT in here
    // leaves only this function, and the test body still runs.
    sandbox_.relaunch();
    ZZDLogicManager::exchangeShared(std::make_shared<ZZDLogicManager>());
    ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
    ASSERT_TRUE(ZZDEnvironmentInfo::sharedInfo()->enableModule());
    auto store = ZZDDataManager::sharedManager();
    store->saveValue(receiver_.url(), "ZZDCrashRequestURL");
    store->saveValue("farview-test", ZZDTemporaryValueAppId);
    auto strategy = ZZDRuzStrategy::object();
    strategy->setJce_enableUserInfo(enableUserInfo);
    store->persistValue(base::ArchiveValue(strategy), ZZDPersistentStrategy);
    store->persistValue(recordCount, ZZDPersistentEventRecordCount);
    store->persistValue(interval, ZZDPersistentEventTimeInterval);
  }
  std::shared_ptr<ZZDAnalyticsManager> manager() { return ZZDAnalyticsManager::sharedManager(); }
  // Everything asked for so far is built, stored and, where due, sent.
  void settle() {
    // The waits follow the path of a record: first it is built, then the logic's queue handles it,
    // then the sandbox finishes what is left. In another order a later stage could look idle
    // before its work has arrived.
    manager()->waitForRecords();
    ZZDLogicManager::sharedManager()->queue().waitUntilAllOperationsAreFinished();
    sandbox_.settle();
  }
  void post(const char* name) {
    base::NotificationCenter::defaultCenter().post(name);
    settle();
  }
  void advance(double seconds) { clock_.offset.store(clock_.offset.load() + seconds); }
  // The summary records of every start-record upload so far.
  std::vector<std::shared_ptr<ZZDSummaryInfo>> lastUploadedList() {
    // Reads the last request alone; no request, no user info package or no list gives an empty
    // vector.
    const auto requests = receiver_.requests();
    if (requests.empty()) return {};
    auto package = requests.back().userInfoPackage();
    return package && package->jce_list() ? *package->jce_list()
                                          : std::vector<std::shared_ptr<ZZDSummaryInfo>>{};
  }
  std::shared_ptr<ZZDUserInfoPackage> storedPackage() {
    return ZZDDataManager::sharedManager()
        ->fetchObjWithKey(ZZDPersistentUserInfoFileName, ZZDPersistenceTypeAnalytics)
        .object<ZZDUserInfoPackage>();
  }

  // One for the whole program, never destroyed: the SDK's own threads (a keychain write queued
  // for later, the delay thread) may still be reading it when a test ends.
  static inline ManualClock& clock_ = *new ManualClock;
  base::Clock::Source* previous_ = nullptr;
  testing::SdkSandbox sandbox_;
  testing::LoopbackReceiver receiver_;
};

TEST_F(ZZDAnalyticsManagerTest, AColdStartIsRecordedAndUploaded) {
  ASSERT_TRUE(manager()->enableModule());
  settle();
  ASSERT_EQ(receiver_.requestCount(), 1u);
  const auto request = receiver_.requests()[0];
  auto package = request.userInfoPackage();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->jce_type(), 1);
  ASSERT_EQ(package->jce_list()->size(), 1u);
  const auto& record = *package->jce_list()->front();
  EXPECT_EQ(record.jce_startType(), 1);
  EXPECT_TRUE(record.jce_coldStart());
  // The wall time of 1704067200.0 seconds in milliseconds; the session id is the same number as
  // text.
  EXPECT_EQ(record.jce_startTime(), 1704067200000);
  EXPECT_EQ(record.jce_sessionId(), "1704067200000");
  EXPECT_EQ(record.jce_userId(), "Unknown");
  EXPECT_TRUE(record.jce_valueMap()->empty());
  EXPECT_EQ(ZZDDataManager::sharedManager()->fetchStringForKey(ZZDTemporaryValueSessionID),
            "1704067200000");
  for (const char* key : {"A1", "A2", "A5", "A23", "A24", "F01", "C04_SDK_INFO", "productIdentify"}) {
    EXPECT_TRUE(package->jce_valueMap()->count(key)) << key;
  }
  // Accepted: nothing left to send.
  EXPECT_FALSE(storedPackage());

  // The first activation after the launch is part of the cold start.
  post(kAppDidBecomeActiveNotification);
  // With a count and interval of 0 a hot start would have been sent at once, so an unchanged
  // request count shows that none was made.
  EXPECT_EQ(receiver_.requestCount(), 1u);
}

TEST_F(ZZDAnalyticsManagerTest, AReturnToTheForegroundIsAHotStartWithThePreviousPhase) {
  // This delta in milliseconds is added to the reported phase times: 1704067200000 + 5000 gives
  // the 1704067205000 expected below.
  ZZDDataManager::sharedManager()->persistValue(int64_t{5000}, ZZDPersistentTimeDelta);
  ASSERT_TRUE(manager()->enableModule());
  settle();
  advance(30);
  post(kAppWillResignActiveNotification);
  post(kAppDidEnterBackgroundNotification);
  advance(60);
  post(kAppWillEnterForegroundNotification);
  post(kAppDidBecomeActiveNotification);
  ASSERT_EQ(receiver_.requestCount(), 2u);
  auto package = receiver_.requests()[1].userInfoPackage();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->jce_type(), 2);
  const auto list = *package->jce_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->jce_startType(), 2);
  EXPECT_FALSE(list[0]->jce_coldStart());
  // The phase before the return began at offset 0 and ended when the app resigned at 30 s: F03 is
  // 1704067200000 + 30000 + 5000, and F05 is the 30000 between them. The 60 s in the background
  // appear in none of the values.
  const ZZDStringMap expected = {{"F02", "1704067205000"}, {"F03", "1704067235000"},
                                 {"F04", "1704067205000"}, {"F05", "30000"},
                                 {"F07", "0"}};
  EXPECT_EQ(*list[0]->jce_valueMap(), expected);
  EXPECT_EQ(manager()->lastSessionUseInfo(), expected);
}

TEST_F(ZZDAnalyticsManagerTest, CustomReportsAreLimitedToOneInTenMinutes) {
  ASSERT_TRUE(manager()->enableModule());
  settle();
  auto types = [&] {
    std::vector<int> out;
    for (const auto& request : receiver_.requests()) {
      if (auto package = request.userInfoPackage()) out.push_back(package->jce_type());
    }
    return out;
  };
  // The calls come at 0, 600 and 1199.999 s. A gap of exactly 600 s is enough, one of 599.999 s is
  // not, so the third call adds no package of type 8.
  manager()->reportAnalyticsEvent();
  settle();
  advance(600);
  manager()->reportAnalyticsEvent();
  settle();
  advance(599.999);
  manager()->reportAnalyticsEvent();
  settle();
  EXPECT_EQ(types(), (std::vector<int>{1, 8, 8}));
  // The flag is spent: the next start is an ordinary one again.
  EXPECT_EQ(manager()->zozodStartType(), ZZDAnalyticsManager::kColdStart);
}

TEST_F(ZZDAnalyticsManagerTest, WithoutUserInfoOnlyColdStartsAreRecorded) {
  launch(/*enableUserInfo=*/false);
  ASSERT_TRUE(manager()->enableModule());
  settle();
  post(kAppWillResignActiveNotification);
  advance(10);
  post(kAppDidBecomeActiveNotification);
  manager()->reportAnalyticsEvent();
  settle();
  // Neither the return after 10 s nor the custom report adds a request; the one upload is the cold
  // start's.
  ASSERT_EQ(receiver_.requestCount(), 1u);
  EXPECT_EQ(receiver_.requests()[0].userInfoPackage()->jce_type(), 1);
}

TEST_F(ZZDAnalyticsManagerTest, HotStartsWaitForTheStrategysCountOrInterval) {
  launch(true, /*recordCount=*/3, /*interval=*/3600);
  ASSERT_TRUE(manager()->enableModule());
  settle();
  ASSERT_EQ(receiver_.requestCount(), 1u);  // a cold start always goes
  // Each call moves the clock 10 s in all, so three of them stay far below the 3600 s interval and
  // only the count can trigger the upload.
  auto hotStart = [&] {
    advance(5);
    post(kAppWillResignActiveNotification);
    advance(5);
    post(kAppDidBecomeActiveNotification);
  };
  hotStart();
  hotStart();
  EXPECT_EQ(receiver_.requestCount(), 1u);
  ASSERT_TRUE(storedPackage());
  EXPECT_EQ(storedPackage()->jce_list()->size(), 2u);
  hotStart();  // the third kept record reaches the count
  ASSERT_EQ(receiver_.requestCount(), 2u);
  EXPECT_EQ(lastUploadedList().size(), 3u);

  hotStart();
  EXPECT_EQ(receiver_.requestCount(), 2u);
  advance(3600);  // an hour after the launch
  hotStart();
  ASSERT_EQ(receiver_.requestCount(), 3u);
  // The fourth and fifth hot starts: the upload at the count of three emptied the store, and this
  // one is due by the interval with only two records kept.
  EXPECT_EQ(lastUploadedList().size(), 2u);
}

TEST_F(ZZDAnalyticsManagerTest, StoredRecordsKeepTheNewestFiftyAndSurviveAnUpdate) {
  auto package = ZZDUserInfoPackage::object();
  std::vector<std::shared_ptr<ZZDSummaryInfo>> list;
  for (int i = 0; i < 60; ++i) {
    auto info = ZZDSummaryInfo::object();
    // 37 and 60 share no factor, so the remainders 0, 37, 14, 51 and so on meet each value from 0
    // to 59 once.
    info->setJce_startTime((i * 37) % 60);  // every time once, out of order
    info->setJce_startType(2);
    list.push_back(info);
  }
  package->setJce_list(list);
  // Limits far above the 60 records, so neither the count nor the interval can be what sends them.
  launch(true, /*recordCount=*/1000, /*interval=*/100000);
  auto store = ZZDDataManager::sharedManager();
  base::Semaphore stored(0);
  store->persistObj(
      base::ArchiveValue(std::static_pointer_cast<ZZDJceObjectV2>(package)),
      ZZDPersistenceTypeAnalytics, false,
      [&](const std::string& fileName, bool) {
        // The file name is saved before the signal, so the test goes on only when both the package
        // and the key to it have been handed to the store.
        store->persistValue(fileName, ZZDPersistentUserInfoFileName);
        stored.signal();
      },
      ZZDPersistentUserInfoFileName);
  ASSERT_TRUE(stored.wait(10));
  sandbox_.settle();

  // A new version of the program starts: the kept records go out with its cold start.
  auto info = testing::SdkSandbox::defaultInfo();
  info["CFBundleVersion"] = "46";
  sandbox_.writeInfo(info);
  launch(true, 1000, 100000);
  ASSERT_TRUE(manager()->enableModule());
  settle();
  ASSERT_EQ(receiver_.requestCount(), 1u);
  const auto sent = lastUploadedList();
  // The 50 newest kept records, times 10 to 59 in ascending order, plus the cold start's own
  // record at the end.
  ASSERT_EQ(sent.size(), 51u);
  EXPECT_EQ(sent.front()->jce_startTime(), 10);  // 0..9 dropped, oldest first
  EXPECT_EQ(sent[49]->jce_startTime(), 59);
  EXPECT_EQ(sent.back()->jce_startType(), 1);
}

}  // namespace
}  // namespace zozod
