/*
 * Follows network flags to a state and then to a network text, and application events to the SDK's
 * codes and notifications. The reachability tests use a table of flag combinations and a real
 * monitor on the loopback address. The life cycle test drives a ui::Application through its states
 * and compares the exact sequence of codes. Because notices arrive on another queue, the
 * reachability test waits on semaphores and relies on queue order to show that something did not
 * happen.
 */
#include "core/env/ZZDEnvironmentInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "base/NotificationCenter.h"
#include "base/Semaphore.h"
#include "core/env/ZZDReachability.h"
#include "testing/SdkSandbox.h"
#include "ui/app/Application.h"

namespace zozod {
namespace {

using M = sys::NetworkMonitor;

// The SDK header repeats the names as its own strings, so a mismatch must stop the build. Wrapping
// one side in string_view compares the characters; two plain pointers would compare addresses.
static_assert(std::string_view(kAppDidEnterBackgroundNotification) ==
              ui::Application::kDidEnterBackgroundNotification);
static_assert(std::string_view(kAppWillEnterForegroundNotification) ==
              ui::Application::kWillEnterForegroundNotification);
static_assert(std::string_view(kAppDidFinishLaunchingNotification) ==
              ui::Application::kDidFinishLaunchingNotification);
static_assert(std::string_view(kAppDidBecomeActiveNotification) ==
              ui::Application::kDidBecomeActiveNotification);
static_assert(std::string_view(kAppWillResignActiveNotification) ==
              ui::Application::kWillResignActiveNotification);
static_assert(std::string_view(kAppWillTerminateNotification) ==
              ui::Application::kWillTerminateNotification);
static_assert(std::string_view(kAppDidReceiveMemoryWarningNotification) ==
              ui::Application::kDidReceiveMemoryWarningNotification);

TEST(ZZDReachabilityTest, FlagsToStateAndNetworkKind) {
  struct Case {
    uint32_t flags;
    uint64_t state;
    const char* apn;
  };
  // A required connection means unreachable unless it can come up by itself, on demand or on
  // traffic, and needs no intervention. State 3 is expected only where no connection is required:
  // with kIsWWAN and on-traffic together the row expects 2.
  const Case cases[] = {
      {M::kReachable, 2, "wifi"},
      {M::kReachable | M::kIsWWAN, 3, "XG"},
      {M::kReachable | M::kConnectionRequired, 1, "notreach"},
      {M::kReachable | M::kConnectionRequired | M::kConnectionOnDemand, 2, "wifi"},
      {M::kReachable | M::kConnectionRequired | M::kConnectionOnTraffic | M::kInterventionRequired,
       1, "notreach"},
      {M::kReachable | M::kConnectionRequired | M::kConnectionOnTraffic | M::kIsWWAN, 2, "wifi"},
      {0, 1, "notreach"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZZDReachability::reachabilityStateForFlags(c.flags), c.state) << c.flags;
    // A new object for each row, since setReachabilityState ignores a repeated state and a
    // leftover text could hide a wrong result.
    ZZDEnvironmentInfo info;
    info.setReachabilityState(c.state);
    EXPECT_EQ(info.networkAPN(), c.apn);
  }
  // Port, path and query are cut off, even when the query follows the port without a slash, and an
  // IPv6 address keeps its brackets.
  EXPECT_EQ(ZZDReachability::hostOfUrl("https://na.zozod.invalid:443/ruz/sync"),
            "na.zozod.invalid");
  EXPECT_EQ(ZZDReachability::hostOfUrl("http://[::1]:8080/x"), "[::1]");
  EXPECT_EQ(ZZDReachability::hostOfUrl("http://127.0.0.1:80?aid=1"), "127.0.0.1");
}

class Listener : public ZZDReachabilitySubscription {
 public:
  base::Semaphore told{0};
  std::atomic<uint64_t> state{0};
  void reachabilityDidChangeReachabilityState(ZZDReachability&, uint64_t s) override {
    // Set before the signal, so a thread woken by the semaphore reads the new state.
    state = s;
    told.signal();
  }
};

TEST(ZZDReachabilityTest, UnknownBeforeTheFirstReadThenTheRealMonitorSeesLoopback) {
  ZZDEnvironmentInfo fresh;
  EXPECT_EQ(fresh.networkAPN(), "unknown");
  // Created without a URL, so nothing has been read and the state is still 0.
  auto idle = std::make_shared<ZZDReachability>();
  EXPECT_EQ(idle->currentState(), 0u);

  auto reachability = ZZDReachability::initWithURL("http://127.0.0.1:9/ruz/sync");
  // The first read may be told before anyone could subscribe, so wait for the state itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reachability->currentState() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Loopback is reachable without a WWAN flag, which maps to state 2.
  EXPECT_EQ(reachability->currentState(), 2u);
  auto listener = std::make_shared<Listener>();
  reachability->addSubscriber(listener);

  // Subscribers are held weakly, and told on every change of flags, even to the same state.
  auto gone = std::make_shared<Listener>();
  reachability->addSubscriber(gone);
  // Drops the last strong reference while still subscribed, so the next notice has to skip it.
  gone.reset();
  // This maps to state 2 again, yet the listener must still be told.
  reachability->setFlags(M::kReachable);
  ASSERT_TRUE(listener->told.wait(10));
  // The first read's notice, if it came after subscribing, ran before this one on the same queue.
  while (listener->told.tryWait()) {
  }
  // The semaphore is at zero here, so a later successful tryWait could only mean a notice after
  // removal.
  reachability->removeSubscriber(listener.get());
  reachability->setFlags(0);
  // Notifications run in order on one queue: once a later subscriber hears the next change, the
  // removed one would already have heard this one.
  auto later = std::make_shared<Listener>();
  reachability->addSubscriber(later);
  reachability->setFlags(M::kReachable);
  ASSERT_TRUE(later->told.wait(10));
  EXPECT_FALSE(listener->told.tryWait());
}

TEST(ZZDEnvironmentInfoTest, LifeCycleFromTheApplicationAndMemoryWarnings) {
  testing::SdkSandbox sandbox;
  // A monitor without a URL stays at state 0, which keeps the real network out of this test.
  ZZDReachability::exchangeShared(std::make_shared<ZZDReachability>());
  auto info = ZZDEnvironmentInfo::sharedInfo();
  ASSERT_TRUE(info->enableModule());
  ASSERT_TRUE(info->enableModule());  // observers once

  int sdkPosts = 0;
  std::vector<int64_t> blockEvents;
  info->subscribeForApplicationLifecycleEvents([&](int64_t e) { blockEvents.push_back(e); });
  // The token has to stay in scope for the observer to remain registered. Passing info as the
  // object limits the count to posts from this instance.
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      ZZDApplicationLifecycleChangedNotification, info.get(), [&](const auto&) { ++sdkPosts; });

  ui::Application application;
  application.finishLaunching();
  EXPECT_EQ(info->lastEvent(), 3);
  application.setApplicationState(ui::ApplicationState::kActive);
  EXPECT_EQ(info->lastEvent(), 4);
  // Leaving the active state for the background passes through resigning active, so codes 5 and 1
  // arrive; lastEvent shows just the second, and the block's list below shows both.
  application.setApplicationState(ui::ApplicationState::kBackground);
  EXPECT_EQ(info->lastEvent(), 1);
  application.setApplicationState(ui::ApplicationState::kInactive);
  EXPECT_EQ(info->lastEvent(), 2);
  application.terminate();
  EXPECT_EQ(info->lastEvent(), 6);
  // Six codes and six posts also prove the second enableModule call added no observers; doubled
  // ones would have given twelve of each.
  EXPECT_EQ(blockEvents, (std::vector<int64_t>{3, 4, 5, 1, 2, 6}));
  EXPECT_EQ(sdkPosts, 6);

  application.receiveMemoryWarning();
  application.receiveMemoryWarning();
  // The count rises inside the callback itself, so the main queue need not run before this check.
  EXPECT_EQ(info->receivedMemoryWarningCount(), 2u);
  EXPECT_TRUE(info->didReceiveMemoryWarning());

  ASSERT_TRUE(info->disableModule());
  // The application still posts its notifications here, but the tokens are gone and the last code
  // stays at 6.
  application.setApplicationState(ui::ApplicationState::kActive);
  EXPECT_EQ(info->lastEvent(), 6);  // no longer listening
}

}  // namespace
}  // namespace zozod
