// Test helper for programs that run their real main loop: serves it in short passes until
// `done` holds or `seconds` of the clock have gone by; false on the deadline.
#pragma once

#include <functional>

#include "base/Clock.h"
#include "base/RunLoop.h"

namespace base::test {

inline bool serveMainLoopUntil(const std::function<bool()>& done, double seconds) {
  const double end = Clock::now() + seconds;
  while (!done()) {
    if (Clock::now() > end) return false;
    RunLoop::main().runOnce(0.01);
  }
  return true;
}

}  // namespace base::test
