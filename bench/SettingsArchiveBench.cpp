// Settings archiving, and the fetch and store the stream screen does on every change.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "base/KeyValueStore.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "stream/settings/Settings.h"

namespace {

farview::Settings sample() {
  farview::Settings settings;
  settings.setVideoQualityMode(farview::StreamVideoQualityMode20Mbps);
  settings.setMouseSpeedMultiplier(1.25f);
  settings.setResolution(farview::StreamResolutionType1920x1080);
  settings.normalizeValues();
  return settings;
}

void BM_EncodeSettings(benchmark::State& state) {
  const farview::Settings settings = sample();
  state.counters["archive_bytes"] =
      static_cast<double>(base::KeyedArchiver::archivedData(settings)->size());
  for (auto _ : state) benchmark::DoNotOptimize(base::KeyedArchiver::archivedData(settings));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSettings);

void BM_DecodeSettings(benchmark::State& state) {
  const std::vector<uint8_t> bytes = *base::KeyedArchiver::archivedData(sample());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        base::KeyedUnarchiver::unarchivedObjectOfClass<farview::Settings>(bytes, {"Settings"}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSettings);

// The default store in a fresh folder for the run, removed at exit.
void useTemporaryStore() {
  static struct TempStore {
    std::filesystem::path path;
    TempStore() {
      char name[] = "/tmp/farview-settings-bench-XXXXXX";
      if (!mkdtemp(name)) std::abort();
      path = name;
      base::KeyValueStore::initialize(path, base::KeyValueStoreLogLevel::None);
      base::KeyValueStore::defaultStore()->setString("kelvo018bench",
                                                     farview::DLCCurrentConnectServiceId);
    }
    ~TempStore() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  } store;
}

void BM_StoreSettings(benchmark::State& state) {
  useTemporaryStore();
  const farview::Settings settings = sample();
  for (auto _ : state) benchmark::DoNotOptimize(settings.storeSettings());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreSettings);

void BM_GetStoredSettings(benchmark::State& state) {
  useTemporaryStore();
  sample().storeSettings();
  for (auto _ : state) benchmark::DoNotOptimize(farview::Settings::getStoredSettings());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetStoredSettings);

}  // namespace
