#include "base/RunLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <utility>

#include "base/CallGate.h"
#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Timer.h"

namespace base {

namespace {

// Times closer than this count as equal, so that virtual time landing on a timer's date makes it
// due despite rounding in the date's arithmetic.
constexpr double kSlack = 1e-9;

std::mutex g_mainMutex;
std::shared_ptr<RunLoop> g_main;

pid_t currentTid() {
  thread_local const pid_t tid = gettid();
  return tid;
}

}  // namespace

struct RunLoop::Observer {
  uint32_t activities;
  std::function<void(Activity)> callback;
  CallGate gate;
};

RunLoop::RunLoop(pid_t owner) : owner_(owner) { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

RunLoop::~RunLoop() {
  std::deque<std::function<void()>> tasks;
  std::vector<std::shared_ptr<Timer>> timers;
  std::shared_ptr<const ObserverList> observers;
  std::vector<std::shared_ptr<Source>> sources;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    timers.swap(timers_);
    observers = std::exchange(observers_, std::make_shared<const ObserverList>());
    sources.swap(sources_);
  }
  for (auto& timer : timers) timer->invalidate();
  for (const auto& observer : *observers) observer->gate.close();
  // Destroyed outside the lock: a task's captures may post to this loop as they go.
  tasks.clear();
  if (wakeFd_ >= 0) close(wakeFd_);
}

RunLoop& RunLoop::main() {
  std::lock_guard lock(g_mainMutex);
  if (!g_main) g_main = std::shared_ptr<RunLoop>(new RunLoop(getpid()));
  return *g_main;
}

RunLoop& RunLoop::current() {
  if (isMainThread()) return main();
  thread_local std::shared_ptr<RunLoop> loop;
  if (!loop) loop = create();
  return *loop;
}

bool RunLoop::isMainThread() { return main().isOwnerThread(); }

std::shared_ptr<RunLoop> RunLoop::create() {
  return std::shared_ptr<RunLoop>(new RunLoop(currentTid()));
}

std::shared_ptr<RunLoop> RunLoop::exchangeMain(std::shared_ptr<RunLoop> loop) {
  std::lock_guard lock(g_mainMutex);
  return std::exchange(g_main, std::move(loop));
}

bool RunLoop::isOwnerThread() const { return currentTid() == owner_; }

void RunLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wakeUp();
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
  if (!timer || !timer->isValid()) return;
  {
    std::lock_guard timerLock(timer->mutex_);
    if (!timer->runLoop_.expired()) return;  // already on a loop
    timer->runLoop_ = weak_from_this();
  }
  {
    std::lock_guard lock(mutex_);
    timer->order_ = ++timerOrder_;
    timers_.push_back(std::move(timer));
  }
  wakeUp();
}

ObserverToken RunLoop::addObserver(uint32_t activities, std::function<void(Activity)> callback) {
  auto observer = std::make_shared<Observer>();
  observer->activities = activities;
  observer->callback = std::move(callback);
  {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<ObserverList>(*observers_);
    next->push_back(observer);
    observers_ = std::move(next);
  }
  std::weak_ptr<RunLoop> weakLoop = weak_from_this();
  return ObserverToken([weakLoop, observer] {
    observer->gate.close();
    if (auto loop = weakLoop.lock()) {
      std::lock_guard lock(loop->mutex_);
      auto next = std::make_shared<ObserverList>(*loop->observers_);
      std::erase(*next, observer);
      loop->observers_ = std::move(next);
    }
  });
}

void RunLoop::addSource(std::shared_ptr<Source> source) {
  if (!source) return;
  {
    std::lock_guard lock(mutex_);
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    sources_.push_back(std::move(source));
  }
  wakeUp();
}

void RunLoop::removeSource(const std::shared_ptr<Source>& source) {
  std::lock_guard lock(mutex_);
  std::erase(sources_, source);
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    if (depth_.load(std::memory_order_acquire) == 0) return;
    stopRequested_ = true;
  }
  wakeUp();
}

void RunLoop::wakeUp() {
  // On its own thread the loop is not waiting, and its next wait accounts for any change.
  if (isOwnerThread()) return;
  bool sleeping;
  {
    std::lock_guard lock(mutex_);
    wakeRequested_ = true;
    sleeping = sleeping_;
  }
  Scheduler& scheduler = Scheduler::current();
  if (scheduler.isCooperative()) {
    scheduler.notifyAll();
  } else if (sleeping) {
    const uint64_t one = 1;
    // A full counter already means a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void RunLoop::run() { runUntil(kNoLimit); }

void RunLoop::runUntil(double date) {
  depth_.fetch_add(1, std::memory_order_acq_rel);
  notify(kEntry);
  for (;;) {
    pass(date);
    std::lock_guard lock(mutex_);
    if (stopRequested_ || Clock::now() >= date) {
      stopRequested_ = false;
      break;
    }
  }
  notify(kExit);
  depth_.fetch_sub(1, std::memory_order_acq_rel);
}

bool RunLoop::runOnce(double timeout) {
  if (!(timeout > 0)) timeout = 0;
  depth_.fetch_add(1, std::memory_order_acq_rel);
  notify(kEntry);
  const bool did = pass(Clock::now() + timeout);
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = false;
  }
  notify(kExit);
  depth_.fetch_sub(1, std::memory_order_acq_rel);
  return did;
}

bool RunLoop::pass(double date) {
  bool did = false;
  {
    // This pass looks at everything anyway; only what arrives from now on must cut its wait short.
    std::lock_guard lock(mutex_);
    wakeRequested_ = false;
  }
  // All work of a pass runs after "before sources" (or after "after waiting"), as observers that
  // time the busy part of a pass expect: nothing runs under "before timers" alone.
  notify(kBeforeTimers);
  notify(kBeforeSources);
  did |= fireTimers();
  did |= runTasks();

  std::vector<std::shared_ptr<Source>> sources;
  {
    std::lock_guard lock(mutex_);
    sources = sources_;
  }
  std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
  std::vector<size_t> firstFd;
  double limit = date;
  for (auto& source : sources) {
    firstFd.push_back(fds.size());
    const double wait = source->prepare(fds);
    limit = std::min(limit, Clock::now() + std::max(0.0, std::isnan(wait) ? 0.0 : wait));
  }
  firstFd.push_back(fds.size());

  waitForWork(fds, limit);

  for (size_t i = 0; i < sources.size(); ++i) {
    std::span<const pollfd> mine(fds.data() + firstFd[i], firstFd[i + 1] - firstFd[i]);
    did |= sources[i]->dispatch(mine);
  }
  return did;
}

void RunLoop::waitForWork(std::vector<pollfd>& fds, double limit) {
  Scheduler& scheduler = Scheduler::current();
  const bool cooperative = scheduler.isCooperative();
  double timeout;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty() || wakeRequested_ || stopRequested_) limit = Clock::now();
    limit = std::min(limit, nextTimerWake());
    wakeRequested_ = false;
    timeout = limit - Clock::now();
    if (timeout <= kSlack) timeout = 0;
    sleeping_ = timeout > 0 && !cooperative;
  }
  const bool sleeps = timeout > 0;
  if (sleeps) notify(kBeforeWaiting);
  if (cooperative) {
    // Virtual time: let the scheduler run background work and move time up to the limit, then
    // look at the descriptors without blocking.
    scheduler.waitUntil(
        [this] {
          std::lock_guard lock(mutex_);
          return wakeRequested_ || !tasks_.empty() || stopRequested_;
        },
        sleeps ? limit : Clock::now(), "the run loop's next event");
    timeout = 0;
  }
  timespec ts{};
  const double bounded = std::min(timeout, 86400.0);
  ts.tv_sec = static_cast<time_t>(bounded);
  ts.tv_nsec = static_cast<long>((bounded - static_cast<double>(ts.tv_sec)) * 1e9);
  for (auto& fd : fds) fd.revents = 0;
  int ready;
  do {
    ready = ppoll(fds.data(), fds.size(), &ts, nullptr);
  } while (ready < 0 && errno == EINTR && timeout == 0);
  {
    std::lock_guard lock(mutex_);
    sleeping_ = false;
  }
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
  }
  if (sleeps) notify(kAfterWaiting);
}

bool RunLoop::fireTimers() {
  const double now = Clock::now();
  std::vector<std::shared_ptr<Timer>> due;
  {
    std::lock_guard lock(mutex_);
    dropInvalidTimers();
    for (auto& timer : timers_) {
      if (timer->fireDate() <= now + kSlack) due.push_back(timer);
    }
  }
  if (due.empty()) return false;
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    if (a->fireDate() != b->fireDate()) return a->fireDate() < b->fireDate();
    return a->order_ < b->order_;
  });
  for (auto& timer : due) {
    // An earlier callback may have invalidated this one.
    if (timer->isValid()) timer->fireFromRunLoop(now);
  }
  std::lock_guard lock(mutex_);
  dropInvalidTimers();
  return true;
}

void RunLoop::dropInvalidTimers() {
  std::erase_if(timers_, [](const auto& timer) { return !timer->isValid(); });
}

double RunLoop::nextTimerWake() {
  // Wake as late as every timer's tolerance allows, but at some timer's own date, so that a lone
  // timer fires on time and timers close together share one wake-up.
  double windowEnd = kNoLimit;
  for (auto& timer : timers_) {
    if (timer->isValid()) windowEnd = std::min(windowEnd, timer->fireDate() + timer->tolerance());
  }
  double wake = -kNoLimit;
  for (auto& timer : timers_) {
    const double date = timer->fireDate();
    if (timer->isValid() && date <= windowEnd + kSlack) wake = std::max(wake, date);
  }
  return wake == -kNoLimit ? kNoLimit : wake;
}

bool RunLoop::runTasks() {
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = tasks_.size();
  }
  // Only what was posted before this pass: a task that posts again cannot starve timers.
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return count > 0;
}

void RunLoop::notify(Activity activity) {
  // The list is replaced, never changed, so a pass holds a snapshot without copying it.
  std::shared_ptr<const ObserverList> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : *observers) {
    if (!(observer->activities & activity)) continue;
    if (CallGate::Call call(observer->gate); call) observer->callback(activity);
  }
}

}  // namespace base
