#include "base/CallGate.h"

#include <type_traits>
#include <vector>

#include "base/Scheduler.h"

namespace base {

namespace {

// The gates whose callbacks are running on this thread, innermost last. Plain data, with no
// destructor: a thread's first use of a thread-local object that has one registers it with the C
// library, which takes the dynamic loader's lock, and a notification posted while another thread
// holds that lock (a crashed one, inside a library's constructor) would wait for it. Deeper
// nesting than the inline room goes to the heap, given back once the thread is out of them all.
struct InsideGates {
  static constexpr size_t kInline = 16;
  const CallGate* inlined[kInline];
  size_t count;
  std::vector<const CallGate*>* more;  // the entries past the inline ones

  const CallGate* at(size_t i) const { return i < kInline ? inlined[i] : (*more)[i - kInline]; }
  void push(const CallGate* gate) {
    if (count < kInline) {
      inlined[count++] = gate;
      return;
    }
    if (!more) more = new std::vector<const CallGate*>;
    more->push_back(gate);
    ++count;
  }
  // Removes the innermost entry for `gate`.
  void remove(const CallGate* gate) {
    size_t i = count;
    while (i > 0 && at(i - 1) != gate) --i;
    if (i == 0) return;
    for (size_t j = i - 1; j + 1 < count; ++j) set(j, at(j + 1));
    --count;
    if (count <= kInline && more) {
      delete more;
      more = nullptr;
    } else if (more) {
      more->pop_back();
    }
  }
  void set(size_t i, const CallGate* gate) {
    if (i < kInline) {
      inlined[i] = gate;
    } else {
      (*more)[i - kInline] = gate;
    }
  }
};
static_assert(std::is_trivially_destructible_v<InsideGates>);
thread_local InsideGates tl_inside;

}  // namespace

bool CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++active_;
  tl_inside.push(this);
  return true;
}

void CallGate::exit() {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    --active_;
    wake = closers_ > 0;
  }
  tl_inside.remove(this);
  if (wake) Scheduler::current().notifyAll();
}

int CallGate::callsOnThisThread() const {
  int calls = 0;
  for (size_t i = 0; i < tl_inside.count; ++i) calls += tl_inside.at(i) == this;
  return calls;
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
