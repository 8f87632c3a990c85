/*
 * Checks numbering, the backlog cap and the emergency run with a logic whose end the test controls
 * through semaphores. Blocking the running logic holds the later ones in the queue, which makes
 * counts and cancellations predictable. The emergency test runs in a task environment, so its wait
 * rounds are measured in virtual time.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/Semaphore.h"
#include "base/test/TaskEnvironment.h"
#include "modules/logic/ZZDLogicManager.h"

namespace zozod {
namespace {

// A logic that finishes when the test lets it.
class GateLogic : public ZZDAbstractLogic {
 public:
  // The pointers are borrowed and must outlive the run of main; a null one skips its step.
  explicit GateLogic(base::Semaphore* gate = nullptr, std::atomic<int>* ran = nullptr,
                     base::Semaphore* started = nullptr)
      : gate_(gate), ran_(ran), started_(started) {}
  void main() override {
    if (ran_) ran_->fetch_add(1);
    if (started_) started_->signal();
    // The limit lets the logic finish even if its gate is never signalled.
    if (gate_) gate_->wait(30);
    finish();
  }

 private:
  base::Semaphore* gate_;
  std::atomic<int>* ran_;
  base::Semaphore* started_;
};

TEST(ZZDLogicManager, NumbersFromZeroAndTheBacklogIsCapped) {
  ZZDLogicManager manager;
  base::Semaphore gate(0);
  std::atomic<int> ran{0};
  // The gate holds this logic on the one-at-a-time queue, so the 199 added below stay behind it
  // and bring the count to 200.
  auto first = std::make_shared<GateLogic>(&gate, &ran);
  ASSERT_TRUE(manager.addLogic(first));
  EXPECT_EQ(first->logicNumber(), 0u);
  std::vector<std::shared_ptr<GateLogic>> queued;
  for (size_t i = 1; i < ZZDLogicManager::kMaxOperations; ++i) {
    queued.push_back(std::make_shared<GateLogic>(nullptr, &ran));
    ASSERT_TRUE(manager.addLogic(queued.back()));
    EXPECT_EQ(queued.back()->logicNumber(), i);
  }
  EXPECT_FALSE(manager.addLogic(std::make_shared<GateLogic>()));  // the 201st
  EXPECT_FALSE(manager.addLogic(nullptr));
  // The two refused logics used up no number.
  EXPECT_EQ(manager.count(), ZZDLogicManager::kMaxOperations);
  gate.signal();
  manager.queue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 200);
}

TEST(ZZDLogicManager, EmergencyRunClearsTheQueueAndWaitsOnlyWhileNeeded) {
  base::test::TaskEnvironment environment;
  ZZDLogicManager manager;
  base::Semaphore gate(0);
  base::Semaphore started(0);
  auto running = std::make_shared<GateLogic>(&gate, nullptr, &started);
  auto pending = std::make_shared<GateLogic>();
  manager.addLogic(running);
  manager.addLogic(pending);
  // Until it has started, the running logic could be cancelled in the queue like the pending one,
  // and the check that the emergency run overtakes it would prove nothing.
  ASSERT_TRUE(started.wait(30));
  auto quick = std::make_shared<GateLogic>();
  // The running logic is still blocked: the emergency one does not wait behind it.
  EXPECT_TRUE(manager.executeEmergencyLogic(quick));
  EXPECT_EQ(environment.elapsed(), 0.0);  // woken as soon as it finished, no round waited out
  EXPECT_FALSE(running->isFinished());
  gate.signal();
  EXPECT_TRUE(pending->isCancelled());
  EXPECT_TRUE(quick->isFinished());
  // Zero if the logic ended before the first round began, one if it ended during it.
  EXPECT_LE(manager.lastEmergencyWaitRounds(), 1);
  EXPECT_FALSE(manager.enableAbortAction());

  // A logic that never ends within the wait is cancelled after two rounds.
  base::Semaphore never(0);
  auto stuck = std::make_shared<GateLogic>(&never);
  const double before = environment.elapsed();
  EXPECT_FALSE(manager.executeEmergencyLogic(stuck));
  EXPECT_EQ(manager.lastEmergencyWaitRounds(), 2);
  EXPECT_DOUBLE_EQ(environment.elapsed() - before, 2.0);  // two one-second rounds
  EXPECT_FALSE(stuck->isFinished());
  // Cancelling did not end main, which still waits on `never`; it has to be let go before that
  // local is destroyed.
  never.signal();
  stuck->waitUntilFinished();
  // `gate` and `started` are destroyed before the manager, so the queue must be done with them by
  // now.
  manager.queue().waitUntilAllOperationsAreFinished();
}

TEST(ZZDLogicManager, AFinishedEmergencyLogicCausesNoWait) {
  ZZDLogicManager manager;
  auto done = std::make_shared<GateLogic>();
  done->start();
  ASSERT_TRUE(done->isFinished());
  // Takes the early return, which neither clears the queue nor starts a thread.
  manager.executeEmergencyLogic(done);
  EXPECT_EQ(manager.lastEmergencyWaitRounds(), 0);
}

}  // namespace
}  // namespace zozod
