// Fuzz target for stored plan archives. Any bytes must read as a plan or as nothing; what reads
// must archive to bytes that read back the same. Stored as the library, any bytes must leave a
// usable library after normalisation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "base/KeyValueStore.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace {

using farview::VirtualControlLayoutPlan;
using farview::VirtualControlLayoutStore;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (auto plan = VirtualControlLayoutPlan::fromArchivedData(bytes)) {
    auto once = plan->archivedData();
    if (!once) fail("a decoded plan cannot be archived");
    auto again = VirtualControlLayoutPlan::fromArchivedData(*once);
    if (!again || again->archivedData() != once) fail("archiving a decoded plan is not stable");
  }

  auto store = base::KeyValueStore::defaultStore();
  if (!store) return 0;
  store->setData(bytes, VirtualControlLayoutStore::kPlanLibraryKey);
  store->setData(bytes, VirtualControlLayoutStore::kBuiltInOverrideKey);
  auto plans = VirtualControlLayoutStore::allPlans();
  if (plans.empty()) fail("the library is empty");
  for (const auto& plan : plans) {
    if (!plan->archivedData()) fail("a library plan cannot be archived");
  }
  for (const auto& plan : VirtualControlLayoutStore::customPlans()) {
    if (VirtualControlLayoutStore::isBuiltInPlanIdentifier(plan->identifier())) {
      fail("a custom plan kept a built-in identifier");
    }
  }
  return 0;
}
