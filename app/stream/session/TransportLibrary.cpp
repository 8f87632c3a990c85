#include "stream/session/TransportLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "sys/ElfImages.h"

namespace farview {
namespace {

#define FERROLINK_NOOP(ret, name, params, args) \
  ret noop_##name params { return ret(); }
FERROLINK_FUNCTIONS(FERROLINK_NOOP)
#undef FERROLINK_NOOP

// Without a transport nothing can connect; say so rather than pretend a session started.
int noopConnect(_StreamParams*) { return -1; }

int noopRtt(uint32_t* rtt, uint32_t* variance) {
  if (rtt) *rtt = 0;
  if (variance) *variance = 0;
  return 0;
}

void noopNetInfo(NetInfo* info) {
  if (info) std::memset(info, 0, sizeof(*info));
}

FerrolinkFunctions makeNoopTable() {
  FerrolinkFunctions table{};
#define FERROLINK_ASSIGN(ret, name, params, args) table.name = &noop_##name;
  FERROLINK_FUNCTIONS(FERROLINK_ASSIGN)
#undef FERROLINK_ASSIGN
  table.vivuv_connect = &noopConnect;
  table.vivuv_rtt = &noopRtt;
  table.vivuv_get_net_info = &noopNetInfo;
  return table;
}

const FerrolinkFunctions kNoopTable = makeNoopTable();

std::atomic<const FerrolinkFunctions*> gCurrent{&kNoopTable};

std::string loaderMessage() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

std::string TransportLoadError::message() const {
  switch (kind) {
    case Kind::kMissingSymbol:
      return "The transport library " + path + " lacks the function " + symbol + ".";
    case Kind::kLibraryNotLoaded:
      break;
  }
  return "The transport library " + path + " could not be loaded" +
         (detail.empty() ? std::string(".") : ": " + detail);
}

std::string TransportLibrary::defaultPath() {
  if (const char* configured = std::getenv("FERROLINK_LIBRARY"); configured && *configured) {
    return configured;
  }
  std::string executable(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  if (length <= 0 || static_cast<size_t>(length) >= executable.size()) {
    return "libferrolink.so";
  }
  executable.resize(static_cast<size_t>(length));
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  // Beside the program in a build tree; in ../lib when installed (bin/farview, lib/...).
  const std::string beside = folder + "libferrolink.so";
  const std::string installed = folder + "../lib/libferrolink.so";
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

TransportLibrary::Result TransportLibrary::open(const std::string& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    return TransportLoadError{
        TransportLoadError::Kind::kLibraryNotLoaded, path, {}, loaderMessage()};
  }
  FerrolinkFunctions functions{};
  std::optional<TransportLoadError> missing;
#define FERROLINK_RESOLVE(ret, name, params, args)                                        \
  if (!missing) {                                                                         \
    dlerror();                                                                            \
    void* address = dlsym(handle, #name);                                                 \
    if (address) {                                                                        \
      functions.name = reinterpret_cast<decltype(functions.name)>(address);               \
    } else {                                                                              \
      missing = TransportLoadError{TransportLoadError::Kind::kMissingSymbol, path, #name, \
                                   loaderMessage()};                                      \
    }                                                                                     \
  }
  FERROLINK_FUNCTIONS(FERROLINK_RESOLVE)
#undef FERROLINK_RESOLVE
  if (missing) {
    dlclose(handle);
    return *missing;
  }
  // A crash inside the library is then reported against it.
  sys::ElfImages::loaded();
  return std::shared_ptr<TransportLibrary>(new TransportLibrary(handle, path, functions));
}

TransportLibrary::TransportLibrary(void* handle, std::string path,
                                   const FerrolinkFunctions& functions)
    : handle_(handle), path_(std::move(path)), functions_(functions) {}

TransportLibrary::~TransportLibrary() {
  // Never leave the app calling into an unloaded library.
  const FerrolinkFunctions* mine = &functions_;
  gCurrent.compare_exchange_strong(mine, &kNoopTable);
  dlclose(handle_);
}

const FerrolinkFunctions& transport() { return *gCurrent.load(std::memory_order_acquire); }

const FerrolinkFunctions& noopTransport() { return kNoopTable; }

std::optional<TransportLoadError> loadTransport() {
  static std::mutex mutex;
  // Kept for the life of the process: the transport's own threads may outlive any owner here.
  static std::shared_ptr<TransportLibrary>* loaded = nullptr;
  std::lock_guard lock(mutex);
  if (loaded) return std::nullopt;
  auto result = TransportLibrary::open(TransportLibrary::defaultPath());
  if (auto* error = std::get_if<TransportLoadError>(&result)) return *error;
  loaded = new std::shared_ptr<TransportLibrary>(
      std::get<std::shared_ptr<TransportLibrary>>(std::move(result)));
  gCurrent.store(&(*loaded)->functions(), std::memory_order_release);
  return std::nullopt;
}

ScopedTransport::ScopedTransport(const FerrolinkFunctions& functions)
    : previous_(gCurrent.exchange(&functions, std::memory_order_acq_rel)) {}

ScopedTransport::~ScopedTransport() { gCurrent.store(previous_, std::memory_order_release); }

}  // namespace farview
