#include "base/ThreadHooks.h"

#include <atomic>

namespace base {
namespace {

std::atomic<ThreadHooks::Hook> gStart{nullptr};
std::atomic<ThreadHooks::Hook> gExit{nullptr};
// Which start hook this thread ran (a new one set later runs again).
thread_local ThreadHooks::Hook tStarted = nullptr;

}  // namespace

void ThreadHooks::set(Hook onStart, Hook onExit) {
  gExit.store(onExit);
  gStart.store(onStart);
}

void ThreadHooks::enter() {
  const Hook start = gStart.load(std::memory_order_acquire);
  if (start && start != tStarted) {
    tStarted = start;
    start();
  }
}

void ThreadHooks::exit() {
  if (!tStarted) return;
  tStarted = nullptr;
  if (const Hook hook = gExit.load()) hook();
}

}  // namespace base
