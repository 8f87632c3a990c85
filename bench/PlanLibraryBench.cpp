// The plan library: importing and exporting a large plan document, and listing and saving plans
// in a full library (the list is read at every stream start). allPlans is compared with a bare
// read and decode of the same stored bytes in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/JsonText.h"
#include "base/KeyValueStore.h"
#include "base/KeyedUnarchiver.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace {

using farview::VirtualControlItem;
using farview::VirtualControlItemList;
using farview::VirtualControlLayoutPlan;
using farview::VirtualControlLayoutStore;

// The default store in a fresh folder for the run, removed at exit.
void useTemporaryStore() {
  static struct TempStore {
    std::filesystem::path path;
    TempStore() {
      char name[] = "/tmp/farview-plan-bench-XXXXXX";
      if (!mkdtemp(name)) std::abort();
      path = name;
      base::KeyValueStore::initialize(path, base::KeyValueStoreLogLevel::None);
    }
    ~TempStore() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  } store;
}

std::shared_ptr<VirtualControlLayoutPlan> planWithControls(const std::string& identifier,
                                                           int controls) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(identifier);
  plan->setName("方案 " + identifier);
  VirtualControlItemList items;
  static const char* kKeys[] = {"Esc", "Tab", "Space", "Shift", "Ctrl", "E", "R", "F", "1", "F5"};
  for (int i = 0; i < controls; ++i) {
    auto item = VirtualControlItem::itemWithIdentifier(
        "key_" + std::to_string(i), 0, std::nullopt, {0.01 * (i % 90), 0.02 * (i % 45), 0.05, 0.1});
    item->setDisplayName(kKeys[i % 10]);
    item->setSizeRate(1 + i % 20);
    items.push_back(std::move(item));
  }
  plan->setControlItems(std::move(items));
  return plan;
}

void BM_ImportDocument200Controls(benchmark::State& state) {
  useTemporaryStore();
  const std::string text = *base::prettyJson(
      VirtualControlLayoutStore::exportDocumentForPlan(*planWithControls("big-plan", 200)));
  state.counters["text_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    // Parse, read and save (the same plan replaced in place each time).
    if (VirtualControlLayoutStore::importPlansFromJSONString(text) != 1) std::abort();
  }
}
BENCHMARK(BM_ImportDocument200Controls)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ExportDocument200Controls(benchmark::State& state) {
  useTemporaryStore();
  auto plan = planWithControls("big-plan", 200);
  VirtualControlLayoutStore::upsertPlan(plan.get(), /*selectAfterSaving=*/true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(VirtualControlLayoutStore::exportCurrentPlanJSONString());
  }
}
BENCHMARK(BM_ExportDocument200Controls)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A library of 50 plans of 30 controls each.
void fillLibrary() {
  useTemporaryStore();
  farview::VirtualControlLayoutPlanList plans;
  for (int i = 0; i < 50; ++i) plans.push_back(planWithControls("plan-" + std::to_string(i), 30));
  if (!VirtualControlLayoutStore::storeCustomPlans(plans)) std::abort();
}

void BM_AllPlans50x30(benchmark::State& state) {
  fillLibrary();
  for (auto _ : state) benchmark::DoNotOptimize(VirtualControlLayoutStore::allPlans());
}
BENCHMARK(BM_AllPlans50x30)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The first list after the library changed on the disk (another process, or the first stream of
// this one): the stored bytes differ each time, so nothing decoded before can be reused.
void BM_AllPlansColdCache50x30(benchmark::State& state) {
  fillLibrary();
  auto store = base::KeyValueStore::defaultStore();
  const std::vector<uint8_t> first =
      *store->getDataForKey(VirtualControlLayoutStore::kPlanLibraryKey);
  auto renamed = VirtualControlLayoutStore::customPlans();
  renamed[0]->setName("another name");
  VirtualControlLayoutStore::storeCustomPlans(renamed);
  const std::vector<uint8_t> second =
      *store->getDataForKey(VirtualControlLayoutStore::kPlanLibraryKey);
  bool useFirst = true;
  for (auto _ : state) {
    state.PauseTiming();
    store->setData(useFirst ? first : second, VirtualControlLayoutStore::kPlanLibraryKey);
    useFirst = !useFirst;
    state.ResumeTiming();
    benchmark::DoNotOptimize(VirtualControlLayoutStore::allPlans());
  }
}
BENCHMARK(BM_AllPlansColdCache50x30)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What allPlans is measured against: reading the stored bytes and decoding them once.
void BM_BareGetAndUnarchive50x30(benchmark::State& state) {
  fillLibrary();
  auto store = base::KeyValueStore::defaultStore();
  for (auto _ : state) {
    auto bytes = store->getDataForKey(VirtualControlLayoutStore::kPlanLibraryKey);
    benchmark::DoNotOptimize(base::KeyedUnarchiver::unarchivedValue(
        *bytes, farview::StreamKeyboardPlanArchiveAllowedClasses()));
  }
}
BENCHMARK(BM_BareGetAndUnarchive50x30)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_UpsertPlan50x30(benchmark::State& state) {
  fillLibrary();
  auto plan = planWithControls("plan-25", 30);
  for (auto _ : state) {
    if (!VirtualControlLayoutStore::upsertPlan(plan.get(), false)) std::abort();
  }
}
BENCHMARK(BM_UpsertPlan50x30)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A large import inside every limit of a document: documents of 1,000 empty keys each (each key
// becomes a control), into an empty library. Argument: the number of documents; 100 of them are
// more controls than the library holds and are refused whole. Goal: within 1 s.
void BM_ImportDocumentsOf1000EmptyKeys(benchmark::State& state) {
  useTemporaryStore();
  std::string text = "[";
  for (int64_t d = 0; d < state.range(0); ++d) {
    if (d) text += ",";
    text += "{\"planInfo\":{\"name\":\"plan " + std::to_string(d) + "\"},\"virtualKeys\":[";
    for (int k = 0; k < 1000; ++k) text += k ? ",{}" : "{}";
    text += "]}";
  }
  text += "]";
  state.counters["text_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    state.PauseTiming();
    if (!VirtualControlLayoutStore::storeCustomPlans({})) std::abort();
    state.ResumeTiming();
    const int64_t expected =
        state.range(0) * 1000 <= static_cast<int64_t>(VirtualControlLayoutStore::kMaxLibraryItems)
            ? state.range(0)
            : 0;
    if (VirtualControlLayoutStore::importPlansFromJSONString(text) != expected) std::abort();
  }
}
BENCHMARK(BM_ImportDocumentsOf1000EmptyKeys)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Saving one plan (as each setting change on the stream screen does) in a library of 5,000
// controls in all (50 plans of 100). Goal: within 50 ms.
void BM_UpsertPlanIn5000ItemLibrary(benchmark::State& state) {
  useTemporaryStore();
  farview::VirtualControlLayoutPlanList plans;
  for (int i = 0; i < 50; ++i) plans.push_back(planWithControls("plan-" + std::to_string(i), 100));
  if (!VirtualControlLayoutStore::storeCustomPlans(plans)) std::abort();
  auto plan = planWithControls("plan-25", 100);
  for (auto _ : state) {
    if (!VirtualControlLayoutStore::upsertPlan(plan.get(), false)) std::abort();
  }
}
BENCHMARK(BM_UpsertPlanIn5000ItemLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
