#include "base/Operation.h"

#include <utility>

#include "base/Scheduler.h"

namespace base {

namespace {

class BlockOperation final : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

 protected:
  void main() override {
    if (block_) block_();
    block_ = nullptr;  // release captures once done, as the operation may be kept around
  }

 private:
  std::function<void()> block_;
};

}  // namespace

std::shared_ptr<Operation> Operation::withBlock(std::function<void()> block) {
  return std::make_shared<BlockOperation>(std::move(block));
}

void Operation::start() {
  if (started_.exchange(true, std::memory_order_acq_rel)) return;
  if (isFinished()) return;  // a subclass finished it early
  if (isCancelled()) {
    finish();
    return;
  }
  state_.store(kExecuting, std::memory_order_release);
  main();
  if (!isAsynchronous()) finish();
}

void Operation::finish() {
  if (finishing_.exchange(true, std::memory_order_acq_rel)) return;
  state_.store(kFinished, std::memory_order_release);
  std::function<void()> completion;
  std::function<void()> leaveQueue;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(completion_);
    completion_ = nullptr;
    leaveQueue = std::move(leaveQueue_);
    leaveQueue_ = nullptr;
  }
  Scheduler::current().notifyAll();
  if (completion) completion();
  if (leaveQueue) leaveQueue();
}

void Operation::cancel() {
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = cancelHook_;
  }
  if (hook) hook();
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
  Scheduler::current().waitUntil([this] { return isFinished(); }, Scheduler::kForever,
                                 "an operation to finish");
}

}  // namespace base
