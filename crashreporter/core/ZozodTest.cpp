/*
 * Drives the public entry points and the SDK manager through simulated launches, with two module
 * doubles in the registry and console lines captured in a global list. A test usually prepares
 * defaults, stored values or Info.plist, calls start(), and then reads the manager, the data
 * manager and the doubles. Work posted by the SDK runs when the task environment is drained, so
 * results are read after runUntilIdle() wherever they arrive asynchronously. relaunch() replaces
 * the process-wide objects, while the doubles and their counters live for the whole test, so
 * counts add up over several launches.
 */
#include "core/Zozod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "base/test/TaskEnvironment.h"
#include "core/env/ZZDReachability.h"
#include "core/manager/ZZDConstants.h"
#include "core/manager/ZZDModuleInterfaces.h"
#include "core/manager/ZZDSDKManager.h"
#include "core/store/ZZDDataManager.h"
#include "testing/SdkSandbox.h"

namespace zozod {
namespace {

// Stands in for a module of the crash layer under its registered name.
class TestModule : public ZZDAbstractModule,
                   public ZZDExcludeModuleFilterTarget,
                   public ZZDUserExceptionReporter {
 public:
  explicit TestModule(std::string name) : name_(std::move(name)) {}
  std::string moduleClassName() const override { return name_; }
  bool enableModule() override {
    ++enables;
    setEnable(true);
    return true;
  }
  bool disableModule() override {
    ++disables;
    setEnable(false);
    // Runs last, when the counter and the flag already show the module as off, and still inside
    // the manager's call to disableModule().
    if (onDisable) onDisable();
    return true;
  }
  void setExcludeModuleFilter(const std::vector<std::string>& f) override { filter = f; }
  // Accepts -1 and 3 to 6. Category 7 in the report test is therefore refused, while 3 and 5 pass.
  bool isSupportedExceptionCategory(int64_t category) const override {
    return category == -1 || (category >= 3 && category <= 6);
  }
  std::vector<std::string> currentCallStackSymbols() const override {
    // Fixed frames make the trimming visible: the reports below carry "0 entry", so the two top
    // frames were dropped and "2 entry" was numbered anew.
    return {"0 reporter", "1 manager", "2 entry", "3 program"};
  }
  void reportCustomizedException(int64_t category, const std::string& name,
                                 const std::string& reason, const std::vector<std::string>& stack,
                                 const std::map<std::string, std::string>&) override {
    // Reports may be delivered on another thread than the one that collects them, so both sides
    // take reportsMutex.
    std::lock_guard lock(reportsMutex);
    // Keeps the first stack line alone, or nothing for an empty stack. Category 5 with the stack
    // {"x"} becomes "5|Given|with a stack|x".
    reports.push_back(std::to_string(category) + "|" + name + "|" + reason + "|" +
                      (stack.empty() ? "" : stack.front()));
  }
  std::vector<std::string> takeReports() {
    std::lock_guard lock(reportsMutex);
    // Leaves an empty list behind, so a second call returns just what was reported since the
    // first.
    return std::exchange(reports, {});
  }
  std::mutex reportsMutex;
  std::vector<std::string> reports;
  std::atomic<int> enables{0};
  std::atomic<int> disables{0};
  std::vector<std::string> filter;
  // Optional hook with which a test acts from inside the manager's switch-off, for example to
  // change subscriptions during a notification.
  std::function<void()> onDisable;

 private:
  std::string name_;
};

// Global because captureConsole is a free function and has no object to write to; the fixture
// clears it before each test.
std::vector<std::string> gConsole;
void captureConsole(std::string_view line) { gConsole.emplace_back(line); }

class ZozodTest : public ::testing::Test {
 protected:
  ZozodTest() {
    crash_ = std::make_shared<TestModule>("ZZDCrashManager");
    monitor_ = std::make_shared<TestModule>("ZZDMainRunloopMonitorManager");
    // Returns the fixture's own object instead of a new one, so crash_ remains the module in use
    // after each relaunch().
    ZZDModuleRegistry::shared().registerModule("ZZDCrashManager", [m = crash_] { return m; });
    ZZDModuleRegistry::shared().registerModule("ZZDMainRunloopMonitorManager",
                                               [m = monitor_] { return m; });
    relaunch();
    // Cleared after relaunch() and before the sink is set, so a test starts with no lines from the
    // setup or from an earlier test.
    gConsole.clear();
    ZZDConstants::setConsoleSinkForTesting(&captureConsole);
  }
  ~ZozodTest() override {
    ZZDConstants::setConsoleSinkForTesting(nullptr);
    ZZDModuleRegistry::shared().unregisterModule("ZZDCrashManager");
    ZZDModuleRegistry::shared().unregisterModule("ZZDMainRunloopMonitorManager");
    // Remaining tasks run here, in the destructor's body, while the members they may touch still
    // exist.
    env_.runUntilIdle();
  }
  // A new launch: fresh process-wide objects, a reachability that watches nothing.
  void relaunch() {
    // Tasks of the previous launch finish before the objects they work on are exchanged; otherwise
    // they could run against the new launch.
    env_.runUntilIdle();
    sandbox_.relaunch();
    ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
  }
  std::shared_ptr<ZZDSDKManager> manager() { return ZZDSDKManager::sharedManager(); }
  std::shared_ptr<base::UserDefaults> defaults() { return base::UserDefaults::standardUserDefaults(); }
  void start(std::shared_ptr<ZozodConfig> config = nullptr) {
    // The explicit std::string keeps the literal from being passed as a raw pointer. A null config
    // is allowed and is the default here.
    Zozod::startWithAppId(std::string("farview-test"), config);
    env_.runUntilIdle();
  }
  std::vector<std::string> names(const std::vector<ZZDModule>& modules) {
    std::vector<std::string> out;
    for (const auto& m : modules) out.push_back(m.className());
    return out;
  }
  // Seconds counted from the reference date instead of the Unix epoch, the scale in which the
  // tests write their "in progress" marks. Subtracting 100 gives a mark that is 100 seconds old.
  double referenceNow() { return base::Clock::wallTime() - ZZDConstants::kReferenceDateOffset; }
  void pushStrategy(bool enable, const char* b1 = "1") {
    auto strategy = ZZDRuzStrategy::object();
    strategy->setJce_enable(enable);
    strategy->setJce_valueMap(ZZDStringMap{{"B1", b1}});
    // Storing the strategy under this key is what notifies the subscribed manager; draining the
    // tasks afterwards lets the notification finish before the caller checks.
    ZZDDataManager::sharedManager()->persistValue(base::ArchiveValue(strategy),
                                                  ZZDPersistentStrategy);
    env_.runUntilIdle();
  }

  // Declared first and so destroyed last: the sandbox and the modules go while the task
  // environment is still there.
  base::test::TaskEnvironment env_;
  testing::SdkSandbox sandbox_;
  std::shared_ptr<TestModule> crash_;
  std::shared_ptr<TestModule> monitor_;
};

TEST_F(ZozodTest, FourthShortLaunchIsFlaggedAndStillStarts) {
  for (int launch = 1; launch <= 4; ++launch) {
    relaunch();
    start();
    EXPECT_TRUE(manager()->isStarted());
    // The counter in the defaults survives relaunch() and grows by one per start, so launches 1 to
    // 3 answer false and the fourth, with the count at 4, answers true. The flag is a report to
    // the application; it does not block the start.
    EXPECT_EQ(Zozod::isAppCrashedOnStartUpExceedTheLimit(), launch == 4) << launch;
  }
  EXPECT_EQ(defaults()->integerForKey(ZZDPersistentExitedOnStartUpLimitKey), 4);
  // Moves the environment's clock forward, which lets the delayed reset of the counter run without
  // a real wait.
  env_.fastForwardBy(5);  // a launch that lives 5 s was not a short one
  EXPECT_EQ(defaults()->integerForKey(ZZDPersistentExitedOnStartUpLimitKey), 0);
}

TEST_F(ZozodTest, SelfProtectionForADayAfterAStartThatDied) {
  // The mark stands for a start that did not finish. At an age of exactly 86400 seconds it still
  // blocks; at 86401, tried below, it no longer does.
  defaults()->setDouble(ZZDSDKInProgressKey, referenceNow() - 86400);
  start();
  EXPECT_FALSE(manager()->isStarted());
  EXPECT_TRUE(Zozod::isStarted());  // the start got past its argument check
  EXPECT_TRUE(std::count(gConsole.begin(), gConsole.end(),
                         "[Zozod][Error] will not start sdk this time!"));

  relaunch();
  defaults()->setDouble(ZZDSDKInProgressKey, referenceNow() - 86401);
  start();
  EXPECT_TRUE(manager()->isStarted());
  EXPECT_FALSE(defaults()->objectForKey(ZZDSDKInProgressKey));  // the pass completed

  // A changed SDK version lifts the protection.
  relaunch();
  // The mark has age zero and would block by itself; the stored "2.5.0" differs from the running
  // "2.6.1" and overrides it. The start then stores the current version.
  defaults()->setDouble(ZZDSDKInProgressKey, referenceNow());
  defaults()->setString(ZZDSDKVersionKey, "2.5.0");
  start();
  EXPECT_TRUE(manager()->isStarted());
  EXPECT_EQ(defaults()->stringForKey(ZZDSDKVersionKey), "2.6.1");
}

TEST_F(ZozodTest, AppIdLengthAndTheEntryWithoutOne) {
  // One character is too short and two are enough. The refusal comes before the launch is counted
  // and leaves the manager unstarted, so the second call can still start it in the same launch.
  Zozod::startWithAppId(std::string("a"), nullptr);
  EXPECT_FALSE(manager()->isStarted());
  EXPECT_EQ(defaults()->integerForKey(ZZDPersistentExitedOnStartUpLimitKey), 0);  // not counted
  Zozod::startWithAppId(std::string("ab"), nullptr);
  EXPECT_TRUE(manager()->isStarted());
  EXPECT_EQ(ZZDDataManager::sharedManager()->fetchStringForKey(ZZDTemporaryValueAppId), "ab");

  // Without an app id, the empty one included, Info.plist's is taken.
  relaunch();
  // Written and installed after relaunch() and before the start, which reads its settings from the
  // installed bundle.
  sandbox_.writeInfo({{"ZozodAppIDString", "from-plist"}, {"ZozodDebugEnable", true},
                      {"ZozodAppChannelString", "beta"}});
  sandbox_.installBundle();
  auto config = std::make_shared<ZozodConfig>();
  Zozod::startWithConfig(config);
  env_.runUntilIdle();
  EXPECT_TRUE(manager()->isStarted());
  EXPECT_EQ(ZZDDataManager::sharedManager()->fetchStringForKey(ZZDTemporaryValueAppId),
            "from-plist");
  EXPECT_TRUE(config->debugMode());  // merged into the caller's object
  EXPECT_EQ(config->channel(), "beta");
  EXPECT_EQ(ZZDBundle::currentBundle()->customizedChannel(), "beta");
  // The start turned the debug switch on through Info.plist. It is put back so that tests
  // expecting hidden debug lines do not depend on the order of execution.
  ZZDConstants::enableDebugLog(false);
}

TEST_F(ZozodTest, ModulesOfTheDefaultStrategy) {
  auto config = std::make_shared<ZozodConfig>();
  config->setExcludeModuleFilter({"libfoo.so"});
  start(config);
  // The vectors are compared in order, so the sequence in which the manager builds its modules is
  // checked along with the selection.
  EXPECT_EQ(names(manager()->modules()),
            (std::vector<std::string>{"ZZDReachability", "ZZDEnvironmentInfo",
                                      "ZZDAnalyticsManager", "ZZDCrashManager",
                                      "ZZDExtensionExceptionManager", "ZZDMartianTracker"}));
  // Only what this program registers is enabled.
  EXPECT_EQ(names(manager()->enabledModules()),
            (std::vector<std::string>{"ZZDReachability", "ZZDEnvironmentInfo",
                                      "ZZDAnalyticsManager", "ZZDCrashManager",
                                      "ZZDExtensionExceptionManager", "ZZDMartianTracker"}));
  EXPECT_EQ(crash_->enables, 1);
  // The filter from the config has reached the crash module through its filter interface.
  EXPECT_EQ(crash_->filter, (std::vector<std::string>{"libfoo.so"}));
  auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentStrategy);
  ASSERT_TRUE(stored.object<ZZDRuzStrategy>());
  // The first start also stores the default strategy, so a value of it, the 60 of the event
  // interval, can be read back.
  EXPECT_EQ(stored.object<ZZDRuzStrategy>()->jce_eventTimeInterval(), 60);

  relaunch();
  config = std::make_shared<ZozodConfig>();
  config->setBlockMonitorEnable(true);
  config->setViewControllerTrackingEnable(false);
  config->setUnexpectedTerminatingDetectionEnable(true);
  start(config);
  // Against the list above, ZZDMartianTracker is gone and three monitors are added, which makes 6
  // - 1 + 3 = 8 modules. The run loop monitor stands right after the crash manager, not at the
  // end.
  EXPECT_EQ(names(manager()->modules()),
            (std::vector<std::string>{
                "ZZDReachability", "ZZDEnvironmentInfo", "ZZDAnalyticsManager", "ZZDCrashManager",
                "ZZDMainRunloopMonitorManager", "ZZDExtensionExceptionManager",
                "ZZDMemoryMonitorManager", "ZZDUnexpectedExitManager"}));
}

TEST_F(ZozodTest, AModuleWhoseJobDiedIsLeftOutForADay) {
  // The mark lies under the module's own class name and concerns that module alone: at 100 seconds
  // the manager starts without it, at 86401 seconds it is built again.
  ZZDDataManager::sharedManager()->persistValue(referenceNow() - 100, "ZZDCrashManager");
  start();
  auto built = names(manager()->modules());
  EXPECT_EQ(std::count(built.begin(), built.end(), "ZZDCrashManager"), 0);
  relaunch();
  ZZDDataManager::sharedManager()->persistValue(referenceNow() - 86401, "ZZDCrashManager");
  start();
  built = names(manager()->modules());
  EXPECT_EQ(std::count(built.begin(), built.end(), "ZZDCrashManager"), 1);
}

TEST_F(ZozodTest, ServerStrategiesSwitchTheCrashModuleOnADefaultPathLaunch) {
  // Nothing is stored yet, so this launch runs on the default strategy and follows strategies that
  // are pushed later.
  start();
  ASSERT_EQ(crash_->enables, 1);
  pushStrategy(false);
  EXPECT_EQ(crash_->disables, 1);
  // Once switched off, the module can no longer be found through the manager; the next push
  // switches it on again and raises enables to 2.
  EXPECT_FALSE(manager()->findModuleWithClass("ZZDCrashManager"));
  pushStrategy(true);
  EXPECT_EQ(crash_->enables, 2);
  EXPECT_FALSE(manager()->strategy()->jce_url()->empty());  // kept from the current one
  // On the manager's own copy: the stored object is shared with the store's writes.
  auto stored = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentStrategy);
  ASSERT_TRUE(stored.object<ZZDRuzStrategy>());
  // Different objects on purpose: the manager fills the missing URL into its own copy, while the
  // stored strategy keeps the URL it was pushed with.
  EXPECT_NE(stored.object<ZZDRuzStrategy>(), manager()->strategy());
  EXPECT_EQ(stored.object<ZZDRuzStrategy>()->jce_url(), ZZDRuzStrategy::object()->jce_url());

  // A launch that starts from the stored strategy does not follow later pushes.
  relaunch();
  start();
  // The module object and its counter outlive the relaunch, so the test compares with the count
  // taken here instead of a fixed number.
  const int disables = crash_->disables;
  pushStrategy(false);
  EXPECT_EQ(crash_->disables, disables);
}

TEST_F(ZozodTest, AModuleMayUnsubscribeInsideTheStrategyNotification) {
  auto config = std::make_shared<ZozodConfig>();
  config->setBlockMonitorEnable(true);
  // The stall monitor, switched off by B1 "0", drops its own subscription as it goes.
  auto subscriber = manager();
  // Removes the manager's subscription while the data manager is still delivering that very
  // notification, so the delivery has to cope with its list changing underneath it.
  monitor_->onDisable = [subscriber] {
    ZZDDataManager::sharedManager()->removeSubscriber(subscriber.get(), ZZDPersistentStrategy);
  };
  start(config);
  // The strategy itself stays enabled; B1 set to "0" takes out the run loop monitor.
  pushStrategy(true, "0");
  EXPECT_EQ(monitor_->disables, 1);
  EXPECT_FALSE(ZZDDataManager::sharedManager()->isKeySubscriped(ZZDPersistentStrategy));
}

TEST_F(ZozodTest, UserValuesIdsAndTags) {
  // Both limits are inclusive: 512 for the value and 64 for the key pass, one more of either is
  // refused. Of the four calls just this first one stores something.
  Zozod::setUserValue(std::string(512, 'v'), std::string(64, 'k'));
  Zozod::setUserValue(std::string(513, 'v'), "long-value");
  Zozod::setUserValue("v", std::string(65, 'k'));
  Zozod::setUserValue("", "empty");
  auto values = Zozod::allUserValues();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 1u);
  // The prefix is added after the length check, since the stored key has 4 + 64 = 68 characters
  // and would itself exceed the limit.
  EXPECT_EQ(values->at("C03_" + std::string(64, 'k')), std::string(512, 'v'));
  EXPECT_EQ(std::count_if(gConsole.begin(), gConsole.end(),
                          [](const std::string& l) {
                            // rfind() with position 0 matches at the start of the line alone. Two
                            // matches are expected, for the long value and the long key; the empty
                            // value is dropped without this message.
                            return l.rfind("[Zozod][Error] Invalide string out of limit length[64, 512]", 0) == 0;
                          }),
            2);
  Zozod::setUserIdentifier(std::string("user-1"));
  Zozod::setTag(7);
  EXPECT_EQ(Zozod::zozodUserIdentifier(), "user-1");
  EXPECT_EQ(Zozod::currentTag(), 7);
  Zozod::updateAppVersion("9.9");  // ignored before a start
  EXPECT_EQ(Zozod::appVersion(), "1.2.45");
  start();
  Zozod::updateAppVersion("9.9");
  EXPECT_EQ(Zozod::appVersion(), "9.9");
  EXPECT_EQ(Zozod::sdkVersion(), "2.6.1");
  EXPECT_EQ(Zozod::zozodDeviceId().size(), 36u);
}

TEST_F(ZozodTest, CallStackRenumbering) {
  using V = std::vector<std::string>;
  // Dropping two frames leaves one, numbered 0. One space follows the new number and the rest of
  // the line keeps its spacing.
  EXPECT_EQ(ZZDSDKManager::fixCallStackSymbols({"0 a", "1 b", "2   c + 3"}, 2), V{"0   c + 3"});
  // Skipping as many frames as there are gives no result, and so does skipping none.
  EXPECT_EQ(ZZDSDKManager::fixCallStackSymbols({"0 a", "1 b"}, 2), std::nullopt);
  EXPECT_EQ(ZZDSDKManager::fixCallStackSymbols({"0 a", "1 b"}, 0), std::nullopt);
  // New numbers are positions after the cut, not old numbers minus the cut. With "x" dropped, "7
  // y" is at 0, the empty line takes 1 but is left out, "no number" takes 2 and stays unchanged,
  // and "12\tz" becomes "3 z", its tab replaced by a space.
  EXPECT_EQ(ZZDSDKManager::fixCallStackSymbols({"x", "7 y", "", "no number", "12\tz"}, 1),
            (V{"0 y", "no number", "3 z"}));
}

TEST_F(ZozodTest, EndpointChoice) {
  struct Case {
    const char* stored;
    const char* environment;
    const char* area;
    std::string url;
  };
  // Each row takes away the strongest source of the row before: the stored URL beats the
  // environment, the environment beats the area, and an unknown or absent area gives the default.
  const Case cases[] = {
      {"http://stored/ruz/sync", "http://env/ruz/sync", "oversea", "http://stored/ruz/sync"},
      {nullptr, "http://env/ruz/sync", "oversea", "http://env/ruz/sync"},
      {nullptr, nullptr, "oversea", ZZDConstants::kOverseaUrl},
      {nullptr, nullptr, "na_https", ZZDConstants::kNaHttpsUrl},
      {nullptr, nullptr, "moon", ZZDConstants::kDefaultUrl},
      {nullptr, nullptr, nullptr, ZZDConstants::kDefaultUrl},
  };
  const char* saved = std::getenv(ZZDConstants::kServerUrlEnvironment);
  // Copied, because the pointer from getenv() may become invalid once setenv() or unsetenv() is
  // called. A variable that was not set at first is removed again at the end.
  const std::string savedValue = saved ? saved : "";
  for (const auto& c : cases) {
    // A new launch for each row, so the URL set on the manager for the first row does not decide
    // the others.
    relaunch();
    base::Value info = testing::SdkSandbox::defaultInfo();
    if (c.area) info["ZOZOD_AREA"] = c.area;
    sandbox_.writeInfo(info);
    sandbox_.installBundle();
    if (c.stored) ZZDSDKManager::sharedManager()->setCrashRequestURL(c.stored);
    if (c.environment) {
      ::setenv(ZZDConstants::kServerUrlEnvironment, c.environment, 1);
    } else {
      ::unsetenv(ZZDConstants::kServerUrlEnvironment);
    }
    EXPECT_EQ(ZZDConstants::defaultTLSRequestUrl(), c.url);
  }
  if (saved) {
    ::setenv(ZZDConstants::kServerUrlEnvironment, savedValue.c_str(), 1);
  } else {
    ::unsetenv(ZZDConstants::kServerUrlEnvironment);
  }
  EXPECT_NE(std::string(ZZDConstants::kNaHttpsUrl).find(":443/ruz/sync"), std::string::npos);
}

TEST_F(ZozodTest, LevelsDebugLinesAndComponentInfo) {
  // Zero stays zero, and a level n from 1 to 5 gives 1 << (n - 1), so 4 becomes 8. Higher levels
  // are held at the value for 5, which is why 9 gives 16.
  const std::pair<uint64_t, uint64_t> levels[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4},
                                                  {4, 8}, {5, 16}, {9, 16}};
  for (auto [given, value] : levels) EXPECT_EQ(Zozod::convert(given), value);

  ZZDConstants::consoleLog("[Zozod][Debug] hidden");
  ZZDConstants::consoleLog("[Zozod][Error] shown");
  ZZDConstants::enableDebugLog(true);
  ZZDConstants::consoleLog("[Zozod][Info] now shown");
  ZZDConstants::enableDebugLog(false);
  // Errors appear whatever the debug switch says, the other two levels follow it. The equality
  // also proves that the hidden line was not kept back and printed later.
  EXPECT_EQ(gConsole, (std::vector<std::string>{"[Zozod][Error] shown", "[Zozod][Info] now shown"}));

  gConsole.clear();
  Zozod::setComponentIdentifier("ignored", "1.0");
  Zozod::setComponentIdentifier("ignored", "1.0");
  EXPECT_EQ(gConsole, (std::vector<std::string>(2, "[Zozod] ZozodSDKInfos: {\"\":\"\"}")));
  auto infos = defaults()->dictionaryForKey("ZozodSDKInfos");
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->size(), 1u);
}

TEST_F(ZozodTest, ReportedExceptionsGoToTheCrashModule) {
  // Reported before the start and absent from the expected list below: it is dropped, not queued
  // for the crash module.
  Zozod::reportExceptionWithCategory(3, "Early", "before the start");
  start();
  Zozod::reportExceptionWithCategory(3, "", "no name");
  Zozod::reportExceptionWithCategory(5, "Given", "with a stack", std::vector<std::string>{"x"});
  Zozod::reportExceptionWithCategory(7, "Unknown", "refused");
  Zozod::reportException(std::out_of_range("index 3"));
  // The name is put together from domain and code as "Error(io:5)". Like the C++ exception above,
  // it is reported under category 3.
  Zozod::reportError(base::Error{"io", 5, "disk full"});
  env_.runUntilIdle();
  // Without a stack of its own, the caller's stack from the program's frame on (renumbered).
  EXPECT_EQ(crash_->takeReports(),
            (std::vector<std::string>{"3|CustomException|no name|0 entry", "5|Given|with a stack|x",
                                      "3|std::out_of_range|index 3|0 entry",
                                      "3|Error(io:5)|disk full|0 entry"}));
  EXPECT_NE(std::find_if(gConsole.begin(), gConsole.end(),
                         [](const std::string& line) {
                           return line.find("Unsupported exception category 7") !=
                                  std::string::npos;
                         }),
            gConsole.end());
}

TEST_F(ZozodTest, TagsNeedAStartedSdk) {
  std::optional<ZZDError> result;
  // Before the start the callback runs within the call, since the result is checked without
  // draining any tasks.
  ZZDReflectionHelper::setTagsKey("k", "v", [&](const auto& e) { result = e; });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->code, 106);
  EXPECT_EQ(result->domain, "Zozod SDK is not launch");
  start();
  // Filled with an error first, so that an empty result afterwards proves the callback ran and
  // reported success.
  result = ZZDError{};
  ZZDReflectionHelper::setTagsKey("k", "v", [&](const auto& e) { result = e; });
  env_.runUntilIdle();
  EXPECT_FALSE(result);
  auto tags = ZZDDataManager::sharedManager()->fetchValueForKey(ZZDPersistentTagsDictionary);
  ASSERT_TRUE(tags.dictionary());
  EXPECT_EQ(*tags.dictionary()->at("k").string(), "v");
  // An empty value removes the tag instead of storing an empty one, and the dictionary itself
  // remains. The callback may be null.
  ZZDReflectionHelper::setTagsKey("k", "", nullptr);
  env_.runUntilIdle();
  EXPECT_TRUE(ZZDDataManager::sharedManager()
                  ->fetchValueForKey(ZZDPersistentTagsDictionary)
                  .dictionary()
                  ->empty());
}

}  // namespace
}  // namespace zozod
