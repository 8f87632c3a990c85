#include "base/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Scheduler.h"
#include "base/Timer.h"

namespace base {

namespace {

// The queues whose work the calling thread is running, innermost last. Plain storage without a
// destructor: at exit, statics destroyed after the main thread's thread_local objects still run
// work here (a manager stopping its queue with a sync).
constexpr int kMaxQueueDepth = 64;
thread_local const DispatchQueue* tl_queues[kMaxQueueDepth];
thread_local int tl_depth = 0;

// Nesting deeper than the storage is counted but not recorded.
int recordedDepth() { return std::min(tl_depth, kMaxQueueDepth); }

class QueueScope {
 public:
  explicit QueueScope(const DispatchQueue* queue) {
    if (tl_depth < kMaxQueueDepth) tl_queues[tl_depth] = queue;
    ++tl_depth;
  }
  ~QueueScope() { --tl_depth; }
  QueueScope(const QueueScope&) = delete;
  QueueScope& operator=(const QueueScope&) = delete;
};

// Immortal (never destroyed): tasks may still reach them while the process exits. Owned by a
// shared_ptr so that delayed work can hold them like any queue.
using Holder = std::shared_ptr<DispatchQueue>;

}  // namespace

struct DispatchQueue::SyncTicket {
  std::atomic<bool> granted{false};
};

// Runs a serial queue's drain. If the scheduler drops it unrun (a TaskEnvironment ending), the
// queue is reset rather than left busy forever.
class DispatchQueue::DrainJob {
 public:
  explicit DrainJob(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}
  ~DrainJob() {
    if (!ran_) queue_->abandonDrain();
  }
  void run() {
    ran_ = true;
    queue_->drain();
  }

 private:
  std::shared_ptr<DispatchQueue> queue_;
  bool ran_ = false;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label)
    : kind_(kind), label_(std::move(label)) {}

DispatchQueue& DispatchQueue::main() {
  static Holder* queue = new Holder(new DispatchQueue(Kind::kMain, "farview.main"));
  return **queue;
}

DispatchQueue& DispatchQueue::global(Priority priority) {
  static Holder* queues[] = {
      new Holder(new DispatchQueue(Kind::kGlobal, "farview.global.high")),
      new Holder(new DispatchQueue(Kind::kGlobal, "farview.global.default")),
      new Holder(new DispatchQueue(Kind::kGlobal, "farview.global.low")),
      new Holder(new DispatchQueue(Kind::kGlobal, "farview.global.background")),
  };
  const auto index = static_cast<size_t>(priority);
  return **queues[index < std::size(queues) ? index : 1];
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::kSerial, std::move(label)));
}

bool DispatchQueue::isHeldByThisThread() const {
  if (kind_ == Kind::kMain && RunLoop::isMainThread()) return true;
  const int depth = recordedDepth();
  return std::find(tl_queues, tl_queues + depth, this) != tl_queues + depth;
}

bool DispatchQueue::isCurrent() const {
  if (tl_depth > kMaxQueueDepth) return false;
  if (tl_depth > 0) return tl_queues[tl_depth - 1] == this;
  return kind_ == Kind::kMain && RunLoop::isMainThread();
}

void DispatchQueue::runHere(const std::function<void()>& task) {
  QueueScope scope(this);
  task();
}

void DispatchQueue::async(std::function<void()> task) {
  if (!task) return;
  switch (kind_) {
    case Kind::kMain:
      RunLoop::main().post([this, task = std::move(task)] { runHere(task); });
      return;
    case Kind::kGlobal:
      Scheduler::current().startThread([this, task = std::move(task)] { runHere(task); });
      return;
    case Kind::kSerial: {
      bool start;
      {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{std::move(task), nullptr});
        start = !std::exchange(busy_, true);
      }
      if (start) startDrain();
      return;
    }
  }
}

void DispatchQueue::after(double seconds, std::function<void()> task) {
  if (!task) return;
  if (!(seconds > 0)) seconds = 0;
  const double when = Clock::now() + seconds;
  if (kind_ == Kind::kMain) {
    auto timer =
        Timer::create(seconds, false, [this, task = std::move(task)](Timer&) { runHere(task); });
    timer->setFireDate(when);
    RunLoop::main().addTimer(std::move(timer));
    return;
  }
  Scheduler::current().runAt(when, [self = shared_from_this(), task = std::move(task)]() mutable {
    self->async(std::move(task));
  });
}

void DispatchQueue::sync(const std::function<void()>& task) {
  if (!task) return;
  if (isHeldByThisThread() || kind_ == Kind::kGlobal) {
    runHere(task);
    return;
  }
  if (kind_ == Kind::kMain) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    RunLoop::main().post([this, &task, done] {
      runHere(task);
      done->store(true, std::memory_order_release);
      Scheduler::current().notifyAll();
    });
    Scheduler::current().waitUntil([&] { return done->load(std::memory_order_acquire); },
                                   Scheduler::kForever, "a sync task on the main queue");
    return;
  }
  std::shared_ptr<SyncTicket> ticket;
  {
    std::lock_guard lock(mutex_);
    if (busy_) {
      ticket = std::make_shared<SyncTicket>();
      items_.push_back(Item{nullptr, ticket});
    } else {
      busy_ = true;
    }
  }
  if (ticket) {
    Scheduler::current().waitUntil([&] { return ticket->granted.load(std::memory_order_acquire); },
                                   Scheduler::kForever, label_.c_str());
  }
  runHere(task);
  releaseAfterSync();
}

void DispatchQueue::releaseAfterSync() {
  {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
      busy_ = false;
      return;
    }
  }
  startDrain();
}

void DispatchQueue::startDrain() {
  auto job = std::make_shared<DrainJob>(shared_from_this());
  Scheduler::current().startThread([job] { job->run(); });
}

void DispatchQueue::drain() {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        busy_ = false;
        return;
      }
      item = std::move(items_.front());
      items_.pop_front();
    }
    if (item.ticket) {
      // The queue passes to the sync caller, which restarts draining when it is done.
      item.ticket->granted.store(true, std::memory_order_release);
      Scheduler::current().notifyAll();
      return;
    }
    runHere(item.task);
  }
}

void DispatchQueue::abandonDrain() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
    busy_ = false;
  }
}

}  // namespace base
