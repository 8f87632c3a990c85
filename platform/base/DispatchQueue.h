// Queues of work: the main queue (served by the main run loop), global concurrent queues by
// priority, and serial queues.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/OnceFlag.h"  // dispatchOnce

namespace base {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Priority { kHigh, kDefault, kLow, kBackground };

  // Tasks run on the main thread, in order, from RunLoop::main().
  static DispatchQueue& main();
  // Concurrent: every task gets a background thread of its own as soon as possible. The priority
  // picks the queue; all of them draw threads from one pool.
  static DispatchQueue& global(Priority priority = Priority::kDefault);
  // A new serial queue: one task at a time, in order, on background threads. `label` names it
  // (queues with the same label are still distinct).
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(std::function<void()> task);
  // Runs `task` asynchronously once `seconds` have passed on the Clock.
  void after(double seconds, std::function<void()> task);
  // Runs `task` on this queue and waits for it. It runs inline when the calling thread already
  // runs this queue's work (the main thread for the main queue, or a task of this queue further
  // up the stack), so it never deadlocks on its own queue. A serial queue runs it on the calling
  // thread once the tasks ahead of it are done, a global queue at once on the calling thread, and
  // the main queue on the main thread (a background thread then needs the main loop running).
  void sync(const std::function<void()>& task);
  // True when the calling code is a task of this queue (or, for the main queue, runs on the main
  // thread outside any other queue's task).
  bool isCurrent() const;

 private:
  enum class Kind { kMain, kGlobal, kSerial };
  struct SyncTicket;
  struct Item {
    std::function<void()> task;
    std::shared_ptr<SyncTicket> ticket;  // set instead of a task: a sync caller waits here
  };
  class DrainJob;

  DispatchQueue(Kind kind, std::string label);
  bool isHeldByThisThread() const;
  void runHere(const std::function<void()>& task);
  void startDrain();
  void drain();
  void abandonDrain();
  void releaseAfterSync();

  const Kind kind_;
  const std::string label_;

  // Serial queues only.
  std::mutex mutex_;
  std::deque<Item> items_;
  bool busy_ = false;  // a drain is scheduled or running, or a sync caller holds the queue
};

}  // namespace base
