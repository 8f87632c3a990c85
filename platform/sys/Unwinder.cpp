#include "sys/Unwinder.h"

#define UNW_LOCAL_ONLY
#include <dlfcn.h>
#include <libunwind.h>

#include <atomic>
#include <cstring>

namespace sys {
namespace {

using InitLocal2 = int (*)(unw_cursor_t*, unw_context_t*, int);
using Step = int (*)(unw_cursor_t*);
using GetReg = int (*)(unw_cursor_t*, unw_regnum_t, unw_word_t*);
using GetContext = int (*)(unw_context_t*);

struct Entries {
  InitLocal2 initLocal2 = nullptr;
  Step step = nullptr;
  GetReg getReg = nullptr;
  GetContext getContext = nullptr;
};
Entries gEntries;
std::atomic<bool> gReady{false};

#if defined(__x86_64__)
constexpr const char* kInit = "_ULx86_64_init_local2";
constexpr const char* kStep = "_ULx86_64_step";
constexpr const char* kGetReg = "_ULx86_64_get_reg";
constexpr const char* kGetContext = "_Ux86_64_getcontext";
#elif defined(__aarch64__)
constexpr const char* kInit = "_ULaarch64_init_local2";
constexpr const char* kStep = "_ULaarch64_step";
constexpr const char* kGetReg = "_ULaarch64_get_reg";
constexpr const char* kGetContext = "_Uaarch64_getcontext";
#endif

size_t walk(unw_cursor_t& cursor, uintptr_t* out, size_t capacity) {
  size_t count = 0;
  while (count < capacity) {
    unw_word_t ip = 0;
    if (gEntries.getReg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) break;
    out[count++] = static_cast<uintptr_t>(ip);
    if (gEntries.step(&cursor) <= 0) break;
  }
  return count;
}

}  // namespace

bool Unwinder::prepare() noexcept {
  if (gReady.load()) return true;
  void* library = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  Entries entries;
  entries.initLocal2 = reinterpret_cast<InitLocal2>(dlsym(library, kInit));
  entries.step = reinterpret_cast<Step>(dlsym(library, kStep));
  entries.getReg = reinterpret_cast<GetReg>(dlsym(library, kGetReg));
  entries.getContext = reinterpret_cast<GetContext>(dlsym(library, kGetContext));
  if (!entries.initLocal2 || !entries.step || !entries.getReg || !entries.getContext) return false;
  gEntries = entries;
  gReady.store(true);
  // A first walk here makes the library set up its caches outside any signal handler.
  uintptr_t scratch[4];
  fromHere(scratch, 4);
  return true;
}

bool Unwinder::isReady() noexcept { return gReady.load(); }

size_t Unwinder::fromSignalContext(const ucontext_t* context, uintptr_t* out,
                                   size_t capacity) noexcept {
  if (!gReady.load() || !context || capacity == 0) return 0;
  // On x86_64 and aarch64 the library's context type is the kernel's ucontext.
  unw_context_t copy;
  std::memcpy(&copy, context, sizeof copy < sizeof *context ? sizeof copy : sizeof *context);
  unw_cursor_t cursor;
  if (gEntries.initLocal2(&cursor, &copy, UNW_INIT_SIGNAL_FRAME) < 0) return 0;
  return walk(cursor, out, capacity);
}

size_t Unwinder::fromHere(uintptr_t* out, size_t capacity) noexcept {
  if (!gReady.load() || capacity == 0) return 0;
  unw_context_t context;
  if (gEntries.getContext(&context) < 0) return 0;
  unw_cursor_t cursor;
  if (gEntries.initLocal2(&cursor, &context, 0) < 0) return 0;
  // Step over this function's own frame.
  if (gEntries.step(&cursor) <= 0) return 0;
  return walk(cursor, out, capacity);
}

}  // namespace sys
