#include "sys/AltStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {
namespace {
thread_local void* tMapping = nullptr;
size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
}  // namespace

bool AltStack::ensureForThread() noexcept {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
  const size_t guard = pageSize();
  void* mapping = mmap(nullptr, guard + kSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return false;
  mprotect(mapping, guard, PROT_NONE);  // the stack grows down into the guard
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + guard;
  stack.ss_size = kSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, guard + kSize);
    return false;
  }
  tMapping = mapping;
  return true;
}

void AltStack::releaseForThread() noexcept {
  if (!tMapping) return;
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  sigaltstack(&disable, nullptr);
  munmap(tMapping, pageSize() + kSize);
  tMapping = nullptr;
}

}  // namespace sys
