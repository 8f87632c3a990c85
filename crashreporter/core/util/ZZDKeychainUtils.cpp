#include "core/util/ZZDKeychainUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/Container.h"
#include "base/ProcessInfo.h"
#include "base/Strings.h"
#include "base/Value.h"

namespace zozod {

namespace fs = std::filesystem;

namespace {

std::mutex gDirectoryMutex;
fs::path gDirectory;

constexpr const char* kStoreFile = "keychain.json";
constexpr const char* kLockFile = "keychain.lock";
// A few small items: a file far beyond that is not the store.
constexpr size_t kMaxStoreFileSize = size_t{4} << 20;

// How often a held lock is tried again.
constexpr double kLockRetryPeriod = 0.005;

// Holds the store's lock file for the duration of one read or change.
class StoreLock {
 public:
  // Another holder keeping the lock for longer than kLockTimeout (a process hung, or stopped in a
  // debugger) makes the call fail rather than wait for ever.
  StoreLock(const fs::path& directory, bool exclusive) {
    fd_ = ::open((directory / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    const double deadline = base::Clock::now() + ZZDKeychainUtils::kLockTimeout;
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || base::Clock::now() >= deadline) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      base::Clock::sleepFor(kLockRetryPeriod);
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool prepareDirectory(const fs::path& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (!fs::is_directory(directory)) return false;
  return ::chmod(directory.c_str(), 0700) == 0;
}

enum class LoadFailure { kNone, kUnreadable, kUnparseable };

// The items as stored: nullopt when the file exists but cannot be read (`why` tells whether the
// read failed or the bytes are not a store).
std::optional<base::Value> loadItems(const fs::path& directory, LoadFailure* why = nullptr) {
  if (why) *why = LoadFailure::kNone;
  fs::path file = directory / kStoreFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) return base::Value::array();
  // A folder, device or FIFO in its place, an I/O error, or far more than a few items.
  std::optional<std::string> text = base::readDataFile(file, kMaxStoreFileSize).bytes;
  if (!text) {
    if (why) *why = LoadFailure::kUnreadable;
    return std::nullopt;
  }
  auto parsed = base::parseJson(*text);
  const base::Value* items =
      parsed && parsed->is_object() ? &base::member(*parsed, "items") : nullptr;
  if (!items || !items->is_array()) {
    if (why) *why = LoadFailure::kUnparseable;
    return std::nullopt;
  }
  return *items;
}

bool saveItems(const fs::path& directory, const base::Value& items) {
  base::Value store = base::Value::object();
  store["items"] = items;
  fs::path file = directory / kStoreFile;
  if (!base::writeFileAtomically(file, base::toJsonString(store))) return false;
  return ::chmod(file.c_str(), 0600) == 0;
}

bool matches(const base::Value& item, std::string_view account, std::string_view service) {
  return base::getString(item, "account") == account && base::getString(item, "service") == service;
}

bool failWith(ZZDError* error, int64_t code, const char* text) {
  setError(error, code, text);
  return false;
}

// Reads without taking the lock (the caller holds it).
std::optional<std::string> readLocked(const fs::path& directory, std::string_view account,
                                      std::string_view service, ZZDError* error) {
  auto items = loadItems(directory);
  if (!items) {
    failWith(error, ZZDKeychainUtils::kErrSecDecode, "The keychain store cannot be read");
    return std::nullopt;
  }
  for (const auto& item : *items) {
    if (!matches(item, account, service)) continue;
    const base::Value& data = base::member(item, "data");
    if (!data.is_string()) {
      failWith(error, ZZDKeychainUtils::kMissingArgument, "The item has no password");
      return std::nullopt;
    }
    auto bytes = base::base64DecodeStrict(data.get<std::string>());
    if (!bytes || !base::isValidUtf8(*bytes)) {
      failWith(error, ZZDKeychainUtils::kUnreadablePassword, "The item's password is unreadable");
      return std::nullopt;
    }
    return *bytes;
  }
  return std::nullopt;
}

}  // namespace

fs::path ZZDKeychainUtils::storeDirectory() {
  {
    std::lock_guard guard(gDirectoryMutex);
    if (!gDirectory.empty()) return gDirectory;
  }
  return base::Container::libraryDirectory() / "Keychains";
}

void ZZDKeychainUtils::setStoreDirectory(const fs::path& directory) {
  std::lock_guard guard(gDirectoryMutex);
  gDirectory = directory;
}

std::optional<std::string> ZZDKeychainUtils::getPasswordForUsername(
    std::optional<std::string_view> username, std::optional<std::string_view> serviceName,
    ZZDError* error) {
  if (!username || !serviceName) {
    failWith(error, kMissingArgument, "Missing account or service");
    return std::nullopt;
  }
  if (error) *error = ZZDError{};
  fs::path directory = storeDirectory();
  if (!fs::exists(directory / kStoreFile)) return std::nullopt;
  StoreLock lock(directory, false);
  if (!lock.held()) {
    failWith(error, kErrSecIO, "The keychain store cannot be locked");
    return std::nullopt;
  }
  return readLocked(directory, *username, *serviceName, error);
}

bool ZZDKeychainUtils::storeUsername(std::optional<std::string_view> username,
                                     std::optional<std::string_view> password,
                                     std::optional<std::string_view> serviceName,
                                     bool updateExisting, ZZDError* error) {
  return storeUsername(username, password, serviceName, updateExisting, kAccessibleAlways, error);
}

bool ZZDKeychainUtils::storeUsername(std::optional<std::string_view> username,
                                     std::optional<std::string_view> password,
                                     std::optional<std::string_view> serviceName,
                                     bool updateExisting, std::string_view accessibility,
                                     ZZDError* error) {
  if (!username || !password || !serviceName) {
    return failWith(error, kMissingArgument, "Missing account, password or service");
  }
  fs::path directory = storeDirectory();
  if (!prepareDirectory(directory)) return failWith(error, kErrSecIO, "No keychain folder");
  StoreLock lock(directory, true);
  if (!lock.held()) return failWith(error, kErrSecIO, "The keychain store cannot be locked");

  ZZDError readError;
  std::optional<std::string> existing = readLocked(directory, *username, *serviceName, &readError);
  // A store whose bytes are not a store can only be replaced, and an unreadable item is replaced
  // by the new one; a store that could not be read at all (an I/O error) is left alone, or a
  // passing failure would wipe every other item.
  LoadFailure why = LoadFailure::kNone;
  auto loaded = loadItems(directory, &why);
  if (why == LoadFailure::kUnreadable) {
    return failWith(error, kErrSecIO, "The keychain store cannot be read");
  }
  auto items = loaded.value_or(base::Value::array());
  if (readError.code == kUnreadablePassword) {
    base::Value kept = base::Value::array();
    for (const auto& item : items) {
      if (!matches(item, *username, *serviceName)) kept.push_back(item);
    }
    items = std::move(kept);
  } else if (readError.code != 0 && readError.code != kErrSecDecode) {
    if (error) *error = readError;
    return false;
  }
  if (existing && (*existing == *password || !updateExisting)) return true;

  base::Value item = base::Value::object();
  item["service"] = std::string(*serviceName);
  item["account"] = std::string(*username);
  item["label"] = std::string(*serviceName);
  item["accessibility"] = std::string(accessibility);
  item["data"] = base::base64Encode(*password);
  bool replaced = false;
  for (auto& stored : items) {
    if (matches(stored, *username, *serviceName)) {
      stored = item;
      replaced = true;
    }
  }
  if (!replaced) items.push_back(std::move(item));
  if (!saveItems(directory, items)) {
    return failWith(error, kErrSecIO, "The keychain store cannot be written");
  }
  return true;
}

namespace {

// Removes the items `select` picks; not found when there are none.
template <class Select>
bool removeItems(Select select, ZZDError* error) {
  fs::path directory = ZZDKeychainUtils::storeDirectory();
  if (!fs::exists(directory / kStoreFile)) {
    return failWith(error, ZZDKeychainUtils::kErrSecItemNotFound, "The item was not found");
  }
  StoreLock lock(directory, true);
  if (!lock.held()) {
    return failWith(error, ZZDKeychainUtils::kErrSecIO, "The keychain store cannot be locked");
  }
  auto items = loadItems(directory);
  if (!items) return failWith(error, ZZDKeychainUtils::kErrSecDecode, "Unreadable keychain");
  base::Value kept = base::Value::array();
  for (const auto& item : *items) {
    if (!select(item)) kept.push_back(item);
  }
  if (kept.size() == items->size()) {
    return failWith(error, ZZDKeychainUtils::kErrSecItemNotFound, "The item was not found");
  }
  if (!saveItems(directory, kept)) {
    return failWith(error, ZZDKeychainUtils::kErrSecIO, "The keychain store cannot be written");
  }
  return true;
}

}  // namespace

bool ZZDKeychainUtils::deleteItemForUsername(std::optional<std::string_view> username,
                                             std::optional<std::string_view> serviceName,
                                             ZZDError* error) {
  if (!username || !serviceName) {
    return failWith(error, kMissingArgument, "Missing account or service");
  }
  return removeItems(
      [&](const base::Value& item) { return matches(item, *username, *serviceName); }, error);
}

bool ZZDKeychainUtils::purgeItemsForServiceName(std::optional<std::string_view> serviceName,
                                                ZZDError* error) {
  if (!serviceName) return failWith(error, kMissingArgument, "Missing service");
  return removeItems(
      [&](const base::Value& item) { return base::getString(item, "service") == *serviceName; },
      error);
}

}  // namespace zozod
