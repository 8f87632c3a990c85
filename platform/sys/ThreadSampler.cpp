#include "sys/ThreadSampler.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sys/ThreadList.h"
#include "sys/Unwinder.h"

namespace sys {
namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gBusy{false};
// The request under way: the target tid, a generation so a late answer to an earlier request is
// ignored, and where to write (registers optional).
std::atomic<pid_t> gTarget{0};
std::atomic<uint64_t> gGeneration{0};
std::atomic<uint64_t> gAnswered{0};
RegisterSet* gRegisters = nullptr;
uintptr_t* gFrames = nullptr;
size_t gCapacity = 0;
size_t gFrameCount = 0;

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
  const uint64_t generation = gGeneration.load(std::memory_order_acquire);
  if (gTarget.load(std::memory_order_acquire) == ThreadList::currentTid() && gFrames &&
      gAnswered.load() != generation) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (gRegisters) readRegisters(uc, *gRegisters);
    gFrameCount = Unwinder::fromSignalContext(uc, gFrames, gCapacity);
    gAnswered.store(generation, std::memory_order_release);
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
  gRegisters = registers;
  gFrames = frames;
  gCapacity = capacity;
  gFrameCount = 0;
  const uint64_t generation = gGeneration.load() + 1;
  gGeneration.store(generation, std::memory_order_release);
  gTarget.store(tid, std::memory_order_release);
  bool answered = false;
  if (sendTo(tid, signal)) {
    const int64_t deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
      if (gAnswered.load(std::memory_order_acquire) == generation) {
        answered = true;
        break;
      }
      pauseBriefly();
    }
  }
  // A late answer must not write into a buffer the caller reuses: clear the target first.
  gTarget.store(0, std::memory_order_release);
  if (!answered && gAnswered.load(std::memory_order_acquire) == generation) answered = true;
  if (answered) count = gFrameCount;
  gRegisters = nullptr;
  gFrames = nullptr;
  gBusy.store(false, std::memory_order_release);
  return answered;
}

}  // namespace sys
