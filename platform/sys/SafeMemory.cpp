#include "sys/SafeMemory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace sys {

bool SafeMemory::read(uintptr_t address, void* out, size_t size) noexcept {
  if (size == 0) return true;
  if (address == 0) return false;
  struct iovec local {
    out, size
  };
  struct iovec remote {
    reinterpret_cast<void*>(address), size
  };
  // The kernel copies for us and answers EFAULT on an unmapped or unreadable page.
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return copied == static_cast<ssize_t>(size);
}

}  // namespace sys
