// Lets a callback be switched off safely while other threads may be calling it.
#pragma once

#include <mutex>

namespace base {

// Wrap every call in enter()/exit(). Once close() returns, the callback is not running on any
// other thread and never starts again. Closing from inside the callback itself (on the same
// thread) does not wait for that call, so an observer can remove itself.
class CallGate {
 public:
  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // False once closed: then do not call, and do not call exit().
  bool enter();
  void exit();
  void close();
  bool isClosed() const;

  // Enters for the lifetime of a scope: `if (CallGate::Call call(gate); call) callback();`
  class Call {
   public:
    explicit Call(CallGate& gate) : gate_(gate), entered_(gate.enter()) {}
    ~Call() {
      if (entered_) gate_.exit();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return entered_; }

   private:
    CallGate& gate_;
    const bool entered_;
  };

 private:
  int callsOnThisThread() const;

  mutable std::mutex mutex_;
  bool closed_ = false;
  int active_ = 0;
  int closers_ = 0;
};

}  // namespace base
