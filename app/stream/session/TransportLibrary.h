// Loading the streaming transport at run time, and the table through which the app calls it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ferrolink/ferrolink.h"

namespace farview {

// Why the transport could not be loaded.
struct TransportLoadError {
  enum class Kind {
    kLibraryNotLoaded,  // no file at the path, or the loader refused it
    kMissingSymbol,     // the library lacks one of the entry points
  };
  Kind kind = Kind::kLibraryNotLoaded;
  std::string path;
  std::string symbol;  // the first missing entry point (kMissingSymbol only)
  std::string detail;  // the dynamic loader's own message
  std::string message() const;
};

// One loaded transport library; unloaded when the last reference goes.
class TransportLibrary {
 public:
  using Result = std::variant<std::shared_ptr<TransportLibrary>, TransportLoadError>;

  // FERROLINK_LIBRARY when set and non-empty, else libferrolink.so beside the executable (a build
  // tree), else ../lib/libferrolink.so from it (installed).
  static std::string defaultPath();

  // Opens the library and resolves all entry points; never throws or aborts.
  static Result open(const std::string& path);

  TransportLibrary(const TransportLibrary&) = delete;
  TransportLibrary& operator=(const TransportLibrary&) = delete;
  ~TransportLibrary();

  const std::string& path() const { return path_; }
  const FerrolinkFunctions& functions() const { return functions_; }

 private:
  TransportLibrary(void* handle, std::string path, const FerrolinkFunctions& functions);

  void* handle_;
  std::string path_;
  FerrolinkFunctions functions_;
};

// The table the app calls the transport through. Until a library is loaded (or after loading
// failed) every entry is a harmless no-op, so a call without a transport never crashes.
const FerrolinkFunctions& transport();

// The table of no-ops: connect fails with -1, rtt and net info report zeroes.
const FerrolinkFunctions& noopTransport();

// Loads the library at defaultPath() and makes it current; nullopt on success. A loaded library
// stays for the life of the process and later calls just report success. On failure the current
// table is left as it was and the next call tries again.
std::optional<TransportLoadError> loadTransport();

// Makes a table current (tests install a fake) and restores the previous one when destroyed.
// The table must outlive this object.
class ScopedTransport {
 public:
  explicit ScopedTransport(const FerrolinkFunctions& functions);
  ScopedTransport(const ScopedTransport&) = delete;
  ScopedTransport& operator=(const ScopedTransport&) = delete;
  ~ScopedTransport();

 private:
  const FerrolinkFunctions* previous_;
};

}  // namespace farview
