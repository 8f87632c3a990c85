#include "sys/CrashSignals.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "sys/AltStack.h"
#include "sys/ThreadList.h"

namespace sys {
namespace {

constexpr size_t kCount = 6;
struct sigaction gPrevious[kCount];
bool gHavePrevious[kCount] = {};
std::atomic<CrashSignals::Capture> gCapture{nullptr};
std::atomic<bool> gInstalled{false};
std::atomic<pid_t> gIncident{0};
std::atomic<int> gIncidentSignal{0};
std::atomic<unsigned> gWatchdogSeconds{5};
std::atomic<bool> gSecondLogged{false};
std::atomic<int64_t> gIncidentMs{0};

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void onFatal(int signal, siginfo_t* info, void* context);

bool isOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == onFatal;
}

int indexOf(int signal) {
  for (size_t i = 0; i < kCount; ++i) {
    if (CrashSignals::kSignals[i] == signal) return static_cast<int>(i);
  }
  return -1;
}

void setOurs(size_t index) {
  struct sigaction action {};
  action.sa_sigaction = onFatal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // A second fatal signal during the capture waits (and, for a fault, ends the process) rather
  // than entering the handler again.
  for (int other : CrashSignals::kSignals) sigaddset(&action.sa_mask, other);
  sigaction(CrashSignals::kSignals[index], &action, nullptr);
}

void onWatchdog(int) {
  CrashSignals::writeLine("[Zozod][Error] crash handling timed out\n");
  const int signal = gIncidentSignal.load();
  CrashSignals::dieWith(signal != 0 ? signal : SIGABRT);
}

void armWatchdog() {
  const unsigned seconds = gWatchdogSeconds.load();
  if (seconds == 0) return;
  struct sigaction action {};
  action.sa_handler = onWatchdog;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  // The alarm is process-directed: make sure this thread can take it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  alarm(seconds);
}

void callPrevious(int index, int signal, siginfo_t* info, void* context) {
  if (index < 0 || !gHavePrevious[index]) return;
  const struct sigaction& previous = gPrevious[index];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction && !isOurs(previous)) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
             previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
  }
}

bool hasChainedHandler(int index) {
  if (index < 0 || !gHavePrevious[index]) return false;
  const struct sigaction& previous = gPrevious[index];
  if (previous.sa_flags & SA_SIGINFO) return previous.sa_sigaction && !isOurs(previous);
  return previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
         previous.sa_handler != nullptr;
}

// The last fault of each thread that was handed to a chained handler first. The same fault again
// right after means that handler did not recover from it.
struct HandedFault {
  std::atomic<pid_t> tid{0};
  std::atomic<int> signal{0};
  std::atomic<uintptr_t> address{0};
};
constexpr size_t kHandedFaults = 64;
HandedFault gHanded[kHandedFaults];

// True when this thread's fault is the one it handed over last (the slot is cleared), or when no
// slot is free (nothing can tell a retry then: reported); false after recording it.
bool faultSeenBefore(pid_t self, int signal, uintptr_t address) {
  for (HandedFault& slot : gHanded) {
    if (slot.tid.load() != self) continue;
    if (slot.signal.load() == signal && slot.address.load() == address) {
      slot.signal.store(0);
      slot.address.store(0);
      return true;
    }
    slot.signal.store(signal);
    slot.address.store(address);
    return false;
  }
  for (HandedFault& slot : gHanded) {
    pid_t empty = 0;
    if (!slot.tid.compare_exchange_strong(empty, self)) continue;
    slot.signal.store(signal);
    slot.address.store(address);
    return false;
  }
  return true;
}

void onFatal(int signal, siginfo_t* info, void* context) {
  const pid_t self = ThreadList::currentTid();
  const int index = indexOf(signal);
  // A fault of the code itself (not a signal sent to us) that a library after us set up to handle
  // (the web engine recovers from its own) goes to that handler first: when it recovers, the
  // instruction runs again and nothing crashed. Only the same fault again is a crash.
  bool chainedAlready = false;
  if (info && info->si_code > 0 && hasChainedHandler(index) && gIncident.load() == 0) {
    if (!faultSeenBefore(self, signal, reinterpret_cast<uintptr_t>(info->si_addr))) {
      callPrevious(index, signal, info, context);
      // A handler that put the default action back would let the retry end the process with no
      // report: the retry comes to us again.
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && !isOurs(current)) setOurs(index);
      return;
    }
    chainedAlready = true;
  }
  pid_t expected = 0;
  if (!gIncident.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // This thread faulted again after its own capture (in a handler called after ours).
      CrashSignals::dieWith(gIncidentSignal.load() ? gIncidentSignal.load() : signal);
    }
    // Another thread is capturing: wait for it to end the process, bounded by its watchdog.
    bool logged = false;
    if (gSecondLogged.compare_exchange_strong(logged, true)) {
      CrashSignals::writeLine("[Zozod][Info] a second thread crashed during crash handling\n");
    }
    for (unsigned i = 0; i < (gWatchdogSeconds.load() + 2) * 10; ++i) {
      timespec pause{0, 100 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    CrashSignals::dieWith(signal);
  }
  gIncidentSignal.store(signal);
  gIncidentMs.store(monotonicMs());
  armWatchdog();
  if (auto capture = gCapture.load()) capture(signal, info, static_cast<ucontext_t*>(context));
  if (!chainedAlready) callPrevious(index, signal, info, context);
  // Still alive: a handler after ours returned (some reset the action and return, which for a
  // signal sent from outside leaves the process running). End it the way the signal would.
  CrashSignals::dieWith(signal);
}

}  // namespace

constexpr int CrashSignals::kSignals[6];

bool CrashSignals::install(Capture capture) noexcept {
  gCapture.store(capture);
  AltStack::ensureForThread();
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) return false;
    if (!isOurs(current)) {
      gPrevious[i] = current;
      gHavePrevious[i] = true;
    }
    setOurs(i);
  }
  gInstalled.store(true);
  return true;
}

void CrashSignals::uninstall() noexcept {
  if (!gInstalled.exchange(false)) return;
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction current {};
    sigaction(kSignals[i], nullptr, &current);
    if (!isOurs(current)) continue;  // someone replaced ours since: leave theirs
    if (gHavePrevious[i]) {
      sigaction(kSignals[i], &gPrevious[i], nullptr);
    } else {
      struct sigaction defaults {};
      defaults.sa_handler = SIG_DFL;
      sigaction(kSignals[i], &defaults, nullptr);
    }
  }
}

bool CrashSignals::isInstalled() noexcept { return gInstalled.load(); }

int CrashSignals::reinstallIfReplaced() noexcept {
  if (!gInstalled.load()) return 0;
  int taken = 0;
  for (size_t i = 0; i < kCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0 || isOurs(current)) continue;
    gPrevious[i] = current;
    gHavePrevious[i] = true;
    setOurs(i);
    ++taken;
  }
  return taken;
}

void CrashSignals::setWatchdogSeconds(unsigned seconds) noexcept {
  gWatchdogSeconds.store(seconds);
}

unsigned CrashSignals::watchdogSeconds() noexcept { return gWatchdogSeconds.load(); }

int64_t CrashSignals::msSinceIncident() noexcept {
  const int64_t at = gIncidentMs.load();
  return at ? monotonicMs() - at : 0;
}

bool CrashSignals::hasIncident() noexcept { return gIncident.load() != 0; }
pid_t CrashSignals::incidentThread() noexcept { return gIncident.load(); }

void CrashSignals::dieWith(int signal) noexcept {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal, &defaults, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  syscall(SYS_tgkill, getpid(), ThreadList::currentTid(), signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Should the signal still not end us (another thread-level block we cannot lift), leave with the
  // shell's exit code for it.
  syscall(SYS_exit_group, 128 + signal);
  for (;;) {
  }
}

void CrashSignals::writeLine(const char* text) noexcept {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void CrashSignals::resetForTesting() noexcept {
  uninstall();
  gIncident.store(0);
  gIncidentSignal.store(0);
  gIncidentMs.store(0);
  gSecondLogged.store(false);
  for (auto& have : gHavePrevious) have = false;
  for (HandedFault& slot : gHanded) slot.tid.store(0);
}

}  // namespace sys
