// Stack walks by the unwind tables (Debian's libraries keep no frame pointers), from a signal's
// machine context or from the calling point. The unwinding library is loaded privately at
// prepare(), so its _Unwind_* entries never stand in for the C++ runtime's own.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace sys {

class Unwinder {
 public:
  // Loads the unwinder; call once outside any signal handler. False when it is missing.
  static bool prepare() noexcept;
  static bool isReady() noexcept;

  // Return addresses from the interrupted point of a signal (the first is its pc), at most
  // capacity. Returns the count, 0 when unprepared. Safe inside a signal handler once prepared.
  static size_t fromSignalContext(const ucontext_t* context, uintptr_t* out,
                                  size_t capacity) noexcept;
  // The same from the caller's own frame (its caller first).
  static size_t fromHere(uintptr_t* out, size_t capacity) noexcept;
};

}  // namespace sys
