// Shared libraries opened when a feature first needs them, not by the dynamic linker at start:
// every library a program links costs its start symbol look-ups and relocations, whether or not
// that run uses it (a video codec library, with its own codecs' libraries, for a run that never
// streams).
//
// The code that calls such a library keeps calling its functions by name, through forwarders:
// functions of the same name and signature, defined with FARVIEW_LAZY_FORWARD in the program with
// the library's own header in scope (so a signature that differs from it does not compile), each
// calling the function resolved in the library. A feature asks load() at its start and fails
// there, with error(), when the library is missing; a forwarder reached anyway ends the process
// with that reason rather than jump to nothing.
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace base {

class LazyFunction;

class LazyLibrary {
 public:
  explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library on the first call (RTLD_NOW | RTLD_LOCAL, never closed) and resolves every
  // function forwarded to it, so that a library lacking one counts as missing before any is
  // called. Any thread; the first call opens it, concurrent ones wait for that.
  bool load();
  // Whether a load() succeeded already; never waits for one under way.
  bool isLoaded() const { return state_.load(std::memory_order_acquire) == kLoaded; }
  // Why it cannot be used: the dynamic linker's text, which names the library ("libx.so.1: cannot
  // open shared object file: ...", "...: undefined symbol: f"). Empty until a load failed.
  std::string error() const;
  std::string soname() const;

  // The first of `libraries` that cannot be loaded, as error() gives it; nothing when all load.
  static std::optional<std::string> loadAll(std::initializer_list<LazyLibrary*> libraries);

  // Tests: load() opens `soname` from the next call on, as if for the first time; the name it had.
  // Functions already resolved stay as they are (the old handle stays open), so threads that
  // already call into the library go on working; a forwarder not called before then is resolved
  // only by a successful load.
  std::string setSonameForTesting(std::string soname);

 private:
  friend class LazyFunction;
  enum State { kUnloaded, kLoaded, kFailed };

  void add(LazyFunction& function);
  // The function's address, loading the library first; ends the process when it cannot be had.
  void* require(LazyFunction& function);
  bool loadLocked();
  // Null (error_ says why) when the library lacks it.
  void* resolveLocked(LazyFunction& function);

  mutable std::mutex mutex_;
  std::atomic<State> state_{kUnloaded};
  std::string soname_;
  std::string error_;
  void* handle_ = nullptr;
  std::vector<LazyFunction*> functions_;
};

// Tests: while it lives, the library is looked for under a name no library has ("missing-" and its
// own), so that load() finds it missing however it is installed.
class ScopedMissingLibraryForTesting {
 public:
  explicit ScopedMissingLibraryForTesting(LazyLibrary& library)
      : library_(library), soname_(library.setSonameForTesting("missing-" + library.soname())) {}
  ~ScopedMissingLibraryForTesting() { library_.setSonameForTesting(soname_); }
  ScopedMissingLibraryForTesting(const ScopedMissingLibraryForTesting&) = delete;
  ScopedMissingLibraryForTesting& operator=(const ScopedMissingLibraryForTesting&) = delete;

 private:
  LazyLibrary& library_;
  std::string soname_;
};

// One function of a lazy library, resolved with the library. A static object (as
// FARVIEW_LAZY_FORWARD makes it), so that it is known to the library before anything loads it.
class LazyFunction {
 public:
  LazyFunction(LazyLibrary& library, const char* name) : library_(library), name_(name) {
    library.add(*this);
  }
  LazyFunction(const LazyFunction&) = delete;
  LazyFunction& operator=(const LazyFunction&) = delete;

  void* address() {
    void* resolved = address_.load(std::memory_order_acquire);
    return resolved ? resolved : library_.require(*this);
  }
  const char* name() const { return name_; }

 private:
  friend class LazyLibrary;
  LazyLibrary& library_;
  const char* name_;
  std::atomic<void*> address_{nullptr};
};

}  // namespace base

// Defines the C function `name`, as the library's header declares it, forwarding to the library
// `library` (an expression giving a base::LazyLibrary&). `parameters` is the parenthesised list
// with names, `arguments` the same names in parentheses.
#define FARVIEW_LAZY_FORWARD(library, result, name, parameters, arguments) \
  FARVIEW_LAZY_FUNCTION(library, name)                                     \
  FARVIEW_LAZY_FORWARDER result(name) parameters { return FARVIEW_LAZY_TARGET(name) arguments; }

// The parts, for a forwarder that needs a body of its own (a variadic function): the function's
// LazyFunction, the linkage of a forwarder and the resolved function, typed as the header has it.
// Forwarders stay inside the program: a library loaded later never binds to them, and a program
// that also links the real library reaches it only through them.
#define FARVIEW_LAZY_FUNCTION(library, name)          \
  namespace {                                         \
  base::LazyFunction name##Forwarded(library, #name); \
  }
#define FARVIEW_LAZY_FORWARDER extern "C" __attribute__((visibility("hidden")))
#define FARVIEW_LAZY_TARGET(name) reinterpret_cast<decltype(&name)>(name##Forwarded.address())
