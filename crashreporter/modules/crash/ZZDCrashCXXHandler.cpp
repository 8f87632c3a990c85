#include "modules/crash/ZZDCrashCXXHandler.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZZD_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZZD_ASAN 1
#endif
#if defined(ZZD_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "modules/crash/ZZDCrashCapture.h"
#include "sys/Unwinder.h"

namespace zozod {
namespace {

// The C++ runtime's throw entry, which the program's own goes on to.
using ThrowEntry = void (*)(void*, std::type_info*, void (*)(void*));
ThrowEntry nextThrow() {
  static std::atomic<ThrowEntry> next{nullptr};
  ThrowEntry entry = next.load(std::memory_order_acquire);
  if (!entry) {
    entry = reinterpret_cast<ThrowEntry>(dlsym(RTLD_NEXT, "__cxa_throw"));
    next.store(entry, std::memory_order_release);
  }
  return entry;
}

std::mutex gMutex;
std::terminate_handler gPrevious = nullptr;
bool gInstalled = false;
std::atomic<bool> gTerminating{false};
// Read by every throw in the process: whether to keep its stack.
std::atomic<bool> gRecordThrows{false};

// The stacks of a thread's latest throws, each with the thrown object: by terminate the stack of
// a rethrown exception (std::rethrow_exception, a future's get) is no longer the thrower's. A few
// are kept because an exception held for a later rethrow may see other throws in between.
constexpr size_t kThrowFrames = 128;
constexpr size_t kThrowRecords = 4;
struct ThrowRecord {
  const void* object;
  size_t count;
  uint64_t frames[kThrowFrames];
};
struct ThreadThrows {
  ThrowRecord records[kThrowRecords];
  size_t next;
};
thread_local ThreadThrows tThrows;  // plain data: no destructor to register per thread

// The object of the exception being handled (the thrown object, the one __cxa_throw was given).
// An exception_ptr holds just that pointer in both C++ runtimes of the Itanium ABI.
const void* currentExceptionObject() {
  std::exception_ptr current = std::current_exception();
  static_assert(sizeof current == sizeof(void*));
  const void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
  return object;
}

const ThrowRecord* throwRecordOf(const void* object) {
  if (!object) return nullptr;
  for (const ThrowRecord& record : tThrows.records) {
    if (record.object == object && record.count > 0) return &record;
  }
  return nullptr;
}

__attribute__((noinline)) void recordThrow(const void* object) {
  ThrowRecord& record = tThrows.records[tThrows.next++ % kThrowRecords];
  record.object = object;
  // The first two return addresses are in this function and in the throw entry that called it;
  // the throw entry's caller threw.
  constexpr size_t kOwnFrames = 2;
  uint64_t frames[kThrowFrames + kOwnFrames];
  const size_t count =
      sys::Unwinder::fromHere(reinterpret_cast<uintptr_t*>(frames), kThrowFrames + kOwnFrames);
  record.count = count > kOwnFrames ? count - kOwnFrames : 0;
  if (record.count) {
    std::memcpy(record.frames, frames + kOwnFrames, record.count * sizeof(uint64_t));
  }
}

std::string demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled ? demangled : name;
  std::free(demangled);
  return text;
}

template <typename T>
std::string format(const char* pattern, T value) {
  char buffer[1000];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Whether a return address lies in the C++ runtime, the unwinder's library or our throw entry.
bool isRuntimeFrame(uint64_t address) {
  Dl_info info{};
  // A return address points after the call; one byte back is inside the calling function.
  if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0 || !info.dli_fname) return false;
  if (info.dli_saddr == reinterpret_cast<void*>(&__cxxabiv1::__cxa_throw)) return true;
  const std::string_view file = info.dli_fname;
  const std::string_view name = file.substr(file.rfind('/') + 1);
  return name.starts_with("libstdc++") || name.starts_with("libgcc_s") ||
         name.starts_with("libc++abi") || name.starts_with("libunwind");
}

[[noreturn]] void onTerminate() {
  // A second thread terminating waits for the first, which ends the process.
  bool expected = false;
  if (gTerminating.compare_exchange_strong(expected, true) && std::current_exception()) {
    std::string typeName, reason;
    ZZDCrashCXXHandler::describeCurrentException(typeName, reason);
    uint64_t frames[kThrowFrames];
    size_t count = 0;
    size_t first = 0;
    if (const ThrowRecord* record = throwRecordOf(currentExceptionObject())) {
      // The stack where the exception was thrown, whether or not it was rethrown since.
      count = record->count;
      std::memcpy(frames, record->frames, count * sizeof(uint64_t));
    } else {
      // Thrown before the handler was installed: an exception no one catches calls terminate
      // before the stack is unwound, so the throw site is still there, under this handler.
      count = sys::Unwinder::fromHere(reinterpret_cast<uintptr_t*>(frames), kThrowFrames);
      first = count > 0 ? 1 : 0;
    }
    // The C++ runtime's frames go (a throw inside the runtime's own code, and through a noexcept
    // boundary the unwinder and the personality routine): the first frame is the thrower.
    while (first < count && isRuntimeFrame(frames[first])) ++first;
    if (first == count) first = 0;  // nothing but the runtime: keep everything
    ZZDCrashCapture::setPendingException(typeName.c_str(), reason.c_str(), frames + first,
                                         count - first);
  }
  std::terminate_handler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    previous = gPrevious;
  }
  if (previous && previous != onTerminate) previous();
  std::abort();
}

}  // namespace

void ZZDCrashCXXHandler::describeCurrentException(std::string& typeName, std::string& reason) {
  std::type_info* type = abi::__cxa_current_exception_type();
  typeName = type ? demangle(type->name()) : "";
  reason.clear();
  try {
    throw;
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (const std::exception* error) {
    reason = error ? error->what() : "";
  } catch (char value) {
    reason = format("%d", value);
  } catch (short value) {
    reason = format("%d", value);
  } catch (int value) {
    reason = format("%d", value);
  } catch (long value) {
    reason = format("%ld", value);
  } catch (long long value) {
    reason = format("%lld", value);
  } catch (unsigned char value) {
    reason = format("%u", value);
  } catch (unsigned short value) {
    reason = format("%u", value);
  } catch (unsigned int value) {
    reason = format("%u", value);
  } catch (unsigned long value) {
    reason = format("%lu", value);
  } catch (unsigned long long value) {
    reason = format("%llu", value);
  } catch (float value) {
    reason = format("%f", static_cast<double>(value));
  } catch (double value) {
    reason = format("%f", value);
  } catch (long double value) {
    reason = format("%Lf", value);
  } catch (const char* value) {  // a thrown char* lands here too
    reason = value ? value : "";
  } catch (...) {
  }
}

bool ZZDCrashCXXHandler::install() {
  // Looked up now, not at the process's first throw: that may come at a crash, and the look-up
  // takes the dynamic loader's lock.
  nextThrow();
  std::lock_guard<std::mutex> lock(gMutex);
  if (gInstalled) return true;
  gPrevious = std::set_terminate(onTerminate);
  gInstalled = true;
  gRecordThrows.store(sys::Unwinder::isReady(), std::memory_order_relaxed);
  return true;
}

void ZZDCrashCXXHandler::uninstall() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gInstalled) return;
  // Put the earlier handler back only when ours is still the one set.
  std::terminate_handler current = std::get_terminate();
  if (current == onTerminate) std::set_terminate(gPrevious);
  gInstalled = false;
  gRecordThrows.store(false, std::memory_order_relaxed);
}

}  // namespace zozod

// The program's own throw entry: it keeps the throw's stack for the report of an exception no one
// catches, then goes on to the C++ runtime's.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  const zozod::ThrowEntry next = zozod::nextThrow();
  if (zozod::gRecordThrows.load(std::memory_order_relaxed)) zozod::recordThrow(object);
#if defined(ZZD_ASAN)
  // This entry stands in for the sanitizer's own, which tells it that the frames between here and
  // the catch are left without returning (else their stack poison stays behind).
  __asan_handle_no_return();
#endif
  if (!next) std::abort();
  next(object, type, destructor);
  __builtin_unreachable();
}
}  // namespace __cxxabiv1
