// Key-value store throughput: small strings (ids, flags) and a 4 KB archived record (a layout
// plan), with the durability the app runs with (every set survives a killed process).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/KeyedArchiver.h"

namespace {

// A fresh folder for the run, removed at exit.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    char name[] = "/tmp/farview-kv-bench-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = name;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

std::shared_ptr<base::KeyValueStore> benchStore() {
  static TempFolder folder;
  static std::shared_ptr<base::KeyValueStore> store = [] {
    auto opened = base::KeyValueStore::open(folder.path / "bench.kv");
    if (!opened) std::abort();
    return opened;
  }();
  return store;
}

std::vector<std::string> keys(size_t count) {
  std::vector<std::string> result;
  for (size_t i = 0; i < count; ++i) result.push_back("key" + std::to_string(i));
  return result;
}

// About 4 KB once archived: a plan-like record of 40 controls.
base::ArchiveValue record() {
  base::ArchiveValue::Array controls;
  for (int i = 0; i < 40; ++i) {
    controls.push_back(base::ArchiveValue::Dictionary{
        {"id", "control-" + std::to_string(i)},
        {"x", 0.125 * i},
        {"y", 0.5f},
        {"keyCode", 65 + i},
        {"visible", i % 2 == 0},
    });
  }
  return base::ArchiveValue::Dictionary{{"name", "方案"}, {"controls", controls}};
}

void BM_SetSmallString(benchmark::State& state) {
  auto store = benchStore();
  const auto names = keys(1000);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->setString("kelvo018-service", names[i++ % names.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetSmallString)->Threads(1)->Threads(4)->UseRealTime();

void BM_GetSmallString(benchmark::State& state) {
  auto store = benchStore();
  const auto names = keys(1000);
  for (const auto& name : names) store->setString("kelvo018-service", name);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(store->getStringForKey(names[i++ % names.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetSmallString)->Threads(1)->Threads(4)->UseRealTime();

void BM_SetArchivedRecord(benchmark::State& state) {
  auto store = benchStore();
  const base::ArchiveValue value = record();
  state.counters["archive_bytes"] =
      static_cast<double>(base::KeyedArchiver::archivedData(value)->size());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->setObject(value, "record" + std::to_string(i++ % 100)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetArchivedRecord);

void BM_GetArchivedRecord(benchmark::State& state) {
  auto store = benchStore();
  store->setObject(record(), "record");
  for (auto _ : state) {
    auto bytes = store->getDataForKey("record");
    benchmark::DoNotOptimize(base::KeyedUnarchiver::unarchivedValue(*bytes, {}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetArchivedRecord);

// The store alone, without archiving, for the ratio against the two above.
void BM_SetData4KB(benchmark::State& state) {
  auto store = benchStore();
  const std::vector<uint8_t> bytes = *base::KeyedArchiver::archivedData(record());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->setData(bytes, "raw" + std::to_string(i++ % 100)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetData4KB);

void BM_GetData4KB(benchmark::State& state) {
  auto store = benchStore();
  store->setData(*base::KeyedArchiver::archivedData(record()), "raw");
  for (auto _ : state) benchmark::DoNotOptimize(store->getDataForKey("raw"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetData4KB);

}  // namespace
