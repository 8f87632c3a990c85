// A plan library of its own for one test: a fresh container with an empty key-value store, and a
// built-in plan document of the test's choice.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace farview::testing {

class ScopedPlanLibrary {
 public:
  // `builtInDocument`: the text of the built-in document; nullopt: there is none.
  explicit ScopedPlanLibrary(std::optional<std::string> builtInDocument = std::nullopt) {
    base::KeyValueStore::resetForTesting();
    const std::filesystem::path file = container_.root() / "builtin_plans.json";
    if (builtInDocument) std::ofstream(file, std::ios::binary) << *builtInDocument;
    VirtualControlLayoutStore::setBuiltInPlanDocumentFileForTesting(file);
  }
  // Uses the document at a path as it is.
  struct DocumentFile {
    std::filesystem::path path;
  };
  explicit ScopedPlanLibrary(const DocumentFile& file) {
    base::KeyValueStore::resetForTesting();
    VirtualControlLayoutStore::setBuiltInPlanDocumentFileForTesting(file.path);
  }
  ~ScopedPlanLibrary() {
    VirtualControlLayoutStore::setWritesFailForTesting(false);
    VirtualControlLayoutStore::setBuiltInPlanDocumentFileForTesting(std::nullopt);
    base::KeyValueStore::resetForTesting();
  }
  ScopedPlanLibrary(const ScopedPlanLibrary&) = delete;
  ScopedPlanLibrary& operator=(const ScopedPlanLibrary&) = delete;

  std::shared_ptr<base::KeyValueStore> store() const { return base::KeyValueStore::defaultStore(); }
  // Every stored key with its bytes: two snapshots are equal when nothing was written.
  std::map<std::string, std::vector<uint8_t>> snapshot() const {
    std::map<std::string, std::vector<uint8_t>> values;
    auto kv = store();
    for (const std::string& key : kv->allKeys()) {
      values[key] = kv->getDataForKey(key).value_or(std::vector<uint8_t>{});
    }
    return values;
  }

 private:
  base::test::ScopedTempContainer container_;
};

}  // namespace farview::testing
