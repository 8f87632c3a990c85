// The registers the crash reports keep, taken from a signal's machine context.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace sys {

#if defined(__x86_64__)
constexpr size_t kRegisterCount = 21;
#elif defined(__aarch64__)
constexpr size_t kRegisterCount = 34;
#endif

struct RegisterSet {
  uint64_t values[kRegisterCount];
};

// The register names in report order.
const char* const* registerNames() noexcept;
// Fills out from the machine context. Async-signal-safe.
void readRegisters(const ucontext_t* context, RegisterSet& out) noexcept;
// The thread-state heading and code type texts for this architecture.
const char* threadStateTitle() noexcept;
const char* codeTypeText() noexcept;

}  // namespace sys
