#include "base/DispatchQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Scheduler.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

using ::testing::ElementsAre;

// Real-thread tests wait through the scheduler; the bound only turns a hang into a failure.
bool eventually(const std::function<bool()>& ready) {
  return Scheduler::current().waitUntil(ready, Clock::now() + 30);
}

TEST(DispatchQueueTest, SyncToMainFromBackgroundTaskUnderTaskEnvironment) {
  test::TaskEnvironment env;
  std::vector<std::string> log;
  DispatchQueue::main().async([&] { log.push_back("main task posted first"); });
  DispatchQueue::global(DispatchQueue::Priority::kHigh).async([&] {
    log.push_back("background before");
    DispatchQueue::main().sync([&] {
      EXPECT_TRUE(RunLoop::isMainThread());
      EXPECT_TRUE(DispatchQueue::main().isCurrent());
      log.push_back("sync block");
    });
    EXPECT_FALSE(RunLoop::isMainThread());
    log.push_back("background after");
  });
  env.runUntilIdle();
  EXPECT_THAT(log, ElementsAre("main task posted first", "background before", "sync block",
                               "background after"));
}

TEST(DispatchQueueTest, SyncToMainFromBackgroundThreadWhileTheMainLoopRuns) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  DispatchQueue::global().async([&] {
    DispatchQueue::main().sync([&] { ranOnMain = RunLoop::isMainThread(); });
    returned = true;
    DispatchQueue::main().async([] { RunLoop::main().stop(); });
  });
  RunLoop::main().runUntil(Clock::now() + 30);
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(returned);
}

TEST(DispatchQueueTest, SyncRunsInlineWhenAlreadyOnTheTargetQueue) {
  test::TaskEnvironment env;
  auto serial = DispatchQueue::createSerial("inline");
  std::vector<std::string> log;
  // On the main thread, a sync to main runs at once instead of waiting for the loop.
  DispatchQueue::main().sync([&] { log.push_back("main inline"); });
  serial->async([&] { serial->sync([&] { log.push_back("serial inline"); }); });
  env.runUntilIdle();
  // A serial sync runs on the calling thread, which still holds the main queue.
  serial->sync([&] {
    EXPECT_TRUE(serial->isCurrent());
    DispatchQueue::main().sync([&] { log.push_back("main, serial, main"); });
  });
  EXPECT_THAT(log, ElementsAre("main inline", "serial inline", "main, serial, main"));
}

TEST(DispatchQueueTest, SerialQueueRunsTasksOneAtATimeInOrderOnRealThreads) {
  auto serial = DispatchQueue::createSerial("order");
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 500; ++i) {
    serial->async([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      EXPECT_TRUE(serial->isCurrent());
      EXPECT_FALSE(DispatchQueue::main().isCurrent());
      inside.fetch_sub(1);
    });
  }
  // A sync from another thread queues behind everything already added.
  size_t seenBySync = 0;
  serial->sync([&] { seenBySync = order.size(); });
  EXPECT_EQ(seenBySync, 500u);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
}

TEST(DispatchQueueTest, SerialQueueKeepsOrderWhenATaskSleeps) {
  test::TaskEnvironment env;
  auto serial = DispatchQueue::createSerial("sleepy");
  const double start = Clock::now();
  std::vector<std::pair<std::string, double>> log;
  serial->async([&] {
    Clock::sleepFor(1);
    log.emplace_back("a", Clock::now() - start);
  });
  serial->async([&] { log.emplace_back("b", Clock::now() - start); });
  DispatchQueue::global().async([&] { log.emplace_back("global", Clock::now() - start); });
  env.fastForwardBy(0.5);
  EXPECT_EQ(log.size(), 1u);  // only the concurrent task has run
  env.fastForwardBy(0.5);
  EXPECT_THAT(log, ElementsAre(std::pair<std::string, double>("global", 0),
                               std::pair<std::string, double>("a", 1),
                               std::pair<std::string, double>("b", 1)));
}

TEST(DispatchQueueTest, AfterRunsOnTheTargetQueueOnceTheDelayHasPassed) {
  test::TaskEnvironment env;
  const double start = Clock::now();
  auto serial = DispatchQueue::createSerial("later");
  std::vector<std::pair<std::string, double>> log;
  DispatchQueue::main().after(0.3, [&] {
    EXPECT_TRUE(RunLoop::isMainThread());
    log.emplace_back("main", Clock::now() - start);
  });
  serial->after(0.2, [&] {
    EXPECT_TRUE(serial->isCurrent());
    log.emplace_back("serial", Clock::now() - start);
  });
  DispatchQueue::global(DispatchQueue::Priority::kBackground).after(-1, [&] {
    log.emplace_back("negative delay", Clock::now() - start);
  });
  env.fastForwardBy(0.29);
  EXPECT_EQ(log.size(), 2u);
  env.fastForwardBy(0.01);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (std::pair<std::string, double>("negative delay", 0)));
  EXPECT_EQ(log[1].first, "serial");
  EXPECT_NEAR(log[1].second, 0.2, 1e-9);
  EXPECT_EQ(log[2].first, "main");
  EXPECT_NEAR(log[2].second, 0.3, 1e-9);
}

TEST(DispatchQueueTest, OnceRunsExactlyOnceAndRacersWaitForIt) {
  OnceFlag flag;
  std::atomic<int> calls{0};
  std::atomic<int> sawDone{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      dispatchOnce(flag, [&] { ++calls; });
      if (calls.load() == 1) ++sawDone;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sawDone, 8);
  EXPECT_TRUE(flag.isDone());
}

TEST(DispatchQueueTest, OnceWaiterUnderTaskEnvironmentWaitsForASleepingFirstCall) {
  test::TaskEnvironment env;
  OnceFlag flag;
  int value = 0;
  std::vector<std::string> log;
  auto init = [&] {
    Clock::sleepFor(1);
    value = 42;
  };
  DispatchQueue::global().async([&] {
    dispatchOnce(flag, init);
    log.push_back("first");
  });
  DispatchQueue::global().async([&] {
    dispatchOnce(flag, [&] { value = -1; });
    log.push_back("second sees " + std::to_string(value));
  });
  env.fastForwardBy(1);
  EXPECT_THAT(log, ElementsAre("first", "second sees 42"));
}

TEST(DispatchQueueTest, OnceRetriesAfterAThrow) {
  OnceFlag flag;
  EXPECT_THROW(dispatchOnce(flag, [] { throw 1; }), int);
  EXPECT_FALSE(flag.isDone());
  int calls = 0;
  dispatchOnce(flag, [&] { ++calls; });
  dispatchOnce(flag, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(DispatchQueueTest, GlobalQueuesRunTasksConcurrentlyOnBackgroundThreads) {
  // Two tasks that each wait for the other can only finish if they run at the same time.
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  std::atomic<bool> onMain{false};
  for (int i = 0; i < 2; ++i) {
    DispatchQueue::global(DispatchQueue::Priority::kLow).async([&] {
      if (RunLoop::isMainThread()) onMain = true;
      EXPECT_TRUE(DispatchQueue::global(DispatchQueue::Priority::kLow).isCurrent());
      ++arrived;
      Scheduler::current().notifyAll();
      if (eventually([&] { return arrived.load() == 2; })) ++finished;
      Scheduler::current().notifyAll();
    });
  }
  ASSERT_TRUE(eventually([&] { return finished.load() == 2; }));
  EXPECT_FALSE(onMain);
}

}  // namespace
}  // namespace base
