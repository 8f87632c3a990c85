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
  if (!isCancelled()) {
    state_.store(kExecuting, std::memory_order_release);
    main();
  }
  state_.store(kFinished, std::memory_order_release);
  std::function<void()> completion;
  {
    std::lock_guard lock(mutex_);
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  Scheduler::current().notifyAll();
  if (completion) completion();
}

void Operation::cancel() { cancelled_.store(true, std::memory_order_release); }

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(block);
}

void Operation::waitUntilFinished() {
  Scheduler::current().waitUntil([this] { return isFinished(); }, Scheduler::kForever,
                                 "an operation to finish");
}

}  // namespace base
