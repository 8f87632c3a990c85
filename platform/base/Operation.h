// A unit of work with a life cycle: ready, executing, finished, and possibly cancelled.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class OperationQueue;

// Subclass and override main(), or use withBlock(). Held in std::shared_ptr.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  Operation() = default;
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  static std::shared_ptr<Operation> withBlock(std::function<void()> block);

  // Runs main() on the calling thread (skipped if cancelled first), marks the operation finished
  // and then runs the completion block. Only the first call does anything.
  void start();
  // Asks the operation to stop: a pending one will not run main(); a running one should check
  // isCancelled() and return early.
  void cancel();

  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool isExecuting() const { return state_.load(std::memory_order_acquire) == kExecuting; }
  bool isFinished() const { return state_.load(std::memory_order_acquire) == kFinished; }

  // Runs once, on the operation's thread, after it has finished (cancelled or not).
  void setCompletionBlock(std::function<void()> block);
  // Blocks until the operation has finished.
  void waitUntilFinished();

 protected:
  virtual void main() {}

 private:
  friend class OperationQueue;
  enum : int { kReady, kExecuting, kFinished };

  std::atomic<int> state_{kReady};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> enqueued_{false};  // an operation joins one queue, once
  std::mutex mutex_;
  std::function<void()> completion_;
};

}  // namespace base
