// Takes other threads' stacks from outside, for the threads the sampler cannot reach (those that
// block its signal). A helper process cloned at the call shares this address space: it stops
// each thread with ptrace (which no signal mask keeps out), reads its registers and walks its
// stack by the unwind tables while it stands still, then lets it go. Tracing may be refused (a
// Yama scope that forbids it, a container without the capability, a seccomp filter): the caller
// then learns why and samples instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sys/MachineContext.h"

namespace sys {

struct TracedThread {
  static constexpr size_t kMaxFrames = 1000;
  enum State : int32_t {
    kPending = 0,  // not reached (the time ran out, or tracing was refused)
    kTraced = 1,   // registers and frames taken
    kGone = 2,     // ended before it could be traced
    kNoStop = 3,   // did not stop in time (stuck in the kernel)
    kFailed = 4,   // tracing this one failed (the errno is kept)
    kSeized = 5,   // asked to stop, not yet taken (the time ran out)
  };
  pid_t tid = 0;
  int32_t state = kPending;
  int32_t error = 0;
  RegisterSet registers{};
  size_t frameCount = 0;
  uintptr_t frames[kMaxFrames];
};

struct TraceOutcome {
  size_t traced = 0;
  // Tracing as a whole was not possible: the step that failed ("clone", "attach") and its errno.
  const char* refusedAt = nullptr;
  int refusedError = 0;
  bool timedOut = false;  // the helper was stopped at the deadline
};

class ThreadTracer {
 public:
  // Sets aside the helper's stack and prepares the unwinder. Outside any signal handler; false
  // when either cannot be had.
  static bool prepare() noexcept;
  static bool isPrepared() noexcept;

  // Traces threads[0..count) of this process (never the caller), within `budgetMs` in all.
  // Async-signal-safe: allocates nothing; the caller waits for the helper. One call at a time.
  static TraceOutcome trace(TracedThread* threads, size_t count, int budgetMs) noexcept;
};

// A short name for an errno value, without the C library's (not async-signal-safe) text tables.
const char* errnoName(int error) noexcept;

}  // namespace sys
