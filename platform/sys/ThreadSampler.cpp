#include "sys/ThreadSampler.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "sys/ThreadList.h"
#include "sys/Unwinder.h"

namespace sys {
namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gBusy{false};
// The request under way: the target tid and its state, with a generation in the upper bits (so
// a late signal for an earlier request finds nothing to claim). The handler claims an armed
// request, then writes into the sampler's own buffer, never the caller's; a sampler that gives up
// takes the request back the same way, and when the handler was first it waits for it. A handler
// that never finishes (stuck on a lock its own thread holds) retires the sampler: gBusy stays set,
// so the buffer it may still write is never handed to anyone again.
constexpr uint64_t kIdle = 0, kArmed = 1, kClaimed = 2, kDone = 3, kStateMask = 3;
constexpr int kClaimedWaitMs = 1000;
std::atomic<pid_t> gTarget{0};
std::atomic<uint64_t> gRequest{kIdle};
uint64_t gGeneration = 0;  // the sampler's own count, under gBusy
ThreadSample gAnswer;

int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A sampled thread answers within tens of microseconds: poll finely, without spinning hot.
void pauseBriefly() {
  timespec ts{0, 20000};
  nanosleep(&ts, nullptr);
}

void onSample(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  uint64_t request = gRequest.load(std::memory_order_acquire);
  if ((request & kStateMask) == kArmed &&
      gTarget.load(std::memory_order_acquire) == ThreadList::currentTid() &&
      gRequest.compare_exchange_strong(request, (request & ~kStateMask) | kClaimed,
                                       std::memory_order_acq_rel)) {
    auto* uc = static_cast<ucontext_t*>(context);
    readRegisters(uc, gAnswer.registers);
    gAnswer.frameCount = Unwinder::fromSignalContext(uc, gAnswer.frames, ThreadSample::kMaxFrames);
    gRequest.store((request & ~kStateMask) | kDone, std::memory_order_release);
  }
  errno = savedErrno;
}

bool sendTo(pid_t tid, int signal) { return syscall(SYS_tgkill, getpid(), tid, signal) == 0; }

}  // namespace

bool ThreadSampler::install() noexcept {
  if (gSignal.load() != 0) return true;
  Unwinder::prepare();
  // SIGRTMIN itself and the next ones may be taken by the threading library or others: take the
  // first whose action is still the default, from the top down.
  for (int signal = SIGRTMAX - 1; signal > SIGRTMIN + 2; --signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_sigaction = onSample;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) continue;
    gSignal.store(signal);
    return true;
  }
  return false;
}

int ThreadSampler::signalNumber() noexcept { return gSignal.load(); }

bool ThreadSampler::sample(pid_t tid, ThreadSample& out, int timeoutMs, int lockWaitMs) noexcept {
  out.hasContext = false;
  out.frameCount = 0;
  size_t count = 0;
  if (!request(tid, &out.registers, out.frames, ThreadSample::kMaxFrames, count, timeoutMs,
               lockWaitMs)) {
    return false;
  }
  out.frameCount = count;
  out.hasContext = true;
  return true;
}

bool ThreadSampler::sampleFrames(pid_t tid, uintptr_t* frames, size_t capacity, size_t& count,
                                 int timeoutMs, int lockWaitMs) noexcept {
  count = 0;
  if (!frames || capacity == 0) return false;
  return request(tid, nullptr, frames, capacity, count, timeoutMs, lockWaitMs);
}

bool ThreadSampler::request(pid_t tid, RegisterSet* registers, uintptr_t* frames,
                            size_t capacity, size_t& count, int timeoutMs,
                            int lockWaitMs) noexcept {
  const int signal = gSignal.load();
  if (signal == 0 || tid == ThreadList::currentTid()) return false;
  const int64_t lockDeadline = nowMs() + lockWaitMs;
  bool expected = false;
  while (!gBusy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
    expected = false;
    if (nowMs() >= lockDeadline) return false;
    pauseBriefly();
  }
  const uint64_t base = ++gGeneration << 2;
  gTarget.store(tid, std::memory_order_release);
  gRequest.store(base | kArmed, std::memory_order_release);
  if (sendTo(tid, signal)) {
    const int64_t deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline && gRequest.load(std::memory_order_acquire) != (base | kDone)) {
      pauseBriefly();
    }
  }
  // Take the request back unless the handler claimed it; a claimed one is being written now, so
  // wait for it to finish.
  uint64_t armed = base | kArmed;
  const bool claimed =
      !gRequest.compare_exchange_strong(armed, base | kIdle, std::memory_order_acq_rel);
  if (claimed) {
    const int64_t deadline = nowMs() + kClaimedWaitMs;
    while (gRequest.load(std::memory_order_acquire) != (base | kDone)) {
      if (nowMs() >= deadline) return false;  // retired: see above
      pauseBriefly();
    }
    if (registers) *registers = gAnswer.registers;
    count = std::min(gAnswer.frameCount, capacity);
    std::memcpy(frames, gAnswer.frames, count * sizeof gAnswer.frames[0]);
  }
  gTarget.store(0, std::memory_order_release);
  gBusy.store(false, std::memory_order_release);
  return claimed;
}

}  // namespace sys
