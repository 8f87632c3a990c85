#include "base/KeyValueStore.h"

#include <lmdb.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "base/Container.h"
#include "base/KeyedArchiver.h"

namespace base {

namespace {

// Each stored value starts with a tag byte naming its kind.
enum Tag : uint8_t { kBytes = 1, kInt64 = 2, kDouble = 3, kBool = 4 };

constexpr size_t kInitialMapSize = size_t{1} << 20;
constexpr size_t kMaximumMapSize = size_t{1} << 40;
constexpr unsigned kMaxReaders = 512;
constexpr size_t kMaxKeySize = 511;
constexpr int kMaxRetries = 64;

std::atomic<int> gLogLevel{static_cast<int>(KeyValueStoreLogLevel::Info)};

void log(KeyValueStoreLogLevel level, const std::string& message) {
  if (static_cast<int>(level) < gLogLevel.load(std::memory_order_relaxed)) return;
  std::fprintf(stderr, "[KeyValueStore] %s\n", message.c_str());
}

void logError(const std::string& what, int rc) {
  log(KeyValueStoreLogLevel::Error, what + ": " + mdb_strerror(rc));
}

// Codes of pages that are not what the library wrote: a damaged file.
bool isDamage(int rc) { return rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND; }

// Keeps a file that cannot be read as a store aside for inspection (its lock file goes: it
// describes the old file only).
std::filesystem::path moveAside(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path aside = file;
  aside += ".damaged";
  std::filesystem::rename(file, aside, error);
  std::filesystem::path lock = file;
  lock += "-lock";
  std::filesystem::remove(lock, error);
  return aside;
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
  if (!state.store || !state.store->env_) state.store = open(state.root / kDefaultStoreName);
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

std::unique_ptr<KeyValueStore::Environment> KeyValueStore::openEnvironment(
    const std::filesystem::path& file, int& rc) {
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
  return environment;
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const std::filesystem::path& file) {
  // Declared before the registry lock so that a closed store found here is released after the
  // lock: its destructor takes the lock too.
  std::shared_ptr<KeyValueStore> found;
  std::lock_guard registryLock(registryMutex());
  std::string key = canonicalKey(file);
  auto it = registry().find(key);
  if (it != registry().end() && (found = it->second.handle.lock())) {
    std::shared_lock lock(found->lock_);
    if (found->env_) return found;
  }

  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  int rc = 0;
  std::unique_ptr<Environment> environment = openEnvironment(file, rc);
  if (!environment && (rc == MDB_INVALID || rc == MDB_CORRUPTED || rc == MDB_VERSION_MISMATCH)) {
    // A file that is not a store (or one a power loss damaged) would otherwise leave the app
    // without storage for good: keep it aside for inspection and start a new one.
    log(KeyValueStoreLogLevel::Error, "moved a damaged store aside to " + moveAside(file).string());
    environment = openEnvironment(file, rc);
  }
  if (!environment) {
    logError("cannot open " + file.string(), rc);
    return nullptr;
  }
  environment->refreshMapSize();

  std::shared_ptr<KeyValueStore> store(new KeyValueStore(file));
  store->env_ = std::move(environment);
  store->registryKey_ = key;
  registry()[key] = OpenStore{store.get(), store};
  log(KeyValueStoreLogLevel::Debug, "opened " + file.string());
  return store;
}

void KeyValueStore::close() {
  std::lock_guard registryLock(registryMutex());
  std::unique_lock lock(lock_);
  if (!env_) return;
  mdb_env_sync(env_->env, 1);
  mdb_env_close(env_->env);
  env_.reset();
  auto it = registry().find(registryKey_);
  if (it != registry().end() && it->second.store == this) registry().erase(it);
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

bool KeyValueStore::startOverAfterDamage(const void* environmentSeen, const char* what,
                                         int rc) const {
  std::unique_lock lock(lock_);
  if (!env_) return false;
  if (env_.get() != environmentSeen) return true;  // another thread started over already
  // Every later read and write would fail on the same pages: keep the file for inspection and
  // go on with an empty store rather than losing every later value too.
  mdb_env_close(env_->env);
  env_.reset();
  const std::filesystem::path aside = moveAside(path_);
  log(KeyValueStoreLogLevel::Error, std::string(what) + ": " + mdb_strerror(rc) +
                                        "; moved the store aside to " + aside.string() +
                                        " and started an empty one");
  env_ = openEnvironment(path_, rc);
  if (!env_) {
    logError("cannot start " + path_.string() + " again", rc);
    return false;
  }
  env_->refreshMapSize();
  return true;
}

bool KeyValueStore::write(const std::function<int(MDB_txn*)>& change, const char* what) {
  for (int attempt = 0; attempt < kMaxRetries; ++attempt) {
    size_t mapSizeSeen = 0;
    const void* environmentSeen = nullptr;
    int rc = 0;
    {
      std::shared_lock lock(lock_);
      if (!env_) return false;
      mapSizeSeen = env_->mapSize;
      environmentSeen = env_.get();
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(env_->env, nullptr, 0, &txn);
      if (rc == 0) {
        rc = change(txn);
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
      if (!grow(mapSizeSeen)) return false;
    } else if (rc == MDB_MAP_RESIZED) {
      if (!adoptNewSize()) return false;
    } else if (isDamage(rc)) {
      if (!startOverAfterDamage(environmentSeen, what, rc)) return false;
    } else {
      logError(what, rc);
      return false;
    }
  }
  return false;
}

bool KeyValueStore::put(std::string_view key, uint8_t tag, std::span<const uint8_t> payload) {
  if (!usableKey(key)) {
    log(KeyValueStoreLogLevel::Warning,
        "refused a key of " + std::to_string(key.size()) + " bytes");
    return false;
  }
  return write(
      [&](MDB_txn* txn) {
        MDB_val k = valueOf(key);
        MDB_val v{payload.size() + 1, nullptr};
        int rc = mdb_put(txn, env_->dbi, &k, &v, MDB_RESERVE);
        if (rc == 0) {
          auto* out = static_cast<uint8_t*>(v.mv_data);
          out[0] = tag;
          if (!payload.empty()) std::memcpy(out + 1, payload.data(), payload.size());
        }
        return rc;
      },
      "cannot store a value");
}

std::optional<std::vector<uint8_t>> KeyValueStore::get(std::string_view key) const {
  if (!usableKey(key)) return std::nullopt;
  for (int attempt = 0; attempt < kMaxRetries; ++attempt) {
    int rc = 0;
    const void* environmentSeen = nullptr;
    {
      std::shared_lock lock(lock_);
      if (!env_) return std::nullopt;
      environmentSeen = env_.get();
      MDB_txn* txn = nullptr;
      rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn);
      if (rc == 0) {
        MDB_val k = valueOf(key);
        MDB_val v{};
        rc = mdb_get(txn, env_->dbi, &k, &v);
        std::optional<std::vector<uint8_t>> result;
        if (rc == 0) {
          const auto* bytes = static_cast<const uint8_t*>(v.mv_data);
          // Every value this store writes starts with a known tag; anything else is a damaged
          // page that the library cannot tell (it keeps no checksums).
          if (v.mv_size == 0 || bytes[0] < kBytes || bytes[0] > kBool) {
            rc = MDB_CORRUPTED;
          } else {
            result.emplace(bytes, bytes + v.mv_size);
          }
        }
        mdb_txn_abort(txn);
        if (rc == 0 || rc == MDB_NOTFOUND) return result;
      }
    }
    if (rc == MDB_MAP_RESIZED && adoptNewSize()) continue;
    if (isDamage(rc)) {
      startOverAfterDamage(environmentSeen, "cannot read a value", rc);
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
  return write(
      [&](MDB_txn* txn) {
        MDB_val k = valueOf(key);
        int rc = mdb_del(txn, env_->dbi, &k, nullptr);
        // Nothing to remove is success; the empty transaction commits harmlessly.
        return rc == MDB_NOTFOUND ? 0 : rc;
      },
      "cannot remove a value");
}

bool KeyValueStore::containsKey(std::string_view key) const { return get(key).has_value(); }

std::vector<std::string> KeyValueStore::allKeys() const {
  std::vector<std::string> keys;
  int rc = 0;
  const void* environmentSeen = nullptr;
  {
    std::shared_lock lock(lock_);
    if (!env_) return keys;
    environmentSeen = env_.get();
    MDB_txn* txn = nullptr;
    rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn);
    if (rc != 0) return keys;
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
    startOverAfterDamage(environmentSeen, "cannot list the keys", rc);
    return {};
  }
  return keys;
}

size_t KeyValueStore::count() const {
  std::shared_lock lock(lock_);
  if (!env_) return 0;
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn) != 0) return 0;
  MDB_stat stat{};
  int rc = mdb_stat(txn, env_->dbi, &stat);
  mdb_txn_abort(txn);
  return rc == 0 ? stat.ms_entries : 0;
}

}  // namespace base
