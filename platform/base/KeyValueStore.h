// A persistent key-value store for small values (ids, settings records, layout plans), kept in a
// memory-mapped LMDB file.
//
// - Keys are UTF-8 strings of 1 to 511 bytes (the store's key limit); other keys are refused.
// - Values: strings and data (the same kind: a string reads back as data and the other way
//   round), archived objects (data holding a keyed archive), int64, bool and double. A getter
//   of another kind than the one stored gives nothing (or the default).
// - A set that has returned survives the process being killed at any point after it. Sets are
//   not flushed to the disk one by one, so a power loss may take recent writes; sync() flushes,
//   close() syncs too.
// - Every value carries a checksum over its key and bytes; a value that fails it reads as
//   missing (logged), never as other bytes. The library keeps no checksums and trusts its file,
//   so the whole file is checked before the library opens it: a damaged file (or one a later
//   read or write finds damaged) is moved aside to "<file>.damaged-<UTC time>" (the newest few
//   copies kept), the values still readable are salvaged into a new store, and one line says so.
// - A full disk fails the set (false, the old value kept); it never ends the process. When the
//   store cannot even be opened for lack of space (at open, or when damage found later needs a
//   new file), it runs in memory for this run (seeded with the readable stored values) and one
//   line says that its changes will not be kept. So does a damaged file that cannot be moved.
//   Damage whose salvaged store cannot be written leaves the damaged file in its place, for the
//   next launch to salvage again.
// - A store that cannot be opened for any other reason (its file or lock file belongs to another
//   user, say) runs in memory with the readable values too, one line says which file and why, and
//   every set is refused with that reason. A lock file that is not a regular file is set aside as
//   a damaged file is.
// - The file is checked page by page, whatever its size; anything but a regular file in its
//   place is damage. A damaged value is reported once per key per run.
// - Every method is safe from any thread. The file grows as needed.
//
// One store per file per process: open() hands back the store already open on that path. The
// check at open reads the file while no other process writes it (the app's data folder is held
// by one process at a time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArchiveValue.h"
#include "base/KeyValueStoreFile.h"
#include "base/KeyedUnarchiver.h"

struct MDB_txn;

namespace base {

enum class KeyValueStoreLogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, None = 4 };

class KeyValueStore {
 public:
  // The file name of the default store inside the root folder.
  static constexpr char kDefaultStoreName[] = "default.kv";

  // Process-wide set-up: the root folder of defaultStore() (empty: the container's
  // Library/Application Support) and the level from which the stores log to stderr. The first
  // call wins; later calls change nothing. Returns the root in use.
  static std::filesystem::path initialize(
      const std::filesystem::path& rootDir = {},
      KeyValueStoreLogLevel logLevel = KeyValueStoreLogLevel::Info);
  // The store "<root>/default.kv", initialising with the defaults when nothing did. Never null.
  static std::shared_ptr<KeyValueStore> defaultStore();
  // The store kept in `file` (created with its folder when missing); never null: when the file
  // cannot be opened, the store runs in memory (see above).
  static std::shared_ptr<KeyValueStore> open(const std::filesystem::path& file);
  // Tests only: closes the default store and forgets initialize(), so that the next test can
  // initialise another root.
  static void resetForTesting();

  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Setters return false when the value was not stored (bad key, closed store, disk full).
  bool setString(std::string_view value, std::string_view key);
  std::optional<std::string> getStringForKey(std::string_view key) const;
  bool setData(std::span<const uint8_t> value, std::string_view key);
  std::optional<std::vector<uint8_t>> getDataForKey(std::string_view key) const;

  // Archives the object (KeyedArchiver) and stores the bytes; false when it cannot be archived.
  bool setObject(const Archivable& object, std::string_view key);
  bool setObject(const ArchiveValue& value, std::string_view key);
  // The stored archive decoded with the allow list; nullptr when absent, not a T, or unreadable.
  template <class T>
  std::shared_ptr<T> getObjectOfClass(
      std::string_view key, ClassAllowList allowedClasses,
      const ArchiveClassRegistry& registry = ArchiveClassRegistry::shared()) const {
    std::optional<std::vector<uint8_t>> bytes = getDataForKey(key);
    if (!bytes) return nullptr;
    return KeyedUnarchiver::unarchivedObjectOfClass<T>(*bytes, std::move(allowedClasses), registry);
  }

  bool setInt64(int64_t value, std::string_view key);
  int64_t getInt64ForKey(std::string_view key, int64_t defaultValue = 0) const;
  bool setBool(bool value, std::string_view key);
  bool getBoolForKey(std::string_view key, bool defaultValue = false) const;
  bool setDouble(double value, std::string_view key);
  double getDoubleForKey(std::string_view key, double defaultValue = 0) const;

  // False when the key could not be removed; removing an absent key succeeds.
  bool removeValueForKey(std::string_view key);
  // Sets each key to its data, or removes it when the data is nullopt, in one write: all of them
  // or (false) none.
  using DataChanges = std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>>;
  bool setDataForKeys(const DataChanges& changes);
  bool containsKey(std::string_view key) const;
  std::vector<std::string> allKeys() const;
  size_t count() const;

  // Flushes written values to the disk.
  void sync();
  // Syncs and closes; every later call on this store does nothing (gets give nothing). A later
  // open() of the same path makes a new store.
  void close();
  // True while the store runs in memory because its file could not be opened.
  bool isInMemory() const;

  // Why the calling thread's last refused set, remove or setDataForKeys was refused (the
  // library's or the system's words, such as "No space left on device"); empty after one that
  // succeeded.
  static std::string lastWriteFailure();

  // Tests only: while set, a store's file behaves as on a full disk (no space can be reserved
  // and every commit fails with ENOSPC), for tests that cannot mount a small file system.
  static void setDiskFullForTesting(bool full);

 private:
  struct Environment;
  explicit KeyValueStore(std::filesystem::path path);

  // One key's new stored bytes (checksummed), or its removal.
  struct Change {
    std::string key;
    std::optional<std::vector<uint8_t>> stored;
  };
  // The values kept in memory when the file could not be opened for lack of space.
  struct Memory;

  // The LMDB environment of `file`; nullptr with the LMDB code (or errno) in `rc` on failure, and
  // in `failure` what happened, for the one line that says it. The file is checked first: a
  // damaged one is set aside and its readable values salvaged into a new file (when that cannot
  // be written, the damaged file goes back in its place), a lock file that is not a regular file
  // is set aside. `knownDamage` (a reason) sets the file aside even when the check finds nothing;
  // `readable` receives the values the file still holds.
  static std::unique_ptr<Environment> openEnvironment(
      const std::filesystem::path& file, int& rc, const char* knownDamage,
      std::vector<KeyValueStoreFileCheck::Entry>* readable, std::string& failure);
  // Writes salvaged values (or values getting a checksum) in one transaction; the LMDB code.
  static int writeValues(
      Environment& environment,
      const std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>>& changes);
  // The environment of a file known to be sound (or new); no check.
  static std::unique_ptr<Environment> openCheckedEnvironment(const std::filesystem::path& file,
                                                             int& rc);

  // Stores `tag` + `payload` under key, growing the map when it is full.
  bool put(std::string_view key, uint8_t tag, std::span<const uint8_t> payload);
  // Applies the changes in one write transaction and commits it, growing the map or taking
  // another process's larger map and trying again as needed; `what` names a failure in the log.
  bool write(const std::vector<Change>& changes, const char* what);
  // Lists the keys; false when damage was met (the store started over) and nothing was listed.
  bool listKeys(std::vector<std::string>& keys) const;
  // The stored value as tag + payload, or nullopt.
  std::optional<std::vector<uint8_t>> get(std::string_view key) const;
  // Doubles the map unless another thread already grew it past `mapSizeSeen`.
  bool grow(size_t mapSizeSeen) const;
  // Takes the map size another process set.
  bool adoptNewSize() const;
  // After a read or write found damaged pages: moves the file aside and opens an empty store in
  // its place, unless another thread already did since `environmentSeen`. Logs `what` and the
  // LMDB code in one line.
  // When no new file can be made (a full disk), the store runs in memory with what could be read.
  bool startOverAfterDamage(const void* environmentSeen, const char* what, int rc) const;
  // Runs the store in memory with `readable`, after `rc` kept it from a file (`failure` says how);
  // one line says so. Under the exclusive lock (or before the store is shared).
  void runInMemory(std::vector<KeyValueStoreFileCheck::Entry> readable, int rc,
                   const std::string& failure) const;
  // Applies the changes to the values in memory; under the shared lock.
  bool writeToMemory(const std::vector<Change>& changes) const;

  std::filesystem::path path_;
  std::string registryKey_;         // the canonical path open() files it under
  mutable std::shared_mutex lock_;  // shared for transactions, exclusive to resize or close
  // Replaced (under the exclusive lock) when damage makes the store start over.
  mutable std::unique_ptr<Environment> env_;
  // Set instead of env_ when the store runs in memory.
  mutable std::unique_ptr<Memory> memory_;
  // Keys whose damaged value has been reported in this run.
  mutable std::mutex damagedKeysMutex_;
  mutable std::set<std::string, std::less<>> damagedKeysLogged_;
};

}  // namespace base
