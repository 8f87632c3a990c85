// A per-thread alternate signal stack with a guard page below it, so a thread whose own stack
// overflowed can still run the crash handler.
#pragma once

#include <cstddef>

namespace sys {

class AltStack {
 public:
  static constexpr size_t kSize = 128 * 1024;
  // Installs one for the calling thread unless it has one. False when the mapping failed.
  // The stack lives as long as the thread's registration (see releaseForThread).
  static bool ensureForThread() noexcept;
  // Removes and unmaps the calling thread's stack when ensureForThread made it.
  static void releaseForThread() noexcept;
};

}  // namespace sys
