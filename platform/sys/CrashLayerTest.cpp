#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sys/AltStack.h"
#include "sys/CrashSignals.h"
#include "sys/ElfImages.h"
#include "sys/SafeMemory.h"
#include "sys/ThreadList.h"
#include "sys/ThreadSampler.h"
#include "sys/ThreadTracer.h"
#include "sys/Unwinder.h"

namespace {

// The test binary exports no symbols, so a frame is matched to a function by address: after its
// start and before the next of the given functions (or within 1 KiB: unoptimised test code under
// the sanitizers' instrumentation runs to several hundred bytes a function).
bool framesIn(const uintptr_t* frames, size_t count, const void* function,
              std::initializer_list<const void*> neighbours = {}) {
  const auto start = reinterpret_cast<uintptr_t>(function);
  uintptr_t end = start + 1024;
  for (const void* other : neighbours) {
    const auto otherStart = reinterpret_cast<uintptr_t>(other);
    if (otherStart > start && otherStart < end) end = otherStart;
  }
  for (size_t i = 0; i < count; ++i) {
    if (frames[i] > start && frames[i] < end) return true;
  }
  return false;
}

std::atomic<bool> gRelease{false};
std::atomic<int> gParked{0};

extern "C" __attribute__((noinline)) void parkedInAlpha() {
  gParked.fetch_add(1);
  while (!gRelease.load()) usleep(1000);
  asm volatile("" ::: "memory");
}
extern "C" __attribute__((noinline)) void parkedInBeta() {
  gParked.fetch_add(1);
  while (!gRelease.load()) usleep(1000);
  asm volatile("" ::: "memory");
}
extern "C" __attribute__((noinline)) void parkedInGamma() {
  gParked.fetch_add(1);
  while (!gRelease.load()) usleep(1000);
  asm volatile("" ::: "memory");
}

namespace chained {
int capturePipe = -1;
char* page = nullptr;
size_t pageSize = 0;
void countCapture(int, siginfo_t*, ucontext_t*) {
  const char mark = 'c';
  const ssize_t ignored = write(capturePipe, &mark, 1);
  (void)ignored;
}
void makeWritable(int, siginfo_t*, void*) { mprotect(page, pageSize, PROT_READ | PROT_WRITE); }
void returnWithoutFixing(int, siginfo_t*, void*) {}
}  // namespace chained

// A library's handler installed after ours (and taken back by the guard, so it runs after ours)
// that recovers from its fault: no report, and the process goes on. One that does not: exactly
// one report, and the process ends by the fault.
TEST(CrashSignals, AFaultAChainedHandlerRecoversFromIsNoCrash) {
  for (bool recovers : {true, false}) {
    SCOPED_TRACE(recovers ? "recovers" : "does not recover");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      close(fds[0]);
      chained::capturePipe = fds[1];
      chained::pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      chained::page = static_cast<char*>(mmap(nullptr, chained::pageSize, PROT_READ,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (chained::page == MAP_FAILED) _exit(3);
      sys::CrashSignals::resetForTesting();
      if (!sys::CrashSignals::install(chained::countCapture)) _exit(3);
      struct sigaction theirs {};
      theirs.sa_sigaction = recovers ? chained::makeWritable : chained::returnWithoutFixing;
      theirs.sa_flags = SA_SIGINFO;
      sigemptyset(&theirs.sa_mask);
      sigaction(SIGSEGV, &theirs, nullptr);
      if (sys::CrashSignals::reinstallIfReplaced() != 1) _exit(3);
      *reinterpret_cast<volatile char*>(chained::page) = 1;
      _exit(*reinterpret_cast<volatile char*>(chained::page) == 1 ? 0 : 4);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char marks[8];
    const ssize_t captures = read(fds[0], marks, sizeof marks);
    close(fds[0]);
    if (recovers) {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(captures, 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), SIGSEGV);
      EXPECT_EQ(captures, 1);
    }
  }
}

TEST(SafeMemory, ReadsMappedMemoryAndFailsCleanlyOnUnmappedOrProtected) {
  const uint64_t value = 0x1122334455667788ull;
  uint64_t copy = 0;
  EXPECT_TRUE(sys::SafeMemory::readValue(reinterpret_cast<uintptr_t>(&value), copy));
  EXPECT_EQ(copy, value);
  EXPECT_FALSE(sys::SafeMemory::readValue(16, copy));
  EXPECT_FALSE(sys::SafeMemory::readValue(0, copy));
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_FALSE(sys::SafeMemory::readValue(reinterpret_cast<uintptr_t>(page), copy));
  munmap(page, 4096);
}

TEST(ThreadList, MainFirstAndRegisteredNamesWin) {
  std::atomic<pid_t> workerTid{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    workerTid = sys::ThreadList::currentTid();
    while (!done) usleep(1000);
  });
  while (workerTid == 0) usleep(1000);
  pid_t tids[64];
  const size_t count = sys::ThreadList::collect(tids, 64);
  ASSERT_GE(count, 2u);
  EXPECT_EQ(tids[0], getpid());
  EXPECT_NE(std::find(tids, tids + count, workerTid.load()), tids + count);
  // An unnamed thread carries the process's name, which reads as no name.
  EXPECT_EQ(sys::ThreadList::name(workerTid), "");
  sys::ThreadList::registerName(workerTid, "com.example.a-rather-long-worker-name");
  EXPECT_EQ(sys::ThreadList::name(workerTid), "com.example.a-rather-long-worker-name");
  sys::ThreadList::unregisterName(workerTid);
  EXPECT_EQ(sys::ThreadList::name(workerTid), "");
  done = true;
  worker.join();
}

TEST(ThreadSampler, ThreeParkedThreadsShowTheirFunctions) {
  ASSERT_TRUE(sys::ThreadSampler::install());
  const int signal = sys::ThreadSampler::signalNumber();
  EXPECT_GT(signal, SIGRTMIN);
  EXPECT_NE(signal, SIGUSR1);
  EXPECT_NE(signal, SIGUSR2);
  gRelease = false;
  gParked = 0;
  std::atomic<pid_t> tids[3] = {0, 0, 0};
  std::vector<std::thread> threads;
  void (*bodies[3])() = {parkedInAlpha, parkedInBeta, parkedInGamma};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      tids[i] = sys::ThreadList::currentTid();
      bodies[i]();
    });
  }
  while (gParked < 3) usleep(1000);
  const char* names[3] = {"parkedInAlpha", "parkedInBeta", "parkedInGamma"};
  auto sample = std::make_unique<sys::ThreadSample>();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sys::ThreadSampler::sample(tids[i], *sample)) << names[i];
    EXPECT_TRUE(sample->hasContext);
    EXPECT_GT(sample->frameCount, 2u);
    const std::initializer_list<const void*> all = {reinterpret_cast<void*>(parkedInAlpha),
                                                    reinterpret_cast<void*>(parkedInBeta),
                                                    reinterpret_cast<void*>(parkedInGamma)};
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(
          framesIn(sample->frames, sample->frameCount, reinterpret_cast<void*>(bodies[j]), all),
          i == j)
          << names[i] << " sampled, looking for " << names[j];
    }
    EXPECT_NE(sample->registers.values[7], 0u);  // the stack pointer
  }
  // Into a caller's buffer: its capacity bounds the unwind.
  uintptr_t frames[2] = {};
  size_t count = 0;
  ASSERT_TRUE(sys::ThreadSampler::sampleFrames(tids[0], frames, std::size(frames), count));
  EXPECT_EQ(count, 2u);
  EXPECT_NE(frames[1], 0u);
  EXPECT_FALSE(sys::ThreadSampler::sampleFrames(tids[0], frames, 0, count));
  gRelease = true;
  for (auto& thread : threads) thread.join();
}

extern "C" __attribute__((noinline)) int deepThenPark(int depth, std::atomic<bool>& parked,
                                                     std::atomic<bool>& done) {
  volatile int pad = depth;
  if (depth > 0) return deepThenPark(depth - 1, parked, done) + pad;
  parked = true;
  while (!done) usleep(1000);
  return pad;
}

// A sampler that gives up while the thread is still unwinding itself (a deep stack, a timeout of
// a millisecond or none) never finds its buffer written after it returned.
TEST(ThreadSampler, AnAnswerAfterTheTimeoutNeverWritesTheCallersBuffer) {
  ASSERT_TRUE(sys::ThreadSampler::install());
  std::atomic<pid_t> tid{0};
  std::atomic<bool> parked{false}, done{false};
  std::thread deep([&] {
    tid = sys::ThreadList::currentTid();
    deepThenPark(3000, parked, done);
  });
  while (!parked) usleep(1000);
  auto check = std::make_unique<sys::ThreadSample>();
  constexpr size_t kCanary = 0x5a5a5a5a;
  int late = 0, answered = 0;
  for (int round = 0; round < 60; ++round) {
    auto sample = std::make_unique<sys::ThreadSample>();
    if (sys::ThreadSampler::sample(tid, *sample, round % 2, 500)) {
      ++answered;
      EXPECT_GT(sample->frameCount, 100u);
      continue;
    }
    sample->frameCount = kCanary;
    sample->frames[0] = kCanary;
    // The thread takes one sampling signal at a time: once this one is answered, an earlier
    // handler is over.
    ASSERT_TRUE(sys::ThreadSampler::sample(tid, *check));
    late += sample->frameCount != kCanary || sample->frames[0] != kCanary || sample->hasContext;
  }
  EXPECT_EQ(late, 0) << answered << " of 60 answered in time";
  done = true;
  deep.join();
}

TEST(ThreadSampler, ThreadBlockingTheSignalGivesNoContextWithinTheTimeout) {
  ASSERT_TRUE(sys::ThreadSampler::install());
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread blocker([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sys::ThreadSampler::signalNumber());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    tid = sys::ThreadList::currentTid();
    while (!done) usleep(1000);
    // Drain the pending sample so the thread's unblock at exit does not answer late.
    int taken = 0;
    timespec zero{0, 0};
    while ((taken = sigtimedwait(&set, nullptr, &zero)) > 0) {
    }
  });
  while (tid == 0) usleep(1000);
  auto sample = std::make_unique<sys::ThreadSample>();
  EXPECT_FALSE(sys::ThreadSampler::sample(tid, *sample, 50));
  EXPECT_FALSE(sample->hasContext);
  done = true;
  blocker.join();
}

// Threads that block every signal (the sampler cannot reach them) are traced all the same, each
// in its own function, and run on afterwards; a thread that is gone is said to be.
TEST(ThreadTracer, ThreadsBlockingEverySignalAreTracedInTheirFunctionsAndGoOn) {
  ASSERT_TRUE(sys::ThreadTracer::prepare());
  gRelease = false;
  gParked = 0;
  void (*functions[])() = {parkedInAlpha, parkedInBeta, parkedInGamma};
  std::atomic<pid_t> tids[3] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      tids[i] = sys::ThreadList::currentTid();
      functions[i]();
    });
  }
  pid_t gone = 0;
  std::thread([&] { gone = sys::ThreadList::currentTid(); }).join();
  while (gParked.load() < 3) usleep(1000);
  auto traced = std::make_unique<sys::TracedThread[]>(4);
  for (int i = 0; i < 3; ++i) traced[i].tid = tids[i];
  traced[3].tid = gone;
  const sys::TraceOutcome outcome = sys::ThreadTracer::trace(traced.get(), 4, 5000);
  EXPECT_EQ(outcome.refusedAt, nullptr) << sys::errnoName(outcome.refusedError);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.traced, 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(traced[i].state, sys::TracedThread::kTraced);
    EXPECT_TRUE(framesIn(traced[i].frames, traced[i].frameCount,
                         reinterpret_cast<const void*>(functions[i]),
                         {reinterpret_cast<const void*>(parkedInAlpha),
                          reinterpret_cast<const void*>(parkedInBeta),
                          reinterpret_cast<const void*>(parkedInGamma)}));
  }
  EXPECT_EQ(traced[3].state, sys::TracedThread::kGone);
  gRelease = true;
  for (auto& thread : threads) thread.join();
}

std::atomic<size_t> gSignalFrames{0};
uintptr_t gSignalFrameBuffer[64];
extern "C" __attribute__((noinline)) void onUsr(int, siginfo_t*, void* context) {
  gSignalFrames =
      sys::Unwinder::fromSignalContext(static_cast<ucontext_t*>(context), gSignalFrameBuffer, 64);
}
extern "C" __attribute__((noinline)) void raisingFunction() {
  raise(SIGUSR1);
  asm volatile("" ::: "memory");
}

TEST(Unwinder, CrossesTheSignalFrameIntoTheInterruptedCode) {
  ASSERT_TRUE(sys::Unwinder::prepare());
  struct sigaction action {
  }, previous{};
  action.sa_sigaction = onUsr;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR1, &action, &previous);
  raisingFunction();
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_GT(gSignalFrames.load(), 2u);
  EXPECT_TRUE(
      framesIn(gSignalFrameBuffer, gSignalFrames, reinterpret_cast<void*>(raisingFunction)));
}

TEST(Unwinder, CxxExceptionsStillUnwindWithTheUnwinderLoaded) {
  ASSERT_TRUE(sys::Unwinder::prepare());
  int caught = 0;
  try {
    throw std::runtime_error("through libgcc");
  } catch (const std::runtime_error&) {
    caught = 1;
  }
  EXPECT_EQ(caught, 1);
  // The C++ runtime's unwinder is the one the program resolves, not the privately loaded one.
  void* symbol = dlsym(RTLD_DEFAULT, "_Unwind_RaiseException");
  Dl_info info{};
  ASSERT_NE(symbol, nullptr);
  ASSERT_NE(dladdr(symbol, &info), 0);
  EXPECT_EQ(std::string(info.dli_fname).find("libunwind"), std::string::npos) << info.dli_fname;
}

TEST(AltStack, InstalledOncePerThreadWithAGuard) {
  std::thread([] {
    // Start from a thread without one (a sanitizer runtime may have given each thread its own).
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    ASSERT_TRUE(sys::AltStack::ensureForThread());
    stack_t first{};
    sigaltstack(nullptr, &first);
    EXPECT_EQ(first.ss_size, sys::AltStack::kSize);
    ASSERT_TRUE(sys::AltStack::ensureForThread());
    stack_t second{};
    sigaltstack(nullptr, &second);
    EXPECT_EQ(first.ss_sp, second.ss_sp);
    uint8_t probe = 0;
    // The page below the stack is the guard.
    EXPECT_FALSE(sys::SafeMemory::readValue(reinterpret_cast<uintptr_t>(first.ss_sp) - 1, probe));
    sys::AltStack::releaseForThread();
  }).join();
}

TEST(ElfImagesInProcess, ListsThisBinaryWithItsBuildId) {
  const auto images = sys::ElfImages::load();
  ASSERT_FALSE(images.empty());
  EXPECT_TRUE(images.front().isMainProgram);
  EXPECT_NE(images.front().path.find("sys_tests"), std::string::npos);
  EXPECT_FALSE(images.front().buildId.empty());
}

}  // namespace
