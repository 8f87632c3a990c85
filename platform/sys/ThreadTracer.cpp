#include "sys/ThreadTracer.h"

#include <elf.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sys/Unwinder.h"

namespace sys {
namespace {

constexpr size_t kHelperStackSize = 256 * 1024;
// The threads, all asked at once, may take this long to stop (a busy machine schedules them
// late); one stuck in the kernel never does, and must not cost the others their turn.
constexpr int kStopWaitMs = 400;

void* gStack = nullptr;  // the helper's stack, with a guard page below

// What the caller and the helper share (the helper runs in this address space).
struct Job {
  TracedThread* threads = nullptr;
  size_t count = 0;
  int64_t deadlineMs = 0;
  std::atomic<int> go{0};
  std::atomic<size_t> traced{0};
  std::atomic<const char*> refusedAt{nullptr};
  std::atomic<int> refusedError{0};
};
Job gJob;

int64_t tracerNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void tracerPauseMs(long ms) {
  timespec ts{0, ms * 1000000};
  nanosleep(&ts, nullptr);
}

// The stopped thread's registers as a signal's machine context, which the unwinder and the
// register list take.
bool readContext(pid_t tid, ucontext_t& context) {
  user_regs_struct regs{};
  iovec vector{&regs, sizeof regs};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &vector) != 0) {
    return false;
  }
  std::memset(&context, 0, sizeof context);
#if defined(__x86_64__)
  greg_t* g = context.uc_mcontext.gregs;
  g[REG_R8] = static_cast<greg_t>(regs.r8);
  g[REG_R9] = static_cast<greg_t>(regs.r9);
  g[REG_R10] = static_cast<greg_t>(regs.r10);
  g[REG_R11] = static_cast<greg_t>(regs.r11);
  g[REG_R12] = static_cast<greg_t>(regs.r12);
  g[REG_R13] = static_cast<greg_t>(regs.r13);
  g[REG_R14] = static_cast<greg_t>(regs.r14);
  g[REG_R15] = static_cast<greg_t>(regs.r15);
  g[REG_RDI] = static_cast<greg_t>(regs.rdi);
  g[REG_RSI] = static_cast<greg_t>(regs.rsi);
  g[REG_RBP] = static_cast<greg_t>(regs.rbp);
  g[REG_RBX] = static_cast<greg_t>(regs.rbx);
  g[REG_RDX] = static_cast<greg_t>(regs.rdx);
  g[REG_RAX] = static_cast<greg_t>(regs.rax);
  g[REG_RCX] = static_cast<greg_t>(regs.rcx);
  g[REG_RSP] = static_cast<greg_t>(regs.rsp);
  g[REG_RIP] = static_cast<greg_t>(regs.rip);
  g[REG_EFL] = static_cast<greg_t>(regs.eflags);
  g[REG_CSGSFS] = static_cast<greg_t>((regs.cs & 0xffff) | ((regs.gs & 0xffff) << 16) |
                                      ((regs.fs & 0xffff) << 32));
#elif defined(__aarch64__)
  for (size_t i = 0; i < 31; ++i) context.uc_mcontext.regs[i] = regs.regs[i];
  context.uc_mcontext.sp = regs.sp;
  context.uc_mcontext.pc = regs.pc;
  context.uc_mcontext.pstate = regs.pstate;
#endif
  return true;
}

// Waits (bounded) for the thread to report its stop; the status of that stop, or -1.
int waitForStop(pid_t tid, int64_t deadline) {
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(tid, &status, __WALL | WNOHANG);
    if (got == tid) return WIFSTOPPED(status) ? status : -1;
    if (got < 0 && errno != EINTR) return -1;
    if (tracerNowMs() >= deadline) return -2;
    tracerPauseMs(1);
  }
}

// Takes hold of the thread and asks it to stop; false when it cannot be traced (state set).
bool seize(TracedThread& thread) {
  const pid_t tid = thread.tid;
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
    thread.error = errno;
    thread.state = thread.error == ESRCH ? TracedThread::kGone : TracedThread::kFailed;
    return false;
  }
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    thread.error = errno;
    thread.state = TracedThread::kGone;
    return false;
  }
  thread.state = TracedThread::kSeized;
  return true;
}

// Once the seized thread has stopped: its registers and stack, then it goes on.
void takeStack(TracedThread& thread, int64_t deadline) {
  const pid_t tid = thread.tid;
  const int status = waitForStop(tid, deadline);
  if (status < 0) {
    // Still running in the kernel: it goes free when the helper ends.
    thread.state = status == -2 ? TracedThread::kNoStop : TracedThread::kGone;
    return;
  }
  ucontext_t context;
  if (readContext(tid, context)) {
    readRegisters(&context, thread.registers);
    // It stands still, and its stack is this address space's: walked as a signal's context.
    thread.frameCount =
        Unwinder::fromSignalContext(&context, thread.frames, TracedThread::kMaxFrames);
    thread.state = TracedThread::kTraced;
  } else {
    thread.error = errno;
    thread.state = TracedThread::kFailed;
  }
  // A stop for a signal that was on its way hands the signal back; the tracer's own stop does not.
  const bool ownStop = (status >> 16) == PTRACE_EVENT_STOP;
  ptrace(PTRACE_DETACH, tid, nullptr,
         reinterpret_cast<void*>(static_cast<uintptr_t>(ownStop ? 0 : WSTOPSIG(status))));
}

int helperMain(void*) {
  // A fault here (the fatal signals are blocked, as in the crash handler it came from) ends the
  // helper alone at once; no core of the memory it shares.
  struct rlimit noCore {
    0, 0
  };
  setrlimit(RLIMIT_CORE, &noCore);
  Job& job = gJob;
  while (job.go.load(std::memory_order_acquire) == 0) {
    if (tracerNowMs() >= job.deadlineMs) return 1;
    tracerPauseMs(1);
  }
  // Every thread is asked to stop first, so that a busy machine schedules them all at once
  // rather than one after the other.
  size_t seized = 0;
  for (size_t i = 0; i < job.count && tracerNowMs() < job.deadlineMs; ++i) {
    TracedThread& thread = job.threads[i];
    if (seize(thread)) {
      ++seized;
      continue;
    }
    // A refusal before any thread was taken is the policy's, not the thread's: the others would
    // be refused alike, and their time is better spent sampling.
    if (thread.state == TracedThread::kFailed && seized == 0 &&
        (thread.error == EPERM || thread.error == EACCES || thread.error == ENOSYS)) {
      job.refusedError.store(thread.error);
      job.refusedAt.store("attach");
      thread.state = TracedThread::kPending;
      return 0;
    }
  }
  const int64_t stopDeadline = tracerNowMs() + kStopWaitMs;
  for (size_t i = 0; i < job.count; ++i) {
    TracedThread& thread = job.threads[i];
    if (thread.state != TracedThread::kSeized) continue;
    if (tracerNowMs() >= job.deadlineMs) break;  // the rest go free when the helper ends
    takeStack(thread, stopDeadline < job.deadlineMs ? stopDeadline : job.deadlineMs);
    if (thread.state == TracedThread::kTraced) job.traced.fetch_add(1);
  }
  return 0;
}

}  // namespace

bool ThreadTracer::prepare() noexcept {
  if (gStack) return true;
  if (!Unwinder::prepare()) return false;
  void* mapping = mmap(nullptr, kHelperStackSize + 4096, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return false;
  mprotect(mapping, 4096, PROT_NONE);
  gStack = mapping;
  return true;
}

bool ThreadTracer::isPrepared() noexcept { return gStack != nullptr; }

TraceOutcome ThreadTracer::trace(TracedThread* threads, size_t count, int budgetMs) noexcept {
  TraceOutcome outcome;
  for (size_t i = 0; i < count; ++i) {
    threads[i].state = TracedThread::kPending;
    threads[i].error = 0;
    threads[i].frameCount = 0;
  }
  if (!gStack) {
    outcome.refusedAt = "prepare";
    return outcome;
  }
  Job& job = gJob;
  job.threads = threads;
  job.count = count;
  job.deadlineMs = tracerNowMs() + budgetMs;
  job.go.store(0);
  job.traced.store(0);
  job.refusedAt.store(nullptr);
  job.refusedError.store(0);
  // Sharing this address space; no exit signal, so no SIGCHLD handler of the program runs.
  char* top = static_cast<char*>(gStack) + 4096 + kHelperStackSize;
  const pid_t helper = clone(helperMain, top, CLONE_VM | CLONE_UNTRACED, nullptr);
  if (helper < 0) {
    outcome.refusedAt = "clone";
    outcome.refusedError = errno;
    return outcome;
  }
  // Under Yama's scope 1 only an ancestor may trace: this names the helper (and nothing else) as
  // allowed. Without Yama there is nothing to allow.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(helper), 0, 0, 0);
  job.go.store(1, std::memory_order_release);
  bool ended = false;
  while (!ended) {
    int status = 0;
    const pid_t got = waitpid(helper, &status, __WALL | WNOHANG);
    if (got == helper || (got < 0 && errno != EINTR)) {
      ended = true;
    } else if (tracerNowMs() >= job.deadlineMs + 50) {
      // Stuck (on a lock a stopped thread holds, say): ended; its tracees go free with it.
      kill(helper, SIGKILL);
      while (waitpid(helper, &status, __WALL) < 0 && errno == EINTR) {
      }
      outcome.timedOut = true;
      ended = true;
    } else {
      tracerPauseMs(1);
    }
  }
  prctl(PR_SET_PTRACER, 0, 0, 0, 0);
  outcome.traced = job.traced.load();
  if (const char* at = job.refusedAt.load()) {
    outcome.refusedAt = at;
    outcome.refusedError = job.refusedError.load();
  }
  return outcome;
}

const char* errnoName(int error) noexcept {
  switch (error) {
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case ENOSYS:
      return "ENOSYS";
    case ESRCH:
      return "ESRCH";
    case EINVAL:
      return "EINVAL";
    case EIO:
      return "EIO";
    case ENOMEM:
      return "ENOMEM";
    case EAGAIN:
      return "EAGAIN";
    case EBUSY:
      return "EBUSY";
    default:
      return "another error";
  }
}

}  // namespace sys
