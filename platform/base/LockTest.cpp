#include "base/Lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/OperationQueue.h"
#include "base/RecursiveLock.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

using ::testing::UnorderedElementsAre;

TEST(LockTest, ExcludesOtherThreadsAndWorksWithStdGuards) {
  Lock lock("counter");
  EXPECT_EQ(lock.name(), "counter");
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard guard(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);

  std::unique_lock held(lock);
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = lock.tryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  held.unlock();
  std::thread([&] {
    otherGotIt = lock.tryLock();
    if (otherGotIt) lock.unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(LockTest, RecursiveLockIsReentrantForItsHolderOnly) {
  RecursiveLock lock("records");
  lock.lock();
  EXPECT_TRUE(lock.tryLock());
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = lock.tryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  lock.unlock();
  std::thread([&] { otherGotIt = lock.tryLock(); }).join();
  EXPECT_FALSE(otherGotIt);  // still held once
  lock.unlock();
  std::thread([&] {
    otherGotIt = lock.tryLock();
    if (otherGotIt) lock.unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

// An operation holds a lock across a slow step; the main thread and a high-priority task that
// need the same lock wait for it in virtual time instead of stalling the environment.
TEST(LockTest, WaitersForALockHeldAcrossASleepProceedWhenItIsReleased) {
  test::TaskEnvironment env;
  const double start = Clock::now();
  Lock initLock("initLock");
  OperationQueue queue;
  std::vector<std::pair<std::string, double>> log;
  auto at = [&](std::string what) { log.emplace_back(std::move(what), Clock::now() - start); };

  queue.addOperationWithBlock([&] {
    std::lock_guard guard(initLock);
    at("connect begins");
    Clock::sleepFor(2);
    at("connect ends");
  });
  env.fastForwardBy(0.5);
  DispatchQueue::global(DispatchQueue::Priority::kHigh).async([&] {
    std::lock_guard guard(initLock);
    at("close");
  });
  DispatchQueue::main().async([&] {
    std::lock_guard guard(initLock);
    at("main");
  });
  // The main task blocks on the lock, so virtual time runs on to the release at 2 s.
  env.fastForwardBy(0.5);
  EXPECT_DOUBLE_EQ(Clock::now() - start, 2);
  using Entry = std::pair<std::string, double>;
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], Entry("connect begins", 0));
  EXPECT_EQ(log[1], Entry("connect ends", 2));
  EXPECT_THAT(std::vector<Entry>(log.begin() + 2, log.end()),
              UnorderedElementsAre(Entry("main", 2), Entry("close", 2)));
}

}  // namespace
}  // namespace base
