// Fuzz target for imported plan documents. Any text must be refused or read without a crash;
// every plan it yields must archive, read back to the same bytes and export as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/JsonText.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace {

using farview::VirtualControlLayoutPlan;
using farview::VirtualControlLayoutStore;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

void checkPlan(const VirtualControlLayoutPlan& plan) {
  std::optional<std::vector<uint8_t>> bytes = plan.archivedData();
  if (!bytes) fail("an imported plan cannot be archived");
  auto back = VirtualControlLayoutPlan::fromArchivedData(*bytes);
  if (!back) fail("an archived plan cannot be read back");
  if (back->archivedData() != bytes) fail("a plan read back archives differently");
  if (!base::prettyJson(VirtualControlLayoutStore::exportDocumentForPlan(*back))) {
    fail("an imported plan cannot be exported");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The import entry runs against the store but never writes: every input stays independent.
  VirtualControlLayoutStore::setWritesFailForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = base::readUserJson(text, VirtualControlLayoutStore::kMaxImportDepth);
  if (const base::Value* root = std::get_if<base::Value>(&parsed)) {
    uint64_t index = 0;
    auto readOne = [&](const base::Value& document) {
      if (!document.is_object() || ++index > 8) return;
      checkPlan(*VirtualControlLayoutStore::importPlanFromDocument(document, index));
    };
    if (root->is_array()) {
      for (const base::Value& element : *root) readOne(element);
    } else {
      readOne(*root);
    }
  }
  base::Error error;
  if (VirtualControlLayoutStore::importPlansFromJSONString(text, &error) != 0) {
    fail("an import reported plans saved into a store that refuses every write");
  }
  if (error.message.empty()) fail("a refused import gave no reason");
  return 0;
}
