// The threads of this process, read from /proc/self/task with raw system calls so the crash path
// can list them without the allocator, and the names our own threads registered.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace sys {

class ThreadList {
 public:
  static constexpr size_t kNameSize = 64;

  // Fills out with up to capacity thread ids, the main thread (tid == pid) first. Returns the
  // number written. Async-signal-safe.
  static size_t collect(pid_t* out, size_t capacity) noexcept;

  // The kernel id of the calling thread. Async-signal-safe.
  static pid_t currentTid() noexcept;

  // Names a thread in the fixed table (and the kernel's comm, cut to 15 bytes). The table keeps up
  // to 256 threads; a thread that ends should unregister.
  static void registerName(pid_t tid, const char* name) noexcept;
  static void unregisterName(pid_t tid) noexcept;

  // The thread's name into out (NUL-terminated, at most size-1 bytes): the registered one, else
  // its comm, "" when the comm equals the process's own name (an unnamed thread).
  // Async-signal-safe.
  static void name(pid_t tid, char* out, size_t size) noexcept;
  static std::string name(pid_t tid);
};

}  // namespace sys
