// Reads another thread's registers and stack. Linux cannot suspend a thread, so the sampler sends
// it a reserved real-time signal; its handler copies the interrupted context and unwinds itself
// into the sampler's buffer, which sample() copies to the caller's. A thread that does not answer
// in time (it blocks the signal, or is stuck in the kernel uninterruptibly) gives no context, and
// nothing is written for the caller once sample() has returned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sys/MachineContext.h"

namespace sys {

struct ThreadSample {
  static constexpr size_t kMaxFrames = 1000;
  bool hasContext = false;
  RegisterSet registers{};
  size_t frameCount = 0;
  uintptr_t frames[kMaxFrames];
};

class ThreadSampler {
 public:
  // Picks a free real-time signal and installs its handler; also prepares the unwinder. Idempotent.
  static bool install() noexcept;
  static int signalNumber() noexcept;

  // Samples one thread of this process (not the caller). Async-signal-safe. Only one sample runs
  // at a time: a caller that cannot get the sampler within lockWaitMs gets false.
  static bool sample(pid_t tid, ThreadSample& out, int timeoutMs = 200,
                     int lockWaitMs = 500) noexcept;
  // The same, return addresses only, into the caller's buffer (innermost first): a watcher that
  // samples often keeps one buffer and allocates nothing.
  static bool sampleFrames(pid_t tid, uintptr_t* frames, size_t capacity, size_t& count,
                           int timeoutMs = 200, int lockWaitMs = 500) noexcept;

 private:
  static bool request(pid_t tid, RegisterSet* registers, uintptr_t* frames, size_t capacity,
                      size_t& count, int timeoutMs, int lockWaitMs) noexcept;
};

}  // namespace sys
