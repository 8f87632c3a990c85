/*
 * Tests the breadcrumb trail from its inputs (messages, page appearances, life-cycle
 * notifications) to its text and its place in crash records, and also the rendering of the console
 * log. The fixture's tests use the shared tracker with the task environment's clock and queues.
 * The stamp test makes its own tracker on the real clock, because a replaced clock bypasses the
 * CPU ticks it is about. enableModule() installs a process-wide appearance observer, which has to
 * be removed after the test.
 */
#include "modules/tracker/ZZDMartianTracker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/Runtime.h"
#include "base/Strings.h"
#include "base/test/TaskEnvironment.h"
#include "core/env/ZZDEnvironmentInfo.h"
#include "core/records/RuzRecords.h"
#include "modules/crash/ZZDCrashContext.h"
#include "modules/crash/ZZDCrashLogic.h"
#include "modules/crash/ZZDCrashManager.h"
#include "modules/tracker/ZZDConsoleLog.h"
#include "testing/ScopedTimeZone.h"
#include "testing/SdkSandbox.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/SplitViewController.h"
#include "ui/controller/TabBarController.h"
#include "ui/controller/ViewController.h"

namespace zozod {
namespace {

using testing::ScopedTimeZone;

// Splits at newlines: "" gives no lines, and a trailing newline would show as an extra empty one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

namespace pages {
class HomePage : public ui::ViewController {};
// Derived from a container, to check that pageName() leaves out subclasses as well.
class CustomNavigation : public ui::NavigationController {};
}  // namespace pages

namespace {

class ZZDMartianTrackerTest : public ::testing::Test {
 protected:
  ZZDMartianTrackerTest() {
    registerRuzRecords();
    ZZDMartianTracker::registerModule();
  }
  ~ZZDMartianTrackerTest() override {
    // The observer is static and would outlive the test; what is still queued then runs while the
    // environment and sandbox exist.
    ui::ViewController::setWillAppearObserver(nullptr);
    env_.runUntilIdle();
  }
  std::shared_ptr<ZZDMartianTracker> enabledTracker() {
    auto tracker = ZZDMartianTracker::sharedTracker();
    EXPECT_TRUE(tracker->enableModule());
    return tracker;
  }

  // POSIX notation counts west as positive, so CST-8 is eight hours ahead of UTC.
  ScopedTimeZone zone_{"CST-8"};
  base::test::TaskEnvironment env_;
  testing::SdkSandbox sandbox_;
};

TEST_F(ZZDMartianTrackerTest, KeepsTheLastTwentyOneLinesInOrderAndFormat) {
  auto tracker = enabledTracker();
  // Event i is stamped i * 1.25 s after the start. Of 30 lines the last 21 stay, 9 to 29: 9 * 1.25
  // = 11.25 s and 29 * 1.25 = 36.25 s.
  for (int i = 0; i < 30; ++i) {
    tracker->trackMessage("event " + std::to_string(i));
    env_.fastForwardBy(1.25);
  }
  const auto text = ZZDMartianTracker::trackLog();
  const auto kept = lines(text);
  ASSERT_EQ(kept.size(), 21u);
  // The environment's wall clock starts at 2024-01-01 00:00:00 UTC: 08:00 in this zone.
  EXPECT_EQ(kept.front(), "01-01 08:00:11.250 event 9");
  EXPECT_EQ(kept.back(), "01-01 08:00:36.250 event 29");
  EXPECT_EQ(text.back(), '9');  // no trailing newline
}

TEST_F(ZZDMartianTrackerTest, ALongMessageIsCutBetweenWholeCharacters) {
  auto tracker = enabledTracker();
  // 255 units plus the emoji's two make 257, over the limit of 256; half a surrogate pair is not
  // kept, so the cut falls back to 255.
  std::string message(255, 'a');
  message += "\xF0\x9F\x98\x80 tail";  // an emoji straddles the 256th unit
  tracker->trackMessage(message);
  env_.runUntilIdle();
  const auto text = ZZDMartianTracker::trackLog();
  // The stamp's first space is at index 5; searching from 6 finds the one at 18, just before the
  // message.
  const std::string kept = text.substr(text.find(' ', 6) + 1);  // after "MM-dd HH:mm:ss.SSS "
  EXPECT_EQ(kept, std::string(255, 'a'));
}

TEST_F(ZZDMartianTrackerTest, PagesAreNamedAndContainersLeftOut) {
  enabledTracker();
  struct Case {
    std::shared_ptr<ui::ViewController> controller;
    std::string title;
    const char* line;  // null: nothing recorded
  };
  auto registered = std::make_shared<ui::ViewController>();
  base::runtime::Class::registerClass<pages::HomePage>("RegisteredHome");
  const std::vector<Case> cases = {
      {std::make_shared<pages::HomePage>(), "", "[ RegisteredHome ] WillAppear"},
      {std::make_shared<pages::HomePage>(), "Games", "[ RegisteredHome Games ] WillAppear"},
      {registered, "", "[ ViewController ] WillAppear"},
      {std::make_shared<ui::NavigationController>(), "", nullptr},
      {std::make_shared<pages::CustomNavigation>(), "Nav", nullptr},
      {std::make_shared<ui::TabBarController>(), "", nullptr},
      {std::make_shared<ui::SplitViewController>(), "", nullptr},
  };
  for (const auto& c : cases) {
    c.controller->setTitle(c.title);
    // Counting before and after works because the three recorded cases stay far below 21 lines, so
    // none is pushed out.
    const auto before = lines(ZZDMartianTracker::trackLog()).size();
    c.controller->beginAppearanceTransition(true, false);
    c.controller->endAppearanceTransition();
    env_.runUntilIdle();
    const auto after = lines(ZZDMartianTracker::trackLog());
    if (!c.line) {
      EXPECT_EQ(after.size(), before) << base::runtime::className(*c.controller);
      continue;
    }
    ASSERT_EQ(after.size(), before + 1) << c.line;
    EXPECT_EQ(after.back().substr(19), c.line);
  }
}

TEST_F(ZZDMartianTrackerTest, LifecycleEventsBecomeLinesAndADisabledTrackerKeepsNothing) {
  auto environment = ZZDEnvironmentInfo::sharedInfo();
  // The tracker takes the event code from ZZDEnvironmentInfo's lastEvent(), so that module has to
  // be on for the lines to appear.
  ASSERT_TRUE(environment->enableModule());
  auto tracker = enabledTracker();
  const std::vector<std::pair<const char*, const char*>> events = {
      {kAppDidEnterBackgroundNotification, "UIApplication DidEnterBackground"},
      {kAppWillEnterForegroundNotification, "UIApplication WillEnterForeground"},
      {kAppDidFinishLaunchingNotification, "UIApplication DidFinishLaunching"},
      {kAppDidBecomeActiveNotification, "UIApplication DidBecomeActive"},
      {kAppWillResignActiveNotification, "UIApplication WillResignActive"},
      {kAppWillTerminateNotification, "UIApplication WillTerminate"},
  };
  for (const auto& [name, line] : events) {
    base::NotificationCenter::defaultCenter().post(name);
    // The tracker can read just the last event, so one is finished before the next is posted.
    env_.runUntilIdle();
    EXPECT_EQ(lines(ZZDMartianTracker::trackLog()).back().substr(19), line);
  }
  EXPECT_EQ(ZZDMartianTracker::lifecycleLine(0), "");

  ASSERT_TRUE(tracker->disableModule());
  EXPECT_EQ(ZZDMartianTracker::trackLog(), "");
  // Three ways in while off: enqueue() refuses the message and the page, and the appearance
  // observer returns before it names the controller.
  tracker->trackMessage("while off");
  ZZDMartianTracker::trackPageView("Off");
  std::make_shared<pages::HomePage>()->beginAppearanceTransition(true, false);
  env_.runUntilIdle();
  ASSERT_TRUE(tracker->enableModule());
  const auto kept = lines(ZZDMartianTracker::trackLog());
  // Disabling hides the trail but does not clear it: the six earlier lines are back, and nothing
  // was added.
  EXPECT_EQ(kept.size(), events.size());
  EXPECT_EQ(kept.back().substr(19), "UIApplication WillTerminate");
  environment->disableModule();
}

// Within a burst a line's time comes from the CPU's ticks, placed between the wall-clock reads
// that bracket the burst; on the real clock it stays the caller's.
TEST(ZZDMartianTrackerStampTest, TicksArePlacedWithinTheirBracket) {
  const ZZDMartianTracker::Stamp from{1000, 100.0}, to{3000, 102.0};
  // 2500 lies 1500 of 2000 ticks into the bracket, a share of 0.75, and 100 + 0.75 * 2 = 101.5.
  const std::vector<std::pair<uint64_t, double>> cases = {
      {1000, 100.0}, {2000, 101.0}, {2500, 101.5}, {3000, 102.0},
      {500, 100.0},   // read on a core whose counter lags: the bracket's start
      {9000, 102.0},  // never past its end
  };
  for (const auto& [ticks, wall] : cases) {
    EXPECT_DOUBLE_EQ(ZZDMartianTracker::wallTimeAt(ticks, from, to), wall) << ticks;
  }
  // A counter that went back between the two reads gives the start.
  EXPECT_DOUBLE_EQ(ZZDMartianTracker::wallTimeAt(1500, {2000, 100.0}, {1000, 102.0}), 100.0);

  ScopedTimeZone zone("UTC0");
  // Has to be owned by a shared_ptr: the drain is queued through weak_from_this().
  auto tracker = std::make_shared<ZZDMartianTracker>();
  ASSERT_TRUE(tracker->enableModule());
  std::vector<std::pair<std::string, std::string>> brackets;
  auto stampOf = [](double wallTime) { return ZZDMartianTracker::formatLine(wallTime, "x"); };
  // Exactly kMaxLines messages, so that kept[i] belongs to brackets[i].
  for (int i = 0; i < 21; ++i) {
    // A millisecond either side: the two clocks are read a moment apart.
    const double before = base::Clock::realWallTime() - 0.001;
    tracker->trackMessage("x");
    brackets.emplace_back(stampOf(before), stampOf(base::Clock::realWallTime() + 0.001));
  }
  const auto kept = lines(tracker->allLogs());
  ASSERT_EQ(kept.size(), brackets.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    // Text order is time order here: the fields are zero-padded, of fixed width, and go from month
    // down to millisecond.
    EXPECT_GE(kept[i], brackets[i].first) << i;
    EXPECT_LE(kept[i], brackets[i].second) << i;
    if (i > 0) {
      EXPECT_GE(kept[i], kept[i - 1]);
    }
  }
  tracker->disableModule();
  // There is no fixture destructor here to remove the observer that enableModule() set.
  ui::ViewController::setWillAppearObserver(nullptr);
}

TEST(ZZDConsoleLogTest, RendersTheNewestLinesWithinTheLimits) {
  ScopedTimeZone zone("UTC0");
  auto message = [](int i, size_t length) {
    ZZDConsoleLog log;
    log.date = 1704067200.0 + i;
    log.sender = "farview";
    log.PID = "42";
    log.messageID = i;
    log.messageText = std::to_string(i) + std::string(length, 'x');
    return log;
  };
  std::vector<ZZDConsoleLog> small;
  // A line is 37 units of stamp, sender and pid plus 13 of text for three-digit numbers; 200 such
  // lines make 10000 units, so the count is the limit that applies. Message 300 comes first, 300 s
  // after midnight.
  for (int i = 0; i < 500; ++i) small.push_back(message(i, 10));
  const auto text = ZZDConsoleLog::render(small);
  EXPECT_EQ(text.rfind("2024-01-01 00:05:00.000 farview[42]: 300xxxxxxxxxx\r\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 13), "499xxxxxxxxxx");
  size_t count = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++count;
  }
  EXPECT_EQ(count, 200u);

  std::vector<ZZDConsoleLog> large;
  // Lines of 440 units now: 68 of them make 29920 and a 69th would pass 30000, so 432 is the
  // oldest kept.
  for (int i = 0; i < 500; ++i) large.push_back(message(i, 400));
  const auto capped = ZZDConsoleLog::render(large);
  // render() does not count the separators, at most two units for each of 200 lines.
  EXPECT_LE(base::utf16Length(capped), ZZDConsoleLog::kMaxCharacters + 200 * 2);
  EXPECT_GT(capped.size(), 25000u);
  EXPECT_NE(capped.find("499xxx"), std::string::npos);
  EXPECT_EQ(capped.find("400xxx"), std::string::npos);  // older lines did not fit

  // The newest line alone is over the limit; rendering starts with it and stops there, so none of
  // the older lines are used.
  large.push_back(message(500, 30001));
  EXPECT_EQ(ZZDConsoleLog::render(large), "");
  EXPECT_EQ(ZZDConsoleLog::render({}), "");
}

// The record of a crash rebuilt at the next launch carries the crashed run's breadcrumbs and use
// figures; a record of this run carries the live ones.
TEST_F(ZZDMartianTrackerTest, CrashRecordsCarryTheirOwnRunsTrail) {
  auto tracker = enabledTracker();
  tracker->trackMessage("live page");
  env_.runUntilIdle();
  // "<absent>" tells a missing attachment from an empty one, which the last check depends on.
  auto attachment = [](const ZZDExceptionUpload& record, const std::string& name) {
    for (const auto& a : record.jce_attaches().value_or(
             std::vector<std::shared_ptr<ZZDAttachment>>{})) {
      if (a->jce_fileName() != name) continue;
      const auto data = a->jce_data().value_or(Bytes{});
      return std::string(data.begin(), data.end());
    }
    return std::string("<absent>");
  };

  ZZDCrashContext crashed;
  crashed.values[ZZDCrashContext::kSessionId] = "S-1";
  crashed.values[ZZDCrashContext::kMartianLog] = "12-31 23:59:59.000 [ OldPage ] WillAppear";
  crashed.values[ZZDCrashContext::kLastSessionUseInfo] =
      R"({"F02":"100","F03":"200","F04":"100","F05":"100","F07":"0"})";
  auto rebuilt = ZZDExceptionUpload::object();
  rebuilt->setJce_type("100");
  ZZDCrashLogic fromRaw(rebuilt);
  // Set before the build, so that the trail comes from the crashed run although the live tracker
  // holds "live page".
  fromRaw.setCrashContext(crashed);
  fromRaw.buildPackage();
  EXPECT_EQ(attachment(*rebuilt, "martianlog.txt"), "12-31 23:59:59.000 [ OldPage ] WillAppear");
  const auto map = rebuilt->jce_valueMap().value();
  EXPECT_EQ(map.at("F02"), "100");
  EXPECT_EQ(map.at("F05"), "100");
  EXPECT_EQ(map.at("F07"), "0");
  EXPECT_TRUE(map.count("productIdentify"));

  ZZDCrashContext::setProvider(ZZDCrashContext::kLastSessionUseInfo,
                               [] { return std::string(R"({"F02":"7"})"); });
  auto live = ZZDCrashManager::recordOfUserException(
      ZZDCrashUserException{3, "Reported", "reason", {}, {}, 0});
  ZZDCrashLogic fromThisRun(live);
  fromThisRun.buildPackage();
  const auto trail = attachment(*live, "martianlog.txt");
  EXPECT_NE(trail.find("live page"), std::string::npos);
  EXPECT_EQ(trail.find("OldPage"), std::string::npos);
  EXPECT_EQ(live->jce_valueMap()->at("F02"), "7");
  // Providers are registered for the whole process, so this one is taken out again.
  ZZDCrashContext::setProvider(ZZDCrashContext::kLastSessionUseInfo, nullptr);

  // Tracking off: the attachment is still there, empty.
  tracker->disableModule();
  auto quiet = ZZDExceptionUpload::object();
  ZZDCrashLogic off(quiet);
  off.buildPackage();
  EXPECT_EQ(attachment(*quiet, "martianlog.txt"), "");
}

}  // namespace
}  // namespace zozod
