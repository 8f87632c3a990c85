// The plan library screen over a library of 50 plans of 30 controls: creation to the first
// rendered frame in both window sizes (beside the store read it starts with), one scroll step's
// repaint as a share of a 60 Hz frame with the cells made over a full scroll, and an apply tap to
// the re-marked grid on screen; and the plan-settings editor, from creation on a 30-control plan
// to its first rendered frame. A frame here is a full render of the window
// (ui::Window::snapshot()), so the figures are upper bounds. Real clock; compare within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/plans/VirtualControlItem.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using Library = VirtualControlLayoutLibraryViewController;
constexpr int kPlans = 50;
constexpr int kControls = 30;
constexpr double kFrameSeconds = 1.0 / 60;

// A store in a fresh container holding 50 custom plans of 30 controls, made once per process.
void useFullLibrary() {
  static struct Full {
    base::test::ScopedTempContainer container;
    Full() {
      base::KeyValueStore::resetForTesting();
      VirtualControlLayoutPlanList plans;
      for (int p = 0; p < kPlans; ++p) {
        auto plan = std::make_shared<VirtualControlLayoutPlan>();
        plan->setIdentifier("plan-" + std::to_string(p));
        plan->setName("方案 " + std::to_string(p + 1));
        VirtualControlItemList items;
        for (int i = 0; i < kControls; ++i) {
          auto item = VirtualControlItem::itemWithIdentifier(
              "key_" + std::to_string(i), 0, std::nullopt,
              {0.03 * (i % 30), 0.02 * (i % 45), 0.05, 0.1});
          item->setDisplayName("K" + std::to_string(i));
          items.push_back(std::move(item));
        }
        plan->setControlItems(std::move(items));
        plans.push_back(std::move(plan));
      }
      if (!VirtualControlLayoutStore::storeCustomPlans(plans)) std::abort();
    }
  } full;
}

struct Screen {
  ui::testing::ScopedApplication app;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Library> library;

  explicit Screen(gfx::Rect frame) {
    ui::Screen::mainScreen()->setBounds(frame);
    window = std::make_shared<ui::Window>(frame);
    window->setSafeAreaInsets({});
    window->makeKeyAndVisible();
  }
  // Creates the library as the stream screen does and renders its first frame.
  void open() {
    library = std::make_shared<Library>();
    auto navigation = std::make_shared<ui::NavigationController>(library);
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(window->snapshot());
  }
};

void BM_OpenToFirstFrame(benchmark::State& state) {
  useFullLibrary();
  Screen screen({0, 0, double(state.range(0)), double(state.range(1))});
  for (auto _ : state) screen.open();
}
// Medians over repetitions, as the goals are stated.
BENCHMARK(BM_OpenToFirstFrame)
    ->Args({1280, 720})
    ->Args({844, 390})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The store read the screen starts with, for its share of the open.
void BM_StoreReadOnOpen(benchmark::State& state) {
  useFullLibrary();
  for (auto _ : state) {
    benchmark::DoNotOptimize(VirtualControlLayoutStore::allPlans());
    benchmark::DoNotOptimize(VirtualControlLayoutStore::selectedPlanIdentifier());
    benchmark::DoNotOptimize(VirtualControlLayoutStore::currentPlan());
  }
}
BENCHMARK(BM_StoreReadOnOpen)->Unit(benchmark::kMillisecond);

// One drag step of 24 points and the frame after it; the counters give the step's share of a
// 60 Hz frame and the distinct cells made over the whole scroll against the cells in sight plus
// one row.
void BM_ScrollStep(benchmark::State& state) {
  useFullLibrary();
  Screen screen({0, 0, 1280, 720});
  screen.open();
  auto grid = screen.library->collectionView();
  const double maxOffset =
      std::max(0.0, grid->contentSize().height - grid->bounds().height());
  const size_t inSight = grid->visibleCells().size();
  std::set<const ui::CollectionViewCell*> made;
  double y = 0;
  double seconds = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    y = y + 24 > maxOffset ? 0 : y + 24;
    grid->setContentOffset({0, y});
    screen.window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen.window->snapshot());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++steps;
    for (const auto& cell : grid->visibleCells()) made.insert(cell.get());
  }
  state.counters["frame_share"] = steps ? seconds / steps / kFrameSeconds : 0;
  state.counters["cells_made"] = double(made.size());
  state.counters["in_sight_plus_row"] = double(inSight + 2);
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);

// "使用" on another card to the re-marked grid on screen (the stream's re-apply is not part).
void BM_ApplyToRemarkedGrid(benchmark::State& state) {
  useFullLibrary();
  Screen screen({0, 0, 1280, 720});
  screen.open();
  int next = 0;
  for (auto _ : state) {
    screen.library->applyPlanIdentifier("plan-" + std::to_string(next));
    next = (next + 1) % 4;
    screen.window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen.window->snapshot());
  }
}
BENCHMARK(BM_ApplyToRemarkedGrid)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The plan-settings editor as the stream screen opens it, on one of the stored plans.
void BM_PlanSettingsEditorOpenToFirstFrame(benchmark::State& state) {
  useFullLibrary();
  Screen screen({0, 0, double(state.range(0)), double(state.range(1))});
  const auto plan = VirtualControlLayoutStore::currentPlan();
  for (auto _ : state) {
    auto editor = std::make_shared<VirtualControlLayoutEditorViewController>(plan.get());
    screen.window->setRootViewController(std::make_shared<ui::NavigationController>(editor));
    screen.window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen.window->snapshot());
  }
}
BENCHMARK(BM_PlanSettingsEditorOpenToFirstFrame)
    ->Args({1280, 720})
    ->Args({844, 390})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace farview
