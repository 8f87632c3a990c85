// The key-layout editor's screen on a plan of 30 controls, on the paths a user waits for:
// - opening: creation to the first rendered frame in a headless window at 844 × 390 and
//   1280 × 720, median and p90 over 50 opens, split into build (creation and viewDidLoad), first
//   layout (the constraint solver, measured on an empty plan), canvas (what the 30 controls add
//   to that layout) and render; goal median ≤ 100 ms;
// - a drag: one pointer step of a held control (pan recogniser, model, re-frame, repaint of the
//   damage) as a share of a 60 Hz frame, median ≤ 0.15, p99 ≤ 0.3; its repaint against a full
//   render of the editor ≤ 0.2;
// - a tab switch (section state and repaint): median ≤ 8 ms.
// A render is ui::Window::render() into the window's buffer. Real clock; compare within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/plans/VirtualControlItem.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60;

double msSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The value below which `fraction` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t rank = size_t(std::max(0.0, fraction * double(samples.size()) - 1e-9));
  return samples[std::min(rank, samples.size() - 1)];
}

// Thirty controls of the kinds the editor draws differently, spread over the canvas.
std::shared_ptr<VirtualControlLayoutPlan> editorBenchPlan(int controls) {
  struct Kind {
    const char* prefix;
    int64_t kind;
    int64_t style;
    const char* image;
    const char* name;
  };
  const Kind kinds[] = {{"key", 0, 1, nullptr, "Q"},
                        {"hotkey", 0, 3, nullptr, "组合键"},
                        {"mouse_left", 0, 2, "ic_key_mouse_left", "鼠标左键"},
                        {"direction_wasd", 0, 1, nullptr, "按键WASD"},
                        {"rocker_wasd", 1, 1, nullptr, "摇杆WASD"},
                        {"AButton", 0, 0, "AButton", nullptr}};
  VirtualControlItemList items;
  for (int i = 0; i < controls; ++i) {
    const Kind& k = kinds[i % 6];
    auto item = VirtualControlItem::itemWithIdentifier(
        std::string(k.prefix) + "_" + std::to_string(i), k.kind,
        k.image ? std::optional<std::string>(k.image) : std::nullopt,
        {0.04 + 0.15 * (i % 6), 0.08 + 0.15 * (i / 6), 0.08, 0.12});
    item->setDisplayStyle(k.style);
    if (k.name) item->setDisplayName(std::string(k.name));
    if (k.style == 3) item->setDetailText(std::string("Ctrl + C"));
    items.push_back(std::move(item));
  }
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier("bench-plan");
  plan->setName("测试方案");
  plan->setReadOnly(false);
  plan->setControlItems(std::move(items));
  return plan;
}

// A window of the given size with the editor in it, as the plan library presents it.
struct EditorWindow {
  base::test::ScopedTempContainer container;
  ui::testing::ScopedApplication app;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor;

  explicit EditorWindow(gfx::Size size) {
    base::KeyValueStore::resetForTesting();
    ui::Screen::mainScreen()->setBounds({{0, 0}, size});
    window = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, size});
    window->setSafeAreaInsets({});
    window->makeKeyAndVisible();
  }
  ~EditorWindow() {
    window->setRootViewController(nullptr);
    base::KeyValueStore::resetForTesting();
  }

  struct OpenTimes {
    double build, layout, render;
  };
  OpenTimes open(const VirtualControlLayoutPlan& plan) {
    window->setRootViewController(nullptr);
    editor.reset();
    window->render();
    const auto start = SteadyClock::now();
    editor = std::make_shared<StreamKeyboardLayoutEditorViewController>(&plan);
    auto navigation = std::make_shared<ui::NavigationController>(editor);
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);
    editor->view();  // viewDidLoad
    const double build = msSince(start);
    const auto laid = SteadyClock::now();
    window->layoutIfNeeded();
    const double layout = msSince(laid);
    const auto rendered = SteadyClock::now();
    window->render();
    const double render = msSince(rendered);
    return {build, layout, render};
  }
};

// Fifty opens of the 30-control plan. The layout's solver share is that of an empty plan's
// editor (ten opens before); the canvas is what the 30 controls add to it.
void BM_OpenToFirstFrame(benchmark::State& state) {
  EditorWindow screen({double(state.range(0)), double(state.range(1))});
  const auto full = editorBenchPlan(30);
  const auto empty = editorBenchPlan(0);
  std::vector<double> bareLayouts;
  for (int i = 0; i < 10; ++i) bareLayouts.push_back(screen.open(*empty).layout);
  const double bareLayout = percentile(bareLayouts, 0.5);
  std::vector<double> totals, builds, layouts, renders;
  for (auto _ : state) {
    const auto t = screen.open(*full);
    if (screen.editor->canvasControlViews().size() != 30) {
      state.SkipWithError("the canvas does not show the plan's 30 controls");
      return;
    }
    totals.push_back(t.build + t.layout + t.render);
    builds.push_back(t.build);
    layouts.push_back(t.layout);
    renders.push_back(t.render);
  }
  const double layout = percentile(layouts, 0.5);
  state.counters["median_ms"] = percentile(totals, 0.5);
  state.counters["p90_ms"] = percentile(totals, 0.9);
  state.counters["build_ms"] = percentile(builds, 0.5);
  state.counters["layout_ms"] = std::min(layout, bareLayout);
  state.counters["canvas_ms"] = std::max(0.0, layout - bareLayout);
  state.counters["render_ms"] = percentile(renders, 0.5);
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Args({844, 390})
    ->Args({1280, 720})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

// A control held with the mouse and moved a point at a time; each step is the pointer event
// through the pan recogniser to the repainted damage. The full render is the editor's first.
void BM_DragStep(benchmark::State& state) {
  EditorWindow screen({844, 390});
  const auto plan = editorBenchPlan(30);
  std::vector<double> fulls;
  for (int i = 0; i < 10; ++i) fulls.push_back(screen.open(*plan).render);
  const double full = percentile(fulls, 0.5);

  const auto& views = screen.editor->canvasControlViews();
  if (views.empty()) {
    state.SkipWithError("no control on the canvas");
    return;
  }
  const auto& held = views[views.size() / 2];
  gfx::Point at = held->convertPoint(held->bounds().center(), nullptr);
  ui::testing::EventDriver driver(screen.window);
  driver.pointerMove(at);
  driver.pointerDown();
  // Past the recogniser's start distance before measuring.
  for (int i = 0; i < 6; ++i) {
    at.x += 2;
    driver.pointerMove(at);
  }
  screen.window->render();
  std::vector<double> steps;
  double step = 1;
  for (auto _ : state) {
    // Back and forth over 40 points, so the control stays on the canvas.
    if (steps.size() % 40 == 0) step = -step;
    at.x += step;
    const auto start = SteadyClock::now();
    driver.pointerMove(at);
    screen.window->render();
    steps.push_back(msSince(start));
  }
  driver.pointerUp();
  const double median = percentile(steps, 0.5);
  state.counters["median_frame_share"] = median / kFrameMs;
  state.counters["p99_frame_share"] = percentile(steps, 0.99) / kFrameMs;
  state.counters["repaint_vs_full"] = median / full;
  state.counters["full_render_ms"] = full;
  state.counters["repaint_pt2"] = screen.window->lastRepaintArea();
}
BENCHMARK(BM_DragStep)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A tab to the next section and the frame after it: keys, mouse, directions, settings, none.
void BM_TabSwitch(benchmark::State& state) {
  EditorWindow screen({844, 390});
  const auto plan = editorBenchPlan(30);
  screen.open(*plan);
  std::vector<std::shared_ptr<ui::Button>> tabs;
  for (const auto& [section, button] : screen.editor->sectionButtons()) {
    button->setThrottlesActions(false);  // a user's taps come further apart than these
    tabs.push_back(button);
  }
  if (tabs.empty()) {
    state.SkipWithError("no section tabs");
    return;
  }
  std::vector<double> switches;
  size_t next = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    tabs[next++ % tabs.size()]->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    screen.window->render();
    switches.push_back(msSince(start));
  }
  state.counters["median_ms"] = percentile(switches, 0.5);
  state.counters["p90_ms"] = percentile(switches, 0.9);
}
BENCHMARK(BM_TabSwitch)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farview
