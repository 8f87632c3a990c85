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
    operation_->start();
    state_->finished(operation_, /*startMore=*/true);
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
      running.push_back(pending.front());
      starting.push_back(std::move(pending.front()));
      pending.pop_front();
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

OperationQueue::OperationQueue(std::string name)
    : name_(std::move(name)), state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation || operation->started_.load(std::memory_order_acquire) ||
      operation->enqueued_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.push_back(std::move(operation));
  }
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
