#include "modules/logic/ZZDLogicManager.h"

#include <thread>

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Semaphore.h"
#include "core/manager/ZZDConstants.h"
#include "core/upload/ZZDCommonUploadLogic.h"
#include "sys/CrashSignals.h"

namespace zozod {
namespace {
std::mutex gSharedLogicManagerMutex;
std::shared_ptr<ZZDLogicManager> gSharedLogicManager;
}  // namespace

std::shared_ptr<ZZDLogicManager> ZZDLogicManager::sharedManager() {
  std::lock_guard<std::mutex> lock(gSharedLogicManagerMutex);
  if (!gSharedLogicManager) gSharedLogicManager = std::make_shared<ZZDLogicManager>();
  return gSharedLogicManager;
}

std::shared_ptr<ZZDLogicManager> ZZDLogicManager::exchangeShared(
    std::shared_ptr<ZZDLogicManager> manager) {
  std::lock_guard<std::mutex> lock(gSharedLogicManagerMutex);
  std::swap(gSharedLogicManager, manager);
  return manager;
}

ZZDLogicManager::ZZDLogicManager() : queue_("com.duvuzar.zozod.operationQueue") {
  queue_.setMaxConcurrentOperationCount(1);
}

ZZDLogicManager::~ZZDLogicManager() {
  queue_.cancelAllOperations();
  queue_.waitUntilAllOperationsAreFinished();
}

bool ZZDLogicManager::addLogic(const std::shared_ptr<ZZDAbstractLogic>& logic) {
  if (!logic) {
    ZZDConstants::consoleLog("[Zozod][Debug] Logic Manager | try to add invalid logic");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.operationCount() >= kMaxOperations) {
    ZZDConstants::consoleLog("[Zozod][Error] Max operation count reached !");
    return false;
  }
  logic->setLogicNumber(count_);
  std::weak_ptr<ZZDAbstractLogic> weak = logic;
  const uint64_t number = count_;
  logic->setCompletionBlock([weak, number] {
    auto self = weak.lock();
    if (self && self->error()) {
      ZZDConstants::consoleLogf("[Zozod][Debug] excute logic error %s %d %d #%llu",
                                self->error()->localizedDescription.c_str(), self->isCancelled(),
                                self->isFinished(), static_cast<unsigned long long>(number));
    }
  });
  queue_.addOperation(logic);
  ++count_;
  return true;
}

bool ZZDLogicManager::executeEmergencyLogic(const std::shared_ptr<ZZDAbstractLogic>& logic) {
  ZZDConstants::consoleLogf("[Zozod][Debug] Execute Emergency Logic %p",
                            static_cast<void*>(logic.get()));
  if (!logic) return false;
  if (logic->isFinished()) {
    lastWaitRounds_.store(0);
    return true;
  }
  // What waits in the queue is cancelled (it finishes and leaves); an upload already running is
  // not waited for: the emergency logic runs at once on a thread of its own, never behind it and
  // never on a queue thread that may be the crashed one.
  queue_.cancelAllOperations();
  logic->setQueuePriority(base::Operation::QueuePriority::kVeryHigh);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logic->setLogicNumber(count_++);
  }
  auto done = std::make_shared<base::Semaphore>(0);
  logic->setCompletionBlock([done] { done->signal(); });
  // A fresh thread of its own in real life; under a test's virtual clock the environment's thread,
  // so the wait below runs in virtual time.
  auto run = [logic] { logic->start(); };
  if (base::Scheduler::current().isCooperative()) {
    base::Scheduler::current().startThread(run);
  } else {
    std::thread(run).detach();
  }
  enableAbortAction_.store(true);
  int rounds = 0;
  bool finished = false;
  while (rounds < 2 && !finished && !logic->isFinished()) {
    ZZDConstants::consoleLog("[Zozod][Debug] block mainthread 1s for instant crash reporting");
    ++rounds;
    finished = done->wait(std::chrono::duration<double>(round_).count());
  }
  // The rounds are the collector's time to answer: storing the record before the request took
  // some of them, and a request that went out late still gets them whole from when it went out.
  if (!finished && !logic->isFinished()) {
    if (auto upload = std::dynamic_pointer_cast<ZZDCommonUploadLogic>(logic)) {
      const double sent = upload->requestStartedAt();
      const double left = sent + 2 * std::chrono::duration<double>(round_).count() -
                          base::Clock::now();
      if (sent > 0 && left > 0) done->wait(left);
    }
  }
  lastWaitRounds_.store(rounds);
  const bool ok = logic->isFinished() && !logic->isExecuting();
  if (!ok) {
    ZZDConstants::consoleLog("[Zozod][Info] Instant Report Timeout! Abort!");
    logic->cancel();
  }
  enableAbortAction_.store(false);
  return ok;
}

uint64_t ZZDLogicManager::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t ZZDLogicManager::pendingCount() const { return queue_.operationCount(); }

void ZZDLogicManager::setAbortAfterCrashTimeout(uint64_t seconds) {
  abortAfterCrashTimeout_.store(seconds);
  sys::CrashSignals::setWatchdogSeconds(static_cast<unsigned>(seconds));
}

}  // namespace zozod
