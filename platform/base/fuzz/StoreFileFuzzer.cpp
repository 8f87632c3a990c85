// Fuzz target for the store's file check. Any bytes must be checked without a crash, and a file
// the check calls sound must be one the database library reads exactly as the check did: the
// same keys in the same order with the same values.
#include <lmdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "base/KeyValueStoreFile.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

std::filesystem::path scratchFile() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("store-file-fuzz-" + std::to_string(::getpid()));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto check = base::KeyValueStoreFileCheck::check(
      std::span(data, size), [](std::string_view, std::span<const uint8_t>) { return true; });
  if (!check.sound) return 0;

  {
    std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  MDB_env* env = nullptr;
  if (mdb_env_create(&env) != 0) return 0;
  mdb_env_set_mapsize(env, size_t{1} << 30);
  if (mdb_env_open(env, scratchFile().c_str(), MDB_NOSUBDIR | MDB_RDONLY | MDB_NOLOCK, 0644) != 0) {
    fail("the library refuses a file the check calls sound");
  }
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  MDB_cursor* cursor = nullptr;
  if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0 || mdb_dbi_open(txn, nullptr, 0, &dbi) != 0 ||
      mdb_cursor_open(txn, dbi, &cursor) != 0) {
    fail("the library cannot read a file the check calls sound");
  }
  size_t at = 0;
  MDB_val key{}, value{};
  int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
  for (; rc == 0; rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT), ++at) {
    if (at >= check.entries.size()) fail("the library reads more values than the check");
    const auto& entry = check.entries[at];
    if (std::string_view(static_cast<const char*>(key.mv_data), key.mv_size) != entry.key ||
        std::span(static_cast<const uint8_t*>(value.mv_data), value.mv_size).size() !=
            entry.value.size() ||
        !std::equal(entry.value.begin(), entry.value.end(),
                    static_cast<const uint8_t*>(value.mv_data))) {
      fail("the library reads another value than the check");
    }
  }
  if (rc != MDB_NOTFOUND || at != check.entries.size()) fail("the library reads fewer values");
  mdb_cursor_close(cursor);
  mdb_txn_abort(txn);
  mdb_env_close(env);
  return 0;
}
