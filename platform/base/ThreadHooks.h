// Per-thread set-up for the threads base makes (the worker pool, the delay thread): a layer above
// base (the crash capture) gives each one an alternate signal stack, so a stack overflow on it
// is still reported. Threads already running take the start hook before their next job.
#pragma once

namespace base {

class ThreadHooks {
 public:
  using Hook = void (*)();
  // One pair for the process; nullptr removes a hook.
  static void set(Hook onStart, Hook onExit);
  // Called by base's threads: before their first job (once per thread, also for threads that were
  // already running when the hook was set), and before they end.
  static void enter();
  static void exit();
};

}  // namespace base
