// The key-layout editor's model on the paths a user waits for: the decision whether closing
// must ask (a tap on "返回" has to feel immediate: at most 20 ms in total, at most 2 ms of it for
// the snapshot, its two archives and their comparison), and one drag step of a control (the
// translation bounded and normalised: at most 20 µs, the model's share of a 60 Hz frame).
// The library holds 50 plans of 30 controls; the edited plan is one of them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/KeyValueStore.h"
#include "stream/editor/StreamKeyboardLayoutEditorModel.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace {

using farview::CanvasGeometry;
using farview::StreamKeyboardLayoutEditorModel;
using farview::VirtualControlItem;
using farview::VirtualControlItemList;
using farview::VirtualControlLayoutPlan;
using farview::VirtualControlLayoutStore;

const CanvasGeometry kCanvas{{0, 0, 844, 390}, 0};

// The default store in a fresh folder for the run, removed at exit.
void useTemporaryStore() {
  static struct TempStore {
    std::filesystem::path path;
    TempStore() {
      char name[] = "/tmp/farview-key-editor-bench-XXXXXX";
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

std::shared_ptr<VirtualControlLayoutPlan> planWithControls(const std::string& identifier) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(identifier);
  plan->setName("方案 " + identifier);
  VirtualControlItemList items;
  static const char* kKeys[] = {"Esc", "Tab", "Space", "Shift", "Ctrl", "E", "R", "F", "1", "F5"};
  for (int i = 0; i < 30; ++i) {
    auto item = VirtualControlItem::itemWithIdentifier("key_" + std::to_string(i), 0, std::nullopt,
                                                       {0.03 * (i % 30), 0.1 * (i % 8), 0.05, 0.1});
    item->setDisplayName(kKeys[i % 10]);
    item->setSizeRate(1 + i % 20);
    items.push_back(std::move(item));
  }
  plan->setControlItems(std::move(items));
  farview::PlanSettingsValues::fromPlan(*plan).writeToPlan(*plan);
  return plan;
}

// The library of 50 plans, and an editor open on one of them with one control moved.
std::unique_ptr<StreamKeyboardLayoutEditorModel> openEditedModel() {
  useTemporaryStore();
  farview::VirtualControlLayoutPlanList plans;
  for (int i = 0; i < 50; ++i) plans.push_back(planWithControls("plan-" + std::to_string(i)));
  if (!VirtualControlLayoutStore::storeCustomPlans(plans)) std::abort();
  auto model = std::make_unique<StreamKeyboardLayoutEditorModel>(plans[25].get());
  model->canvasDidLayout(kCanvas);
  model->handleControlPan(model->workingItems()->front(),
                          farview::StreamKeyboardEditorPanState::kChanged, {12, 4}, kCanvas);
  return model;
}

void BM_CloseDecisionTotal(benchmark::State& state) {
  auto model = openEditedModel();
  for (auto _ : state) benchmark::DoNotOptimize(model->shouldPromptForSaveBeforeClosing(kCanvas));
}
BENCHMARK(BM_CloseDecisionTotal)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The library read: whether the plan is stored.
void BM_CloseDecisionStoreRead(benchmark::State& state) {
  auto model = openEditedModel();
  for (auto _ : state) benchmark::DoNotOptimize(model->sourcePlanExistsInStore());
}
BENCHMARK(BM_CloseDecisionStoreRead)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The snapshot, the two archives and their comparison.
void BM_CloseDecisionSnapshotAndCompare(benchmark::State& state) {
  auto model = openEditedModel();
  for (auto _ : state) {
    const auto snapshot = farview::StreamKeyboardComparablePlanData(
        model->currentPlanSnapshotForComparison(kCanvas).get());
    const auto source = farview::StreamKeyboardComparablePlanData(model->sourcePlan().get());
    benchmark::DoNotOptimize(snapshot && source && *snapshot != *source);
  }
}
BENCHMARK(BM_CloseDecisionSnapshotAndCompare)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One step of a drag: moved by the translation, kept inside the canvas, normalised.
void BM_DragStep(benchmark::State& state) {
  auto model = openEditedModel();
  const auto item = model->workingItems()->at(10);
  model->selectControl(item);
  double step = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model->handleControlPan(
        item, farview::StreamKeyboardEditorPanState::kChanged, {step, -step}, kCanvas));
    step = -step;
  }
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
