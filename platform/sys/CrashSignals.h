// The fatal-signal layer: handlers for the six fatal signals on an alternate stack, one claimed
// incident per process, a watchdog that ends the process with the original signal, the handlers
// that were there before called after ours, and the process ended by the original signal when
// it is still alive afterwards. A fault of the code (not a signal sent from outside) goes to an
// earlier handler first: one that recovers from it (by fixing the memory, or moving the thread
// on) makes it no crash; the same fault coming back is one.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace sys {

class CrashSignals {
 public:
  static constexpr int kSignals[6] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

  // Runs on the crashing thread inside the handler, with the fatal signals blocked: it may only do
  // async-signal-safe work.
  using Capture = void (*)(int signal, siginfo_t* info, ucontext_t* context);

  // Installs the handlers (again: a handler that is already ours is never saved as the previous
  // one). Gives the calling thread an alternate stack.
  static bool install(Capture capture) noexcept;
  // Puts the saved handlers back. Outside a crash only.
  static void uninstall() noexcept;
  static bool isInstalled() noexcept;
  // Re-installs ours where someone replaced it, keeping theirs as the one to call after ours.
  // Returns how many signals were taken back.
  static int reinstallIfReplaced() noexcept;

  // Seconds the watchdog allows from the fault to the end (0: no watchdog).
  static void setWatchdogSeconds(unsigned seconds) noexcept;
  static unsigned watchdogSeconds() noexcept;
  // Milliseconds since the incident was claimed (0 without one). Async-signal-safe.
  static int64_t msSinceIncident() noexcept;
  // True once a fatal signal has been claimed by a thread.
  static bool hasIncident() noexcept;
  static pid_t incidentThread() noexcept;

  // Ends the process with sig and its default action. Async-signal-safe; does not return.
  [[noreturn]] static void dieWith(int signal) noexcept;

  // Writes text to stderr. Async-signal-safe.
  static void writeLine(const char* text) noexcept;

  // Tests: forget the incident and the saved handlers.
  static void resetForTesting() noexcept;
};

}  // namespace sys
