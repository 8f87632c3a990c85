// Reads of this process's own memory that fail instead of faulting: a bad pointer met while walking
// a stack or reading a crashed thread's state gives false, never a second signal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

class SafeMemory {
 public:
  // Copies size bytes at address into out. Async-signal-safe (one system call).
  static bool read(uintptr_t address, void* out, size_t size) noexcept;
  template <typename T>
  static bool readValue(uintptr_t address, T& out) noexcept {
    return read(address, &out, sizeof(T));
  }
};

}  // namespace sys
