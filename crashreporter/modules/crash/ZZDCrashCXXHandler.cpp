#include "modules/crash/ZZDCrashCXXHandler.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>

#include "modules/crash/ZZDCrashCapture.h"
#include "sys/Unwinder.h"

namespace zozod {
namespace {

std::mutex gMutex;
std::terminate_handler gPrevious = nullptr;
bool gInstalled = false;
std::atomic<bool> gTerminating{false};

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

// Whether a return address lies in the C++ runtime or the unwinder's library.
bool isRuntimeFrame(uint64_t address) {
  Dl_info info{};
  // A return address points after the call; one byte back is inside the calling function.
  if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0 || !info.dli_fname) return false;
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
    uint64_t frames[128];
    size_t count = sys::Unwinder::fromHere(reinterpret_cast<uintptr_t*>(frames), 128);
    // An exception no one catches calls terminate before the stack is unwound, so the throw site
    // is still there, under this handler and the C++ runtime's frames (the throw, and through a
    // noexcept boundary the unwinder and the personality routine too): those go.
    size_t first = count > 0 ? 1 : 0;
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
  std::lock_guard<std::mutex> lock(gMutex);
  if (gInstalled) return true;
  gPrevious = std::set_terminate(onTerminate);
  gInstalled = true;
  return true;
}

void ZZDCrashCXXHandler::uninstall() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gInstalled) return;
  // Put the earlier handler back only when ours is still the one set.
  std::terminate_handler current = std::get_terminate();
  if (current == onTerminate) std::set_terminate(gPrevious);
  gInstalled = false;
}

}  // namespace zozod
