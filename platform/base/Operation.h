// A unit of work with a life cycle: ready, executing, finished, and possibly cancelled.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class OperationQueue;

// Subclass and override main(), or use withBlock(). Held in std::shared_ptr.
//
// A synchronous operation finishes when main() returns. An asynchronous one (isAsynchronous()
// true) keeps executing after main() returns, until it calls finish(), possibly from another
// thread; its queue slot stays taken meanwhile. Either kind cancelled before it starts never runs
// main(): it finishes at once, runs its completion block and leaves its queue.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  Operation() = default;
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;

  // Pending operations of a queue start in priority order, then in the order added.
  enum class QueuePriority : int { kVeryLow = -8, kLow = -4, kNormal = 0, kHigh = 4, kVeryHigh = 8 };
  Operation& operator=(const Operation&) = delete;

  static std::shared_ptr<Operation> withBlock(std::function<void()> block);

  // Runs main() on the calling thread (skipped if cancelled first); a synchronous operation then
  // finishes (marked finished, then the completion block runs). Only the first call does
  // anything.
  void start();
  virtual bool isAsynchronous() const { return false; }
  QueuePriority queuePriority() const { return priority_.load(std::memory_order_acquire); }
  void setQueuePriority(QueuePriority priority) {
    priority_.store(priority, std::memory_order_release);
  }
  // Asks the operation to stop: a pending one will not run main(); a running one should check
  // isCancelled() and return early. Subclasses may refuse (not calling the base) once executing.
  virtual void cancel();

  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool isExecuting() const { return state_.load(std::memory_order_acquire) == kExecuting; }
  bool isFinished() const { return state_.load(std::memory_order_acquire) == kFinished; }

  // Runs once, on the operation's thread, after it has finished (cancelled or not).
  void setCompletionBlock(std::function<void()> block);
  // Blocks until the operation has finished.
  void waitUntilFinished();

 protected:
  virtual void main() {}
  // Ends the operation: marked finished, then the completion block runs on the calling thread and
  // the queue moves on. Only the first call does anything; an asynchronous operation must call it
  // on every path.
  void finish();

 private:
  friend class OperationQueue;
  enum : int { kReady, kExecuting, kFinished };

  std::atomic<int> state_{kReady};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> enqueued_{false};  // an operation joins one queue, once
  std::atomic<bool> finishing_{false};
  std::atomic<QueuePriority> priority_{QueuePriority::kNormal};
  std::mutex mutex_;
  std::function<void()> completion_;
  std::function<void()> leaveQueue_;  // set by the queue before start
  std::function<void()> cancelHook_;  // set by the queue: a pending operation leaves at once
};

}  // namespace base
