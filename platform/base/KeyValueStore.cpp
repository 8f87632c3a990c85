#include "base/KeyValueStore.h"

#include <fcntl.h>
#include <lmdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "base/Container.h"
#include "base/KeyValueStoreFile.h"
#include "base/KeyedArchiver.h"
#include "base/SetAside.h"

namespace base {

namespace {

// Each stored value starts with a tag byte naming its kind. Values written since checksums came
// carry kChecked in the tag and a CRC-32C of the key, tag and payload after it; older values are
// the tag and the payload alone, and are rewritten with a checksum when the store opens.
enum Tag : uint8_t { kBytes = 1, kInt64 = 2, kDouble = 3, kBool = 4 };
constexpr uint8_t kChecked = 0x80;
constexpr size_t kChecksumSize = 4;

constexpr size_t kInitialMapSize = size_t{1} << 20;
constexpr size_t kMaximumMapSize = size_t{1} << 40;
constexpr unsigned kMaxReaders = 512;
constexpr size_t kMaxKeySize = 511;
constexpr int kMaxRetries = 64;
// The lock file's size for kMaxReaders reader slots is about 33 KB; its blocks are reserved
// before the library maps it.
constexpr off_t kLockFileReserve = 64 * 1024;
// A commit that runs out of memory on a store this small met a damaged free list.
constexpr uintmax_t kSmallStoreSize = uintmax_t{256} << 20;

std::atomic<int> gLogLevel{static_cast<int>(KeyValueStoreLogLevel::Info)};
std::atomic<bool> gDiskFullForTesting{false};
// Why this thread's last write was refused.
thread_local std::string tLastWriteFailure;

void log(KeyValueStoreLogLevel level, const std::string& message) {
  if (static_cast<int>(level) < gLogLevel.load(std::memory_order_relaxed)) return;
  std::fprintf(stderr, "[KeyValueStore] %s\n", message.c_str());
}

// Damage and lost storage are said whatever the log level: the user's data is at stake.
void notice(const std::string& message) {
  std::fprintf(stderr, "[KeyValueStore] %s\n", message.c_str());
}

void logError(const std::string& what, int rc) {
  log(KeyValueStoreLogLevel::Error, what + ": " + mdb_strerror(rc));
}

// Codes of pages that are not what the library wrote: a damaged file.
bool isDamage(int rc) {
  return rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND || rc == MDB_BAD_TXN || rc == MDB_INVALID;
}

bool isNoSpace(int rc) { return rc == ENOSPC || rc == EDQUOT || rc == EFBIG; }

// A damaged file that cannot be moved aside is never handed to the library: the store runs in
// memory instead, as on a full disk.
constexpr int kDamageNotMovedAside = MDB_LAST_ERRCODE + 1;
// A lock file of the wrong kind that cannot be moved aside.
constexpr int kLockFileInTheWay = MDB_LAST_ERRCODE + 2;

// A store kept from its file by lack of space (or damage that cannot be moved) takes changes in
// memory for the run; one kept from it for any other reason (a file the user may not open) refuses
// them, so that every save says it was not kept.
bool takesChangesInMemoryAfter(int rc) { return isNoSpace(rc) || rc == kDamageNotMovedAside; }

// How often one read or write may start the store over after damage: a fresh store that the
// library still calls damaged will not get better by starting again.
constexpr int kMaxStartOvers = 2;

uint32_t crc32c(uint32_t crc, std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t valueChecksum(std::string_view key, uint8_t tag, std::span<const uint8_t> payload) {
  uint32_t crc = crc32c(0, std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  crc = crc32c(crc, std::span(&tag, 1));
  return crc32c(crc, payload);
}

// The bytes stored for a value: tag, checksum, payload.
std::vector<uint8_t> encodeValue(std::string_view key, uint8_t tag,
                                 std::span<const uint8_t> payload) {
  std::vector<uint8_t> stored(1 + kChecksumSize + payload.size());
  stored[0] = tag | kChecked;
  const uint32_t crc = valueChecksum(key, tag, payload);
  for (size_t i = 0; i < kChecksumSize; ++i) stored[1 + i] = static_cast<uint8_t>(crc >> (8 * i));
  if (!payload.empty()) std::memcpy(stored.data() + 1 + kChecksumSize, payload.data(), payload.size());
  return stored;
}

bool knownTag(uint8_t tag) { return tag >= kBytes && tag <= kBool; }

// Tag + payload of stored bytes, or nullopt when they are damaged.
std::optional<std::vector<uint8_t>> decodeValue(std::string_view key,
                                                std::span<const uint8_t> stored) {
  if (stored.empty()) return std::nullopt;
  const uint8_t tag = stored[0] & static_cast<uint8_t>(~kChecked);
  if (!knownTag(tag)) return std::nullopt;
  std::vector<uint8_t> value;
  if ((stored[0] & kChecked) == 0) {
    value.assign(stored.begin(), stored.end());
    return value;
  }
  if (stored.size() < 1 + kChecksumSize) return std::nullopt;
  uint32_t crc = 0;
  for (size_t i = 0; i < kChecksumSize; ++i) crc |= uint32_t{stored[1 + i]} << (8 * i);
  const std::span<const uint8_t> payload = stored.subspan(1 + kChecksumSize);
  if (crc != valueChecksum(key, tag, payload)) return std::nullopt;
  value.reserve(1 + payload.size());
  value.push_back(tag);
  value.insert(value.end(), payload.begin(), payload.end());
  return value;
}

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += "-lock";
  return lock;
}

// Who owns `path`: the user's name, else the number.
std::string ownerOf(const struct stat& info) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 1024> buffer{};
  if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return "user " + std::to_string(info.st_uid);
}

// Why `file` (or its lock file) cannot be opened, in the system's words; for a permission
// problem, whose file stands in the way (a file left by a run as another user, say).
std::string openFailureReason(const std::filesystem::path& file, int rc) {
  std::string reason = mdb_strerror(rc);
  if (rc != EACCES && rc != EPERM) return reason;
  for (const std::filesystem::path& path : {file, lockFileOf(file)}) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (::access(path.c_str(), R_OK | W_OK) == 0) continue;
    return reason + " (" + path.filename().string() + " belongs to " + ownerOf(info) + ")";
  }
  return reason;
}

// Keeps a file that cannot be read as a store aside for inspection (its lock file goes: it
// describes the old file only).
std::filesystem::path moveAside(const std::filesystem::path& file, std::error_code& error) {
  std::filesystem::path aside = setFileAside(file, "damaged", error);
  if (aside.empty()) return aside;
  std::error_code ignored;
  std::filesystem::remove(lockFileOf(file), ignored);
  return aside;
}

// A lock file that is not a regular file (a folder, a FIFO, a device or a link to one, a link to
// nothing) would make the library fail or wait. It holds nothing of the user's, but goes aside as
// a damaged file does, with one line. False, with `error` set (and nothing said), when it is in
// the way and cannot be moved.
bool setAsideLockFileOfWrongKind(const std::filesystem::path& file, std::error_code& error) {
  const std::filesystem::path lock = lockFileOf(file);
  struct stat info {};
  if (::lstat(lock.c_str(), &info) != 0) return true;  // none yet: the library makes one
  if (S_ISLNK(info.st_mode) && ::stat(lock.c_str(), &info) != 0) info.st_mode = 0;
  if (S_ISREG(info.st_mode)) return true;
  const std::filesystem::path aside = setFileAside(lock, "damaged", error);
  if (aside.empty()) return false;
  notice("found that " + lock.string() + " is not a regular file; moved it aside to " +
         aside.string());
  return true;
}

// Reserves the blocks of the lock file before the library maps it shared and writes through the
// mapping: on a full disk a store into a page without blocks would end the process with SIGBUS.
// A new lock file gets room beyond its end (the library then sizes it within that room); an
// existing one has its holes filled. Returns 0 or the errno; a file system that cannot reserve
// space at all is let through.
int reserveLockFile(const std::filesystem::path& file) {
  if (gDiskFullForTesting.load()) return ENOSPC;
  const int fd = ::open(lockFileOf(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  struct stat info {};
  int rc = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (rc == 0) {
    const off_t length = info.st_size > 0 ? info.st_size : kLockFileReserve;
    rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0 ? 0 : errno;
    if (rc == EOPNOTSUPP || rc == ENOSYS) rc = 0;
  }
  ::close(fd);
  return rc;
}

bool acceptStoredValue(std::string_view key, std::span<const uint8_t> value) {
  return decodeValue(key, value).has_value();
}

// Checks the file at `file` page by page, whatever its size. A missing or empty file is a new
// store (sound); a file that cannot be opened is left to the library, which says why. Anything
// but a regular file, or a file larger than a store can grow, is damage.
KeyValueStoreFileCheck checkFileAt(const std::filesystem::path& file) {
  KeyValueStoreFileCheck check;
  check.sound = true;
  // Non-blocking: a FIFO in the store's place must not hold the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return check;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return check;
  }
  if (!S_ISREG(info.st_mode)) {
    check.sound = false;
    check.problem = "not a regular file";
  } else if (static_cast<uintmax_t>(info.st_size) > kMaximumMapSize) {
    check.sound = false;
    check.problem = "larger than a store can grow";
  } else if (info.st_size > 0) {
    check = KeyValueStoreFileCheck::check(
        static_cast<uint64_t>(info.st_size),
        [fd](uint64_t offset, size_t size, uint8_t* out) {
          size_t done = 0;
          while (done < size) {
            const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
          }
          return true;
        },
        acceptStoredValue);
  }
  ::close(fd);
  return check;
}

bool smallFile(const std::filesystem::path& file) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  return !error && size < kSmallStoreSize;
}

bool usableKey(std::string_view key) { return !key.empty() && key.size() <= kMaxKeySize; }

MDB_val valueOf(std::string_view key) { return MDB_val{key.size(), const_cast<char*>(key.data())}; }

// Stores that are open, by canonical path: the store's file must not be opened twice in one
// process, or closing one handle would drop the other's file locks.
std::mutex& registryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
struct OpenStore {
  const KeyValueStore* store = nullptr;  // to recognise an entry without locking it
  std::weak_ptr<KeyValueStore> handle;
};
std::map<std::string, OpenStore>& registry() {
  static auto* stores = new std::map<std::string, OpenStore>;
  return *stores;
}

struct DefaultState {
  std::mutex mutex;
  bool initialized = false;
  std::filesystem::path root;
  std::shared_ptr<KeyValueStore> store;
};
DefaultState& defaults() {
  static auto* state = new DefaultState;
  return *state;
}

std::string canonicalKey(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute : canonical).lexically_normal().string();
}

}  // namespace

struct KeyValueStore::Environment {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  size_t mapSize = 0;

  void refreshMapSize() {
    MDB_envinfo info;
    if (mdb_env_info(env, &info) == 0) mapSize = info.me_mapsize;
  }
};

struct KeyValueStore::Memory {
  // Why changes are refused (the file could not be opened for another reason than space); empty
  // when they are kept in memory.
  std::string refusal;
  std::mutex mutex;
  std::map<std::string, std::vector<uint8_t>, std::less<>> values;  // stored bytes by key
};

KeyValueStore::KeyValueStore(std::filesystem::path path) : path_(std::move(path)) {}

KeyValueStore::~KeyValueStore() { close(); }

std::filesystem::path KeyValueStore::initialize(const std::filesystem::path& rootDir,
                                                KeyValueStoreLogLevel logLevel) {
  DefaultState& state = defaults();
  std::lock_guard lock(state.mutex);
  if (!state.initialized) {
    state.root = rootDir.empty() ? Container::applicationSupportDirectory() : rootDir;
    state.initialized = true;
    gLogLevel.store(static_cast<int>(logLevel), std::memory_order_relaxed);
    log(KeyValueStoreLogLevel::Debug, "root " + state.root.string());
  }
  return state.root;
}

std::shared_ptr<KeyValueStore> KeyValueStore::defaultStore() {
  initialize();
  DefaultState& state = defaults();
  std::lock_guard lock(state.mutex);
  bool open = false;
  if (state.store) {
    std::shared_lock storeLock(state.store->lock_);
    open = state.store->env_ || state.store->memory_;
  }
  if (!open) state.store = KeyValueStore::open(state.root / kDefaultStoreName);
  return state.store;
}

void KeyValueStore::resetForTesting() {
  DefaultState& state = defaults();
  std::shared_ptr<KeyValueStore> store;
  {
    std::lock_guard lock(state.mutex);
    store = std::move(state.store);
    state.initialized = false;
    state.root.clear();
    gLogLevel.store(static_cast<int>(KeyValueStoreLogLevel::Info), std::memory_order_relaxed);
  }
  if (store) store->close();
}

void KeyValueStore::setDiskFullForTesting(bool full) { gDiskFullForTesting = full; }

std::string KeyValueStore::lastWriteFailure() { return tLastWriteFailure; }

namespace {

// Puts (or removes) every change in `txn`; the LMDB code.
int applyChanges(MDB_txn* txn, MDB_dbi dbi,
                 const std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>>&
                     changes) {
  for (const auto& [key, stored] : changes) {
    MDB_val k = valueOf(key);
    int rc = 0;
    if (stored) {
      MDB_val v{stored->size(), nullptr};
      rc = mdb_put(txn, dbi, &k, &v, MDB_RESERVE);
      if (rc == 0 && !stored->empty()) std::memcpy(v.mv_data, stored->data(), stored->size());
    } else {
      rc = mdb_del(txn, dbi, &k, nullptr);
      if (rc == MDB_NOTFOUND) rc = 0;  // nothing to remove is success
    }
    if (rc != 0) return rc;
  }
  return gDiskFullForTesting.load() ? ENOSPC : 0;
}

// Values salvaged from a damaged file (or written before checksums came), as stored bytes with a
// checksum.
std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> checkedValues(
    const std::vector<KeyValueStoreFileCheck::Entry>& entries, bool onlyUnchecked) {
  std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> changes;
  for (const auto& entry : entries) {
    if (entry.value.empty()) continue;
    const bool checked = (entry.value[0] & kChecked) != 0;
    if (onlyUnchecked && checked) continue;
    if (checked) {
      changes.emplace_back(entry.key, entry.value);
    } else {
      changes.emplace_back(entry.key,
                           encodeValue(entry.key, entry.value[0], std::span(entry.value).subspan(1)));
    }
  }
  return changes;
}

}  // namespace

// Writes `changes` (salvaged values, or values getting their checksum) in one transaction, growing
// the map first when they need it; the LMDB code (or errno).
int KeyValueStore::writeValues(
    Environment& environment,
    const std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>>& changes) {
  if (changes.empty()) return 0;
  size_t bytesNeeded = 0;
  for (const auto& [key, stored] : changes) bytesNeeded += key.size() + stored->size() + 64;
  if (bytesNeeded * 2 > environment.mapSize) {
    mdb_env_set_mapsize(environment.env, std::max(kInitialMapSize, bytesNeeded * 4));
    environment.refreshMapSize();
  }
  MDB_txn* txn = nullptr;
  int written = mdb_txn_begin(environment.env, nullptr, 0, &txn);
  if (written == 0) {
    written = applyChanges(txn, environment.dbi, changes);
    written = written == 0 ? mdb_txn_commit(txn) : (mdb_txn_abort(txn), written);
  }
  return written;
}

std::unique_ptr<KeyValueStore::Environment> KeyValueStore::openCheckedEnvironment(
    const std::filesystem::path& file, int& rc) {
  rc = reserveLockFile(file);
  if (rc != 0) return nullptr;
  auto environment = std::make_unique<Environment>();
  rc = mdb_env_create(&environment->env);
  if (rc != 0) return nullptr;
  mdb_env_set_maxreaders(environment->env, kMaxReaders);
  mdb_env_set_mapsize(environment->env, kInitialMapSize);
  // Durable against a crash of this process, not against power loss: a commit writes its pages
  // into the kernel's page cache, which outlives the process, so a set that returned is kept even
  // if the process is killed right after; skipping the fsync per commit is what makes a set cost
  // microseconds instead of milliseconds. A power loss before the kernel writes the pages back
  // can lose recent sets (or damage the file, which is then set aside); sync() narrows that
  // window. No write map: pages written through a shared mapping of a sparse file fault (SIGBUS)
  // when the disk is full, where a write() fails and the commit reports it.
  const unsigned flags = MDB_NOSUBDIR | MDB_NOSYNC | MDB_NORDAHEAD;
  // The owner's alone, as every file of the user's data.
  rc = mdb_env_open(environment->env, file.c_str(), flags, 0600);
  if (rc == 0) {
    int dead = 0;
    mdb_reader_check(environment->env, &dead);  // slots left by killed processes
    MDB_txn* txn = nullptr;
    rc = mdb_txn_begin(environment->env, nullptr, 0, &txn);
    if (rc == 0) {
      rc = mdb_dbi_open(txn, nullptr, 0, &environment->dbi);
      if (rc == 0) {
        rc = mdb_txn_commit(txn);
      } else {
        mdb_txn_abort(txn);
      }
    }
  }
  if (rc != 0) {
    mdb_env_close(environment->env);
    return nullptr;
  }
  environment->refreshMapSize();
  return environment;
}

std::unique_ptr<KeyValueStore::Environment> KeyValueStore::openEnvironment(
    const std::filesystem::path& file, int& rc, const char* knownDamage,
    std::vector<KeyValueStoreFileCheck::Entry>* readable, std::string& failure) {
  failure.clear();
  // The library trusts every byte of its file: check them all before it maps the file.
  KeyValueStoreFileCheck check = checkFileAt(file);
  if (readable) *readable = check.entries;
  std::error_code lockError;
  if (!setAsideLockFileOfWrongKind(file, lockError)) {
    rc = kLockFileInTheWay;
    failure = "cannot open " + file.string() + ": " + lockFileOf(file).string() +
              " is not a regular file and cannot be moved aside (" + lockError.message() + ")";
    return nullptr;
  }
  std::unique_ptr<Environment> environment;
  std::string why = knownDamage ? std::string(knownDamage) : check.problem;
  if (!knownDamage && check.sound) {
    environment = openCheckedEnvironment(file, rc);
    if (environment) {
      // Values written before checksums came get one.
      const int written = writeValues(*environment, checkedValues(check.entries, true));
      if (written != 0) {
        notice("cannot add checksums to the values of " + file.string() + ": " +
               mdb_strerror(written));
      }
      return environment;
    }
    // A file the library refuses though the check passed (another format) is damaged too.
    if (!isDamage(rc) && rc != MDB_VERSION_MISMATCH) {
      failure = "cannot open " + file.string() + ": " + openFailureReason(file, rc) +
                (isNoSpace(rc) ? "; the disk is full" : "");
      return nullptr;
    }
    why = mdb_strerror(rc);
  }

  const std::string found = "found damage in " + file.string() + " (" + why + ")";
  const std::string kept = std::to_string(check.entries.size()) + " of " +
                           std::to_string(check.declaredEntries) + " values";
  std::error_code error;
  const std::filesystem::path aside = moveAside(file, error);
  if (aside.empty()) {
    rc = kDamageNotMovedAside;
    failure = found + " and cannot move it aside (" + error.message() + ")";
    return nullptr;
  }
  environment = openCheckedEnvironment(file, rc);
  if (environment) {
    rc = writeValues(*environment, checkedValues(check.entries, false));
    if (rc == 0) {
      notice(found + "; moved it aside to " + aside.string() + " and kept " + kept);
      return environment;
    }
    mdb_env_close(environment->env);
    environment.reset();
  }
  // No salvaged store can be written (a full disk): the damaged file goes back in its place, so
  // that the next launch salvages it again rather than starting from an empty store.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(lockFileOf(file), ignored);
  std::error_code back;
  std::filesystem::rename(aside, file, back);
  failure = found + " and cannot write a salvaged store (" + openFailureReason(file, rc) + "); " +
            (back ? "it stays aside as " + aside.string()
                  : std::string("it stays in place for the next launch to salvage")) +
            "; " + kept + " are readable";
  return nullptr;
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const std::filesystem::path& file) {
  // Declared before the registry lock so that a store released here is released after the lock:
  // its destructor takes the lock too.
  std::shared_ptr<KeyValueStore> found;
  std::shared_ptr<KeyValueStore> store;
  std::lock_guard registryLock(registryMutex());
  std::string key = canonicalKey(file);
  auto it = registry().find(key);
  if (it != registry().end() && (found = it->second.handle.lock())) {
    std::shared_lock lock(found->lock_);
    if (found->env_ || found->memory_) return found;
  }

  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  int rc = 0;
  std::vector<KeyValueStoreFileCheck::Entry> readable;
  std::string failure;
  std::unique_ptr<Environment> environment = openEnvironment(file, rc, nullptr, &readable, failure);
  store.reset(new KeyValueStore(file));
  if (environment) {
    store->env_ = std::move(environment);
  } else {
    // Whatever keeps the file from the library, the program goes on with what could be read.
    store->runInMemory(std::move(readable), rc, failure);
  }
  store->registryKey_ = key;
  registry()[key] = OpenStore{store.get(), store};
  log(KeyValueStoreLogLevel::Debug, "opened " + file.string());
  return store;
}

void KeyValueStore::close() {
  std::lock_guard registryLock(registryMutex());
  std::unique_lock lock(lock_);
  if (!env_ && !memory_) return;
  if (env_) {
    mdb_env_sync(env_->env, 1);
    mdb_env_close(env_->env);
    env_.reset();
  }
  memory_.reset();
  auto it = registry().find(registryKey_);
  if (it != registry().end() && it->second.store == this) registry().erase(it);
}

bool KeyValueStore::isInMemory() const {
  std::shared_lock lock(lock_);
  return memory_ != nullptr;
}

void KeyValueStore::sync() {
  std::shared_lock lock(lock_);
  if (env_) mdb_env_sync(env_->env, 1);
}

bool KeyValueStore::grow(size_t mapSizeSeen) const {
  std::unique_lock lock(lock_);
  if (!env_) return false;
  if (env_->mapSize != mapSizeSeen) return true;  // another thread grew it meanwhile
  if (mapSizeSeen >= kMaximumMapSize) return false;
  int rc = mdb_env_set_mapsize(env_->env, mapSizeSeen * 2);
  if (rc != 0) {
    logError("cannot grow " + path_.string(), rc);
    return false;
  }
  env_->refreshMapSize();
  log(KeyValueStoreLogLevel::Debug, "grew to " + std::to_string(env_->mapSize) + " bytes");
  return true;
}

bool KeyValueStore::adoptNewSize() const {
  // Another process grew the file: take its size.
  std::unique_lock lock(lock_);
  if (!env_) return false;
  if (mdb_env_set_mapsize(env_->env, 0) != 0) return false;
  env_->refreshMapSize();
  return true;
}

void KeyValueStore::runInMemory(std::vector<KeyValueStoreFileCheck::Entry> readable, int rc,
                                const std::string& failure) const {
  // The app keeps working with what could be read, and is told once what became of the file and
  // that nothing it changes now will last.
  memory_ = std::make_unique<Memory>();
  for (auto& entry : readable) memory_->values[entry.key] = std::move(entry.value);
  const std::string values = std::to_string(memory_->values.size()) + " stored values";
  if (takesChangesInMemoryAfter(rc)) {
    notice(failure + ", so " + values +
           " are kept in memory and changes made in this run will not be kept");
  } else {
    memory_->refusal = rc == kLockFileInTheWay
                           ? lockFileOf(path_).filename().string() + " is not a regular file"
                           : openFailureReason(path_, rc);
    notice(failure + ", so " + values + " are kept in memory and nothing can be saved in this run");
  }
}

bool KeyValueStore::startOverAfterDamage(const void* environmentSeen, const char* what,
                                         int rc) const {
  std::unique_lock lock(lock_);
  if (!env_) return memory_ != nullptr;  // closed, or already in memory
  if (env_.get() != environmentSeen) return true;  // another thread started over already
  // Every later read and write would fail on the same pages: keep the file for inspection and
  // go on with what can still be read rather than losing every later value too.
  mdb_env_close(env_->env);
  env_.reset();
  const std::string why = std::string(what) + ": " + mdb_strerror(rc);
  std::vector<KeyValueStoreFileCheck::Entry> readable;
  std::string failure;
  env_ = openEnvironment(path_, rc, why.c_str(), &readable, failure);
  // Without a new file (no room for one, or the old one stays in the way), what could be read
  // lives on in memory, as when the store cannot be opened at all.
  if (!env_) runInMemory(std::move(readable), rc, failure);
  return true;
}

bool KeyValueStore::writeToMemory(const std::vector<Change>& changes) const {
  std::lock_guard memoryLock(memory_->mutex);
  for (const auto& change : changes) {
    if (change.stored) {
      memory_->values[change.key] = *change.stored;
    } else {
      memory_->values.erase(change.key);
    }
  }
  return true;
}

bool KeyValueStore::write(const std::vector<Change>& changes, const char* what) {
  tLastWriteFailure.clear();
  auto fail = [](std::string reason) {
    tLastWriteFailure = std::move(reason);
    return false;
  };
  std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> pairs;
  pairs.reserve(changes.size());
  for (const auto& change : changes) pairs.emplace_back(change.key, change.stored);
  int startOvers = 0;
  int rc = 0;
  for (int attempt = 0; attempt < kMaxRetries; ++attempt) {
    size_t mapSizeSeen = 0;
    const void* environmentSeen = nullptr;
    {
      std::shared_lock lock(lock_);
      if (memory_ && !memory_->refusal.empty()) return fail(memory_->refusal);
      if (memory_) return writeToMemory(changes);
      if (!env_) return fail("the store is closed");
      mapSizeSeen = env_->mapSize;
      environmentSeen = env_.get();
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(env_->env, nullptr, 0, &txn);
      if (rc == 0) {
        rc = applyChanges(txn, env_->dbi, pairs);
        if (rc == 0) {
          rc = mdb_txn_commit(txn);
        } else {
          mdb_txn_abort(txn);
        }
      }
    }
    if (rc == 0) return true;
    // Any change can need pages (deleting copies the changed branch too).
    if (rc == MDB_MAP_FULL) {
      if (!grow(mapSizeSeen)) return fail(mdb_strerror(rc));
    } else if (rc == MDB_MAP_RESIZED) {
      if (!adoptNewSize()) return fail(mdb_strerror(rc));
    } else if (isDamage(rc) || (rc == ENOMEM && smallFile(path_))) {
      // A damaged free list makes every commit of a small store run out of memory.
      if (++startOvers > kMaxStartOvers) break;
      if (!startOverAfterDamage(environmentSeen, what, rc)) return fail(mdb_strerror(rc));
    } else {
      break;
    }
  }
  logError(what, rc);
  return fail(mdb_strerror(rc));
}

bool KeyValueStore::put(std::string_view key, uint8_t tag, std::span<const uint8_t> payload) {
  if (!usableKey(key)) {
    tLastWriteFailure = "refused a key of " + std::to_string(key.size()) + " bytes";
    log(KeyValueStoreLogLevel::Warning, tLastWriteFailure);
    return false;
  }
  return write({Change{std::string(key), encodeValue(key, tag, payload)}},
               "cannot store a value");
}

bool KeyValueStore::setDataForKeys(const DataChanges& changes) {
  std::vector<Change> encoded;
  encoded.reserve(changes.size());
  for (const auto& [key, data] : changes) {
    if (!usableKey(key)) {
      tLastWriteFailure = "refused a key of " + std::to_string(key.size()) + " bytes";
      log(KeyValueStoreLogLevel::Warning, tLastWriteFailure);
      return false;
    }
    encoded.push_back(Change{key, data ? std::optional(encodeValue(key, kBytes, *data))
                                       : std::nullopt});
  }
  return write(encoded, "cannot store values");
}

std::optional<std::vector<uint8_t>> KeyValueStore::get(std::string_view key) const {
  if (!usableKey(key)) return std::nullopt;
  int startOvers = 0;
  for (int attempt = 0; attempt < kMaxRetries; ++attempt) {
    int rc = 0;
    const void* environmentSeen = nullptr;
    bool damagedValue = false;
    std::optional<std::vector<uint8_t>> result;
    {
      std::shared_lock lock(lock_);
      if (memory_) {
        std::lock_guard memoryLock(memory_->mutex);
        auto found = memory_->values.find(key);
        if (found == memory_->values.end()) return std::nullopt;
        result = decodeValue(key, found->second);
        damagedValue = !result;
      } else {
        if (!env_) return std::nullopt;
        environmentSeen = env_.get();
        MDB_txn* txn = nullptr;
        rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn);
        if (rc == 0) {
          MDB_val k = valueOf(key);
          MDB_val v{};
          rc = mdb_get(txn, env_->dbi, &k, &v);
          if (rc == 0) {
            result = decodeValue(key, std::span(static_cast<const uint8_t*>(v.mv_data), v.mv_size));
            damagedValue = !result;
          }
          mdb_txn_abort(txn);
        }
      }
    }
    if (damagedValue) {
      // Never hand out bytes that are not what was stored: the value reads as missing. Said
      // once per key: a screen may read it at every frame.
      bool first = false;
      {
        std::lock_guard loggedLock(damagedKeysMutex_);
        first = damagedKeysLogged_.emplace(key).second;
      }
      if (first) {
        notice("the value under \"" + std::string(key) + "\" in " + path_.string() +
               " fails its checksum; it reads as missing");
      }
      return std::nullopt;
    }
    if (rc == 0 || rc == MDB_NOTFOUND) return result;
    if (rc == MDB_MAP_RESIZED && adoptNewSize()) continue;
    if (isDamage(rc)) {
      // The store starts over with what could be read; the value is looked up there.
      if (++startOvers <= kMaxStartOvers &&
          startOverAfterDamage(environmentSeen, "cannot read a value", rc)) {
        continue;
      }
    } else {
      logError("cannot read a value", rc);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool KeyValueStore::setString(std::string_view value, std::string_view key) {
  return put(key, kBytes, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

std::optional<std::string> KeyValueStore::getStringForKey(std::string_view key) const {
  std::optional<std::vector<uint8_t>> stored = get(key);
  if (!stored || (*stored)[0] != kBytes) return std::nullopt;
  return std::string(stored->begin() + 1, stored->end());
}

bool KeyValueStore::setData(std::span<const uint8_t> value, std::string_view key) {
  return put(key, kBytes, value);
}

std::optional<std::vector<uint8_t>> KeyValueStore::getDataForKey(std::string_view key) const {
  std::optional<std::vector<uint8_t>> stored = get(key);
  if (!stored || (*stored)[0] != kBytes) return std::nullopt;
  stored->erase(stored->begin());
  return stored;
}

bool KeyValueStore::setObject(const Archivable& object, std::string_view key) {
  std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(object);
  return bytes && setData(*bytes, key);
}

bool KeyValueStore::setObject(const ArchiveValue& value, std::string_view key) {
  std::optional<std::vector<uint8_t>> bytes = KeyedArchiver::archivedData(value);
  return bytes && setData(*bytes, key);
}

namespace {

template <class T>
std::array<uint8_t, sizeof(T)> littleEndian(T value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  std::array<uint8_t, sizeof(T)> out{};
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}

template <class T>
std::optional<T> fromLittleEndian(const std::optional<std::vector<uint8_t>>& stored, uint8_t tag) {
  if (!stored || stored->size() != sizeof(T) + 1 || (*stored)[0] != tag) return std::nullopt;
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{(*stored)[i + 1]} << (8 * i);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

}  // namespace

bool KeyValueStore::setInt64(int64_t value, std::string_view key) {
  return put(key, kInt64, littleEndian(value));
}

int64_t KeyValueStore::getInt64ForKey(std::string_view key, int64_t defaultValue) const {
  return fromLittleEndian<int64_t>(get(key), kInt64).value_or(defaultValue);
}

bool KeyValueStore::setBool(bool value, std::string_view key) {
  const uint8_t byte = value ? 1 : 0;
  return put(key, kBool, std::span(&byte, 1));
}

bool KeyValueStore::getBoolForKey(std::string_view key, bool defaultValue) const {
  std::optional<std::vector<uint8_t>> stored = get(key);
  if (!stored || stored->size() != 2 || (*stored)[0] != kBool) return defaultValue;
  return (*stored)[1] != 0;
}

bool KeyValueStore::setDouble(double value, std::string_view key) {
  return put(key, kDouble, littleEndian(value));
}

double KeyValueStore::getDoubleForKey(std::string_view key, double defaultValue) const {
  return fromLittleEndian<double>(get(key), kDouble).value_or(defaultValue);
}

bool KeyValueStore::removeValueForKey(std::string_view key) {
  if (!usableKey(key)) return false;
  return write({Change{std::string(key), std::nullopt}}, "cannot remove a value");
}

bool KeyValueStore::containsKey(std::string_view key) const { return get(key).has_value(); }

std::vector<std::string> KeyValueStore::allKeys() const {
  // A second pass lists the store that damage found in the first one made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> keys;
    if (listKeys(keys)) return keys;
  }
  return {};
}

bool KeyValueStore::listKeys(std::vector<std::string>& keys) const {
  int rc = 0;
  const void* environmentSeen = nullptr;
  {
    std::shared_lock lock(lock_);
    if (memory_) {
      std::lock_guard memoryLock(memory_->mutex);
      for (const auto& [key, stored] : memory_->values) keys.push_back(key);
      return true;
    }
    if (!env_) return true;
    environmentSeen = env_.get();
    MDB_txn* txn = nullptr;
    rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn);
    if (rc != 0) return true;
    MDB_cursor* cursor = nullptr;
    rc = mdb_cursor_open(txn, env_->dbi, &cursor);
    if (rc == 0) {
      MDB_val k{}, v{};
      for (rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0;
           rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
        keys.emplace_back(static_cast<const char*>(k.mv_data), k.mv_size);
      }
      mdb_cursor_close(cursor);
    }
    mdb_txn_abort(txn);
  }
  if (isDamage(rc)) {
    keys.clear();
    startOverAfterDamage(environmentSeen, "cannot list the keys", rc);
    return false;
  }
  return true;
}

size_t KeyValueStore::count() const {
  std::shared_lock lock(lock_);
  if (memory_) {
    std::lock_guard memoryLock(memory_->mutex);
    return memory_->values.size();
  }
  if (!env_) return 0;
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn) != 0) return 0;
  MDB_stat stat{};
  int rc = mdb_stat(txn, env_->dbi, &stat);
  mdb_txn_abort(txn);
  return rc == 0 ? stat.ms_entries : 0;
}

}  // namespace base
