#include "base/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace base {

namespace {

std::string lastDlError(const std::string& fallback) {
  const char* text = dlerror();
  return text ? text : fallback;
}

}  // namespace

bool LazyLibrary::load() {
  const State state = state_.load(std::memory_order_acquire);
  if (state != kUnloaded) return state == kLoaded;
  std::lock_guard lock(mutex_);
  return loadLocked();
}

bool LazyLibrary::loadLocked() {
  if (state_.load(std::memory_order_relaxed) != kUnloaded) return state_ == kLoaded;
  dlerror();
  handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = lastDlError(soname_ + ": cannot be opened");
    state_.store(kFailed, std::memory_order_release);
    return false;
  }
  // Looked up in the library and what it depends on, never in the program: a program that defines
  // forwarders of the same names gets the library's own functions here.
  std::vector<void*> addresses;
  addresses.reserve(functions_.size());
  for (LazyFunction* function : functions_) {
    void* address = resolveLocked(*function);
    if (!address) {
      state_.store(kFailed, std::memory_order_release);
      return false;
    }
    addresses.push_back(address);
  }
  for (size_t i = 0; i < functions_.size(); ++i) {
    functions_[i]->address_.store(addresses[i], std::memory_order_release);
  }
  state_.store(kLoaded, std::memory_order_release);
  return true;
}

std::string LazyLibrary::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string LazyLibrary::soname() const {
  std::lock_guard lock(mutex_);
  return soname_;
}

std::optional<std::string> LazyLibrary::loadAll(std::initializer_list<LazyLibrary*> libraries) {
  for (LazyLibrary* library : libraries) {
    if (!library->load()) return library->error();
  }
  return std::nullopt;
}

std::string LazyLibrary::setSonameForTesting(std::string soname) {
  std::lock_guard lock(mutex_);
  error_.clear();
  state_.store(kUnloaded);
  return std::exchange(soname_, std::move(soname));
}

void LazyLibrary::add(LazyFunction& function) {
  std::lock_guard lock(mutex_);
  functions_.push_back(&function);
}

void* LazyLibrary::resolveLocked(LazyFunction& function) {
  dlerror();
  void* address = dlsym(handle_, function.name());
  if (!address) error_ = lastDlError(soname_ + ": undefined symbol: " + function.name());
  return address;
}

void* LazyLibrary::require(LazyFunction& function) {
  std::lock_guard lock(mutex_);
  if (loadLocked()) {
    void* address = function.address_.load(std::memory_order_acquire);
    // One made after the library was loaded.
    if (!address && (address = resolveLocked(function))) function.address_.store(address);
    if (address) return address;
  }
  // Only a caller that skipped its feature's load() check gets here: ending the process with the
  // reason says what is missing, where a call through nothing would only crash.
  std::fprintf(stderr, "%s is needed for %s, and cannot be used: %s\n", soname_.c_str(),
               function.name(), error_.c_str());
  std::abort();
}

}  // namespace base
