#include "base/OperationQueue.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "base/Scheduler.h"

namespace base {

struct OperationQueue::State : std::enable_shared_from_this<State> {
  mutable std::mutex mutex;
  std::deque<std::shared_ptr<Operation>> pending;
  std::vector<std::shared_ptr<Operation>> running;
  int maxConcurrent = kDefaultMaxConcurrentOperationCount;

  // Starts pending operations while the limit allows.
  void pump();
  void finished(const std::shared_ptr<Operation>& operation, bool startMore);
  // A pending operation that was cancelled finishes now, outside the concurrency limit.
  void cancelledWhilePending(const std::shared_ptr<Operation>& operation);
};

// Runs one operation on its thread. If the scheduler drops it unrun (a TaskEnvironment ending),
// the operation leaves the queue unstarted instead of holding a slot forever.
class OperationQueue::StartJob {
 public:
  StartJob(std::shared_ptr<State> state, std::shared_ptr<Operation> operation)
      : state_(std::move(state)), operation_(std::move(operation)) {}
  ~StartJob() {
    if (!ran_) state_->finished(operation_, /*startMore=*/false);
  }
  void run() {
    ran_ = true;
    // The slot is freed when the operation finishes, which for an asynchronous one may be long
    // after start() returns, on another thread.
    {
      std::lock_guard lock(operation_->mutex_);
      operation_->leaveQueue_ = [state = state_, operation = operation_] {
        state->finished(operation, /*startMore=*/true);
      };
    }
    if (operation_->isFinished()) {
      // Finished before it was started (never through start): leave now.
      std::function<void()> leave;
      {
        std::lock_guard lock(operation_->mutex_);
        leave = std::move(operation_->leaveQueue_);
        operation_->leaveQueue_ = nullptr;
      }
      if (leave) leave();
      return;
    }
    operation_->start();
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<Operation> operation_;
  bool ran_ = false;
};

void OperationQueue::State::pump() {
  std::vector<std::shared_ptr<Operation>> starting;
  {
    std::lock_guard lock(mutex);
    while (!pending.empty() &&
           (maxConcurrent < 0 || running.size() < static_cast<size_t>(maxConcurrent))) {
      // The first of the highest priority: FIFO among equals.
      auto next = std::max_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        return a->queuePriority() < b->queuePriority();
      });
      running.push_back(*next);
      starting.push_back(std::move(*next));
      pending.erase(next);
    }
  }
  for (auto& operation : starting) {
    auto job = std::make_shared<StartJob>(shared_from_this(), std::move(operation));
    Scheduler::current().startThread([job] { job->run(); });
  }
}

void OperationQueue::State::finished(const std::shared_ptr<Operation>& operation, bool startMore) {
  {
    std::lock_guard lock(mutex);
    std::erase(running, operation);
  }
  Scheduler::current().notifyAll();
  if (startMore) pump();
}

void OperationQueue::State::cancelledWhilePending(const std::shared_ptr<Operation>& operation) {
  {
    std::lock_guard lock(mutex);
    auto it = std::find(pending.begin(), pending.end(), operation);
    if (it == pending.end()) return;  // already started: its own start sees the cancel
    pending.erase(it);
    running.push_back(operation);
  }
  auto job = std::make_shared<StartJob>(shared_from_this(), operation);
  Scheduler::current().startThread([job] { job->run(); });
}

OperationQueue::OperationQueue(std::string name)
    : name_(std::move(name)), state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation || operation->started_.load(std::memory_order_acquire) ||
      operation->enqueued_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  {
    std::lock_guard lock(operation->mutex_);
    operation->cancelHook_ = [weakState = std::weak_ptr<State>(state_),
                              weakOperation = std::weak_ptr<Operation>(operation)] {
      auto state = weakState.lock();
      auto operation = weakOperation.lock();
      if (state && operation) state->cancelledWhilePending(operation);
    };
  }
  const bool alreadyCancelled = operation->isCancelled();
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(operation);
  }
  if (alreadyCancelled) state_->cancelledWhilePending(operation);
  state_->pump();
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
  auto operation = Operation::withBlock(std::move(block));
  addOperation(operation);
  return operation;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    std::lock_guard lock(state_->mutex);
    state_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
  }
  state_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxConcurrent;
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  Scheduler::current().waitUntil(
      [this] {
        std::lock_guard lock(state_->mutex);
        return state_->pending.empty() && state_->running.empty();
      },
      Scheduler::kForever, name_.empty() ? "an operation queue" : name_.c_str());
}

void OperationQueue::cancelAllOperations() {
  for (auto& operation : operations()) operation->cancel();
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->running.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::shared_ptr<Operation>> all(state_->running.begin(), state_->running.end());
  all.insert(all.end(), state_->pending.begin(), state_->pending.end());
  return all;
}

}  // namespace base
