#include "base/CallGate.h"

#include <algorithm>
#include <vector>

#include "base/Scheduler.h"

namespace base {

namespace {
// The gates whose callbacks are running on this thread, innermost last.
thread_local std::vector<const CallGate*> tl_inside;
}  // namespace

bool CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++active_;
  tl_inside.push_back(this);
  return true;
}

void CallGate::exit() {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    --active_;
    wake = closers_ > 0;
  }
  auto it = std::find(tl_inside.rbegin(), tl_inside.rend(), this);
  if (it != tl_inside.rend()) tl_inside.erase(std::next(it).base());
  if (wake) Scheduler::current().notifyAll();
}

int CallGate::callsOnThisThread() const {
  return static_cast<int>(std::count(tl_inside.begin(), tl_inside.end(), this));
}

void CallGate::close() {
  const int mine = callsOnThisThread();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (active_ == mine) return;
    ++closers_;
  }
  Scheduler::current().waitUntil(
      [&] {
        std::lock_guard lock(mutex_);
        return active_ == mine;
      },
      Scheduler::kForever, "a callback running on another thread");
  std::lock_guard lock(mutex_);
  --closers_;
}

bool CallGate::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace base
