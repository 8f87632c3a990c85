#include "base/OperationQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

using ::testing::ElementsAre;

// Counts how many operations run at once.
struct Concurrency {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void enter() {
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

TEST(OperationQueueTest, ConcurrencyCapHoldsUnderTaskEnvironment) {
  test::TaskEnvironment env;
  const double start = Clock::now();
  OperationQueue queue("capped");
  queue.setMaxConcurrentOperationCount(2);
  Concurrency concurrency;
  std::vector<double> finishedAt;
  for (int i = 0; i < 5; ++i) {
    queue.addOperationWithBlock([&] {
      concurrency.enter();
      EXPECT_FALSE(RunLoop::isMainThread());
      Clock::sleepFor(1);
      finishedAt.push_back(Clock::now() - start);
      concurrency.leave();
    });
  }
  env.runUntilIdle();
  EXPECT_EQ(concurrency.now, 2);
  EXPECT_EQ(queue.operationCount(), 5u);
  queue.waitUntilAllOperationsAreFinished();  // moves virtual time, not real time
  EXPECT_EQ(queue.operationCount(), 0u);
  EXPECT_EQ(concurrency.most, 2);
  EXPECT_THAT(finishedAt, ElementsAre(1, 1, 2, 2, 3));
}

TEST(OperationQueueTest, ConcurrencyCapHoldsOnRealThreads) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(3);
  Concurrency concurrency;
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i) {
    queue.addOperationWithBlock([&] {
      concurrency.enter();
      volatile int spin = 0;
      for (int k = 0; k < 20000; ++k) spin = spin + k;
      concurrency.leave();
      ++done;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done, 40);
  EXPECT_LE(concurrency.most, 3);
  EXPECT_GE(concurrency.most, 1);
}

TEST(OperationQueueTest, CancelStopsPendingOperationsAndFlagsRunningOnes) {
  test::TaskEnvironment env;
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  std::vector<std::string> log;
  auto first = queue.addOperationWithBlock([&] {
    log.push_back("first started");
    Clock::sleepFor(1);
    log.push_back("first woke");
  });
  auto second = queue.addOperationWithBlock([&] { log.push_back("second ran"); });
  auto third = queue.addOperationWithBlock([&] { log.push_back("third ran"); });
  second->setCompletionBlock([&] { log.push_back("second completed"); });

  env.runUntilIdle();
  EXPECT_TRUE(first->isExecuting());
  second->cancel();
  EXPECT_TRUE(second->isCancelled());
  env.runUntilIdle();
  // A cancelled pending operation leaves at once, without waiting for its turn or running.
  EXPECT_TRUE(second->isFinished());
  env.fastForwardBy(1);
  EXPECT_THAT(log, ElementsAre("first started", "second completed", "first woke", "third ran"));
  EXPECT_TRUE(second->isFinished());
  EXPECT_FALSE(second->isExecuting());

  // cancelAllOperations reaches the running one (which checks) and the pending ones.
  log.clear();
  auto checker = queue.addOperationWithBlock([&] {});
  std::shared_ptr<Operation> running;
  running = queue.addOperationWithBlock([&] {
    while (!running->isCancelled()) Clock::sleepFor(0.1);
    log.push_back("running saw cancel");
  });
  auto pending = queue.addOperationWithBlock([&] { log.push_back("pending ran"); });
  env.fastForwardBy(0.35);
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_THAT(log, ElementsAre("running saw cancel"));
  EXPECT_TRUE(pending->isCancelled() && pending->isFinished());
  EXPECT_FALSE(checker->isCancelled());  // it had finished before the cancel
}

class RecordingOperation : public Operation {
 public:
  std::vector<std::string> log;

 protected:
  void main() override {
    log.push_back(std::string("main executing=") + (isExecuting() ? "yes" : "no") +
                  " finished=" + (isFinished() ? "yes" : "no"));
  }
};

TEST(OperationQueueTest, OperationLifeCycleAndStartRunsOnlyOnce) {
  auto op = std::make_shared<RecordingOperation>();
  op->setCompletionBlock([&] { op->log.push_back(op->isFinished() ? "completed" : "early"); });
  EXPECT_FALSE(op->isExecuting() || op->isFinished() || op->isCancelled());
  op->start();
  op->start();
  EXPECT_THAT(op->log, ElementsAre("main executing=yes finished=no", "completed"));
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isExecuting());

  // A started operation cannot join a queue; an operation joins one queue once.
  OperationQueue queue;
  queue.addOperation(op);
  EXPECT_EQ(queue.operationCount(), 0u);
  auto again = std::make_shared<RecordingOperation>();
  queue.addOperation(again);
  queue.addOperation(again);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(again->log.size(), 1u);
  again->waitUntilFinished();
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// Stays executing after main() until someone calls done().
class AsyncOperation : public Operation {
 public:
  bool isAsynchronous() const override { return true; }
  void done() { finish(); }
  std::atomic<int> mainRuns{0};

 protected:
  void main() override { ++mainRuns; }
};

TEST(OperationQueueAsyncTest, AsynchronousOperationHoldsItsSlotUntilFinish) {
  test::TaskEnvironment env;
  OperationQueue queue("serial");
  queue.setMaxConcurrentOperationCount(1);
  auto first = std::make_shared<AsyncOperation>();
  std::atomic<int> completions{0};
  first->setCompletionBlock([&] { ++completions; });
  std::atomic<bool> secondRan{false};
  queue.addOperation(first);
  queue.addOperationWithBlock([&] { secondRan = true; });
  env.runUntilIdle();
  EXPECT_EQ(first->mainRuns, 1);
  EXPECT_TRUE(first->isExecuting());
  EXPECT_FALSE(secondRan);  // the serial queue waits for finish(), not for main()

  first->done();
  first->done();  // only the first call counts
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(first->isFinished());
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(completions, 1);
}

TEST(OperationQueueAsyncTest, CancelledWhilePendingLeavesAtOnceWithoutMain) {
  test::TaskEnvironment env;
  OperationQueue queue("serial");
  queue.setMaxConcurrentOperationCount(1);
  auto blocker = std::make_shared<AsyncOperation>();
  auto waiting = std::make_shared<AsyncOperation>();
  std::atomic<bool> completed{false};
  waiting->setCompletionBlock([&] { completed = true; });
  queue.addOperation(blocker);
  queue.addOperation(waiting);
  env.runUntilIdle();
  waiting->cancel();
  env.runUntilIdle();
  // Gone while the blocker still runs: finished, completion run, main never called.
  EXPECT_TRUE(completed);
  EXPECT_TRUE(waiting->isFinished());
  EXPECT_EQ(waiting->mainRuns, 0);
  EXPECT_EQ(queue.operationCount(), 1u);
  blocker->done();
  queue.waitUntilAllOperationsAreFinished();

  auto early = std::make_shared<AsyncOperation>();
  early->cancel();
  queue.addOperation(early);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(early->isFinished());
  EXPECT_EQ(early->mainRuns, 0);
}

TEST(OperationQueueAsyncTest, PendingOperationsStartByPriorityThenOrder) {
  test::TaskEnvironment env;
  OperationQueue queue("serial");
  queue.setMaxConcurrentOperationCount(0);  // hold everything back while adding
  std::vector<std::string> order;
  auto add = [&](std::string name, Operation::QueuePriority priority) {
    auto operation = Operation::withBlock([&order, name] { order.push_back(name); });
    operation->setQueuePriority(priority);
    queue.addOperation(operation);
  };
  add("low", Operation::QueuePriority::kLow);
  add("normal-1", Operation::QueuePriority::kNormal);
  add("high", Operation::QueuePriority::kVeryHigh);
  add("normal-2", Operation::QueuePriority::kNormal);
  queue.setMaxConcurrentOperationCount(1);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_THAT(order, ElementsAre("high", "normal-1", "normal-2", "low"));
}

}  // namespace
}  // namespace base
