/*
 * Exercises virtual time and turn-taking threads as code under test would meet them: tasks go to
 * dispatch queues, sleep or block, and log what happened at which virtual second. Posted work
 * waits until the test lets it run, through runUntilIdle, fastForwardBy, or a sleep or wait on the
 * main thread, so the order of posts and of those calls decides the expected trace. The logs are
 * plain vectors without a lock because threads run by the environment take turns. One scenario is
 * replayed in fresh environments to show that its trace repeats exactly.
 */
#include "base/test/TaskEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/Lock.h"
#include "base/RunLoop.h"
#include "base/Scheduler.h"

namespace base::test {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pair;
using Event = std::pair<std::string, double>;

// Event times are differences of doubles near 1000, so 1000.1 - 1000 is not exactly 0.1; the
// tolerance absorbs that rounding.
auto At(const std::string& what, double seconds) { return Pair(what, DoubleNear(seconds, 1e-9)); }

TEST(TaskEnvironmentTest, InstallsAVirtualClockAndRemovesItAtTheEnd) {
  {
    // The inner scope destroys the environment before the last three checks, which must see the
    // real clock and scheduler again.
    TaskEnvironment env;
    EXPECT_EQ(Clock::now(), TaskEnvironment::kStartTime);
    EXPECT_EQ(Clock::wallTime(), TaskEnvironment::kStartWallTime);
    EXPECT_TRUE(Scheduler::current().isCooperative());
    Clock::sleepFor(3600);  // the main thread sleeping moves virtual time only
    EXPECT_EQ(Clock::now(), TaskEnvironment::kStartTime + 3600);
    env.fastForwardBy(0.5);
    EXPECT_DOUBLE_EQ(env.elapsed(), 3600.5);
  }
  EXPECT_EQ(Clock::source(), nullptr);
  EXPECT_FALSE(Scheduler::current().isCooperative());
  EXPECT_GT(Clock::wallTime(), 1.7e9);
}

// A click sent from the high-priority queue: press, a 100 ms pause, release.
TEST(TaskEnvironmentTest, SleepingBackgroundTaskResumesAtItsWakeTime) {
  TaskEnvironment env;
  const double start = Clock::now();
  std::vector<Event> sent;
  DispatchQueue::global(DispatchQueue::Priority::kHigh).async([&] {
    sent.emplace_back("press", Clock::now() - start);
    Clock::sleepFor(0.1);
    sent.emplace_back("release", Clock::now() - start);
  });
  env.runUntilIdle();
  EXPECT_THAT(sent, ElementsAre(At("press", 0)));
  // 99 ms stops one short of the 100 ms pause, so the release must still be pending; the next step
  // of 1 ms reaches its wake time.
  env.fastForwardBy(0.099);
  EXPECT_EQ(sent.size(), 1u);
  env.fastForwardBy(0.001);
  // An assertion that stops the test, because sent[1] is read next and would be out of range
  // without the second event.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first, "release");
  EXPECT_NEAR(sent[1].second, 0.1, 1e-9);
  // The background sleep is not the main thread's.
  EXPECT_TRUE(env.mainThreadSleeps().empty());
}

TEST(TaskEnvironmentTest, RecordsSleepsOnTheMainThreadOnly) {
  TaskEnvironment env;
  // This sleep happens inside the main loop, during runUntilIdle, and the 0.01 below in the test
  // body itself. Both are on the main thread, so both are recorded, in that order, while the 0.2
  // from the global queue is not.
  DispatchQueue::main().async([] { Clock::sleepFor(0.05); });
  DispatchQueue::global().async([] { Clock::sleepFor(0.2); });
  env.runUntilIdle();
  Clock::sleepFor(0.01);
  env.fastForwardBy(1);
  EXPECT_THAT(env.mainThreadSleeps(), ElementsAre(0.05, 0.01));
}

TEST(TaskEnvironmentTest, RunUntilIdleFollowsChainsAcrossQueuesWithoutMovingTime) {
  TaskEnvironment env;
  const double start = Clock::now();
  auto serial = DispatchQueue::createSerial("chain");
  std::vector<std::string> log;
  DispatchQueue::main().async([&] {
    log.push_back("main 1");
    DispatchQueue::global().async([&] {
      log.push_back("global");
      serial->async([&] {
        log.push_back("serial");
        DispatchQueue::main().async([&] { log.push_back("main 2"); });
      });
    });
  });
  // Due at second 1, which runUntilIdle never reaches, so "later" must be missing from the log.
  DispatchQueue::main().after(1, [&] { log.push_back("later"); });
  env.runUntilIdle();
  EXPECT_THAT(log, ElementsAre("main 1", "global", "serial", "main 2"));
  EXPECT_EQ(Clock::now(), start);
}

TEST(TaskEnvironmentTest, BlockedMainThreadLetsBackgroundWorkRunButNotTheMainLoop) {
  TaskEnvironment env;
  const double start = Clock::now();
  std::vector<Event> log;
  auto at = [&](std::string what) { log.emplace_back(std::move(what), Clock::now() - start); };
  DispatchQueue::main().async([&] {
    at("main sleeps");
    // Holds the main loop from 0 to 1. The background task due at 0.5 runs on time meanwhile, but
    // the main timer due at the same 0.5 has to wait for the loop and logs 1.
    Clock::sleepFor(1);
    at("main wakes");
  });
  DispatchQueue::global().after(0.5, [&] { at("background"); });
  DispatchQueue::main().after(0.5, [&] { at("main timer"); });
  env.fastForwardBy(2);
  EXPECT_THAT(log, ElementsAre(At("main sleeps", 0), At("background", 0.5), At("main wakes", 1),
                               At("main timer", 1)));
}

TEST(TaskEnvironmentTest, WaitForAnOutsideThreadNeitherMovesTimeNorReleasesBlockedWork) {
  TaskEnvironment env;
  const double start = Clock::now();
  Lock lock("held by main");
  lock.lock();
  // Atomic because the outside thread runs truly in parallel with the threads the environment
  // takes in turn.
  std::atomic<bool> aboutToLock{false};
  std::atomic<bool> gotLock{false};
  DispatchQueue::global().async([&] {
    aboutToLock = true;
    std::lock_guard guard(lock);
    gotLock = true;
  });
  // Only this thread, which the environment does not run, can end the main thread's wait. It
  // answers once the background task is about to block, so the main thread is likely waiting
  // with nothing left to run by then.
  std::atomic<bool> signalled{false};
  std::thread outside([&] {
    Scheduler::current().waitUntil([&] { return aboutToLock.load(); });
    signalled = true;
    Scheduler::current().notifyAll();
  });
  // Waiting here is what lets the background task run: it sets aboutToLock, then blocks on the
  // lock this thread still holds. The outside thread sees the flag, sets signalled and calls
  // notifyAll so that this wait tests its condition again.
  Scheduler::current().waitUntil([&] { return signalled.load(); });
  outside.join();
  EXPECT_FALSE(gotLock);
  EXPECT_EQ(Clock::now(), start);
  // With the lock free the blocked task can go on, but it gets its turn only in the runUntilIdle
  // that follows.
  lock.unlock();
  env.runUntilIdle();
  EXPECT_TRUE(gotLock);
}

// The same mix of queues, sleeps and delays, run twice, gives the same trace.
std::vector<Event> runScenario() {
  TaskEnvironment env;
  const double start = Clock::now();
  auto serial = DispatchQueue::createSerial("s");
  auto log = std::make_shared<std::vector<Event>>();
  auto at = [log, start](std::string what) {
    log->emplace_back(std::move(what), Clock::now() - start);
  };
  // Sleeps shrink as i grows, from 0.06 for g0 to 0.01 for g5, so global tasks finish in the
  // reverse of their starting order. Serial tasks run one after another and log at 0.005, 0.01 and
  // so on up to 0.03. Some moments coincide on purpose of the numbers: at 0.01 g5 finishes, s1
  // logs and m1 falls due, which puts the order of ties to the test.
  for (int i = 0; i < 6; ++i) {
    const auto priority = static_cast<DispatchQueue::Priority>(i % 4);
    DispatchQueue::global(priority).async([at, i] {
      at("g" + std::to_string(i));
      Clock::sleepFor(0.01 * (6 - i));
      at("g" + std::to_string(i) + " done");
    });
    serial->async([at, i] {
      Clock::sleepFor(0.005);
      at("s" + std::to_string(i));
    });
    DispatchQueue::main().after(0.01 * i, [at, i] { at("m" + std::to_string(i)); });
  }
  env.fastForwardBy(1);
  return *log;
}

TEST(TaskEnvironmentTest, BackgroundWorkRunsInAFixedOrder) {
  const std::vector<Event> first = runScenario();
  // Six rounds of four events: a global start, a global end, a serial task and a main timer.
  ASSERT_EQ(first.size(), 24u);
  // Concurrent tasks start in the order posted, whatever their priority; sleepers wake in time
  // order.
  std::vector<Event> global;
  for (const Event& e : first) {
    if (e.first[0] == 'g') global.push_back(e);
  }
  EXPECT_THAT(global, ElementsAre(At("g0", 0), At("g1", 0), At("g2", 0), At("g3", 0), At("g4", 0),
                                  At("g5", 0), At("g5 done", 0.01), At("g4 done", 0.02),
                                  At("g3 done", 0.03), At("g2 done", 0.04), At("g1 done", 0.05),
                                  At("g0 done", 0.06)));
  // Compares names and times with plain equality, so even the order of events at the same moment
  // must repeat.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(runScenario(), first);
}

TEST(TaskEnvironmentTest, WorkNotStartedAtTheEndIsDroppedAndQueuesStayUsable) {
  // Made outside the environment so that it outlives it and can be used again on real threads.
  auto serial = DispatchQueue::createSerial("survivor");
  std::atomic<bool> droppedRan{false};
  {
    TaskEnvironment env;
    // Nothing after these posts lets background work run, so both tasks are still unstarted when
    // the scope ends.
    serial->async([&] { droppedRan = true; });
    DispatchQueue::global().async([&] { droppedRan = true; });
  }
  // Real threads again: the queue is not left waiting for the dropped drain.
  bool ran = false;
  serial->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(droppedRan);
}

}  // namespace
}  // namespace base::test
