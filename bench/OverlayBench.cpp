// The control overlay: how long a rebuild of a 30-control plan takes (a resize or rotation must
// fit in a frame), what one press costs to repaint against a full render, how long a touch takes
// to become a transport call for each kind of control, and the timing of a combination key's
// events. Real clock throughout; figures are compared within one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "stream/input/ControllerSupport.h"
#include "stream/overlay/VirtualGamepadPanelViewController.h"
#include "stream/plans/VirtualControlItem.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "stream/session/TransportLibrary.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A transport that only notes when each input call arrives (any thread).
struct CallTimes {
  std::mutex mutex;
  std::vector<std::pair<std::string, SteadyClock::time_point>> calls;
  void note(const char* function) {
    auto now = SteadyClock::now();
    std::lock_guard lock(mutex);
    calls.push_back({function, now});
  }
  void clear() {
    std::lock_guard lock(mutex);
    calls.clear();
  }
  std::vector<std::pair<std::string, SteadyClock::time_point>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};
CallTimes g_calls;

// ScopedTransport keeps a pointer to the table, so it lives for the process.
const FerrolinkFunctions& timingTransport() {
  static FerrolinkFunctions f = noopTransport();
  f.vivuv_send_keyboard_event = [](int16_t, int32_t, int32_t) {
    g_calls.note("vivuv_send_keyboard_event");
  };
  f.vivuv_send_mouse_button = [](int32_t, int32_t) { g_calls.note("vivuv_send_mouse_button"); };
  f.vivuv_send_relative_mouse_pos = [](int16_t, int16_t) {
    g_calls.note("vivuv_send_relative_mouse_pos");
  };
  f.vivuv_send_multi_controller_event = [](int16_t, int16_t, int16_t, uint8_t, uint8_t, int16_t,
                                           int16_t, int16_t, int16_t) {
    g_calls.note("vivuv_send_multi_controller_event");
  };
  return f;
}

std::shared_ptr<VirtualControlItem> item(const std::string& id, double x, double y,
                                         const std::string& name = "", int64_t kind = 0) {
  auto it = VirtualControlItem::itemWithIdentifier(id, kind, std::nullopt, {x, y, 0.1, 0.1});
  if (!name.empty()) it->setDisplayName(name);
  return it;
}

// Thirty controls of every kind over the screen.
std::shared_ptr<VirtualControlLayoutPlan> thirtyControlPlan() {
  VirtualControlItemList items = {item("button_a", 0.85, 0.6),
                                  item("button_b", 0.9, 0.5),
                                  item("button_x", 0.8, 0.5),
                                  item("button_y", 0.85, 0.4),
                                  item("button_l1", 0.1, 0.05),
                                  item("button_r1", 0.85, 0.05),
                                  item("button_l2", 0.2, 0.05),
                                  item("button_r2", 0.75, 0.05),
                                  item("stick_left", 0.05, 0.55, "", 1),
                                  item("stick_right", 0.6, 0.55, "", 1),
                                  item("direction_wasd_1", 0.05, 0.25),
                                  item("rocker_arrow_1", 0.3, 0.55),
                                  item("mouse_left", 0.7, 0.3),
                                  item("mouse_right", 0.75, 0.3),
                                  item("mouse_middle", 0.8, 0.3),
                                  item("mouse_scroll_up", 0.7, 0.2),
                                  item("mouse_scroll_down", 0.75, 0.2),
                                  item("mouse_switch", 0.8, 0.2)};
  const char* keys[] = {"Q", "E", "R", "F", "G", "TAB", "ESC", "SPACE", "SHIFT", "CTRL", "1"};
  for (int i = 0; i < 11; ++i) {
    items.push_back(item(std::string("key_") + std::to_string(i), 0.3 + 0.035 * i,
                         0.15 + 0.02 * (i % 3), keys[i]));
  }
  auto hotkey = item("hotkey_1", 0.5, 0.8, "复制");
  hotkey->setDetailText("Ctrl + C");
  items.push_back(hotkey);
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setControlItems(std::move(items));
  return plan;
}

struct Overlay {
  Overlay() {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    ui::Screen::mainScreen()->setBounds({0, 0, 1280, 720});
    support = ControllerSupport::initWithConfig({}, nullptr);
    window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 720});
    panel = std::make_shared<VirtualGamepadPanelViewController>();
    panel->setControllerSupport(support);
    panel->view()->setFrame({0, 0, 1280, 720});
    panel->applyImpactFeedbackEnabled(false);
    plan = thirtyControlPlan();
    panel->applyKeyboardPlan(plan.get());
    window->addSubview(panel->view());
    window->layoutIfNeeded();
    driver = std::make_unique<ui::testing::EventDriver>(window);
  }
  ~Overlay() {
    panel.reset();
    support->cleanup();
    base::KeyValueStore::resetForTesting();
  }
  gfx::Point centre(const std::string& id) {
    auto view = panel->resolvedControlViewMap().at(id);
    return view->convertPoint(view->bounds().center(), nullptr);
  }

  base::test::ScopedTempContainer container;
  ui::testing::ScopedApplication app;
  ScopedTransport transport{timingTransport()};
  std::shared_ptr<ControllerSupport> support;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<VirtualGamepadPanelViewController> panel;
  std::shared_ptr<VirtualControlLayoutPlan> plan;
  std::unique_ptr<ui::testing::EventDriver> driver;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

double msSince(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Until no call has arrived for 100 ms.
void waitForQuiet() {
  auto last = SteadyClock::now();
  while (SteadyClock::now() - last < std::chrono::milliseconds(100)) {
    if (!g_calls.take().empty()) last = SteadyClock::now();
    base::Clock::sleepFor(0.005);
  }
}

// A full rebuild (the plan re-applied) and the layout that follows it, as on a rotation.
void BM_OverlayRebuild30Controls(benchmark::State& state) {
  Overlay overlay;
  std::vector<double> times;
  for (auto _ : state) {
    auto t0 = SteadyClock::now();
    overlay.panel->applyKeyboardPlan(overlay.plan.get());
    overlay.window->layoutIfNeeded();
    times.push_back(msSince(t0, SteadyClock::now()));
  }
  state.counters["controls"] = double(overlay.panel->resolvedControlViewMap().size());
  state.counters["median_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
  state.counters["of_16ms_frame"] = percentile(times, 0.5) / 16.0;
}
BENCHMARK(BM_OverlayRebuild30Controls)->Unit(benchmark::kMillisecond);

// A full render of the overlay against the repaint after one button goes down.
void BM_OverlayPressRepaintRatio(benchmark::State& state) {
  Overlay overlay;
  double full = 0, press = 0;
  gfx::Point a = overlay.centre("button_a");
  for (auto _ : state) {
    overlay.panel->applyKeyboardPlan(overlay.plan.get());
    overlay.window->layoutIfNeeded();
    auto t0 = SteadyClock::now();
    overlay.window->render();
    auto t1 = SteadyClock::now();
    auto finger = overlay.driver->touchDown(a);
    overlay.window->render();
    auto t2 = SteadyClock::now();
    overlay.driver->touchUp(finger);
    overlay.window->render();
    full += msSince(t0, t1);
    press += msSince(t1, t2);
  }
  double n = double(state.iterations());
  state.counters["full_ms"] = full / n;
  state.counters["press_ms"] = press / n;
  state.counters["ratio"] = press / full;
}
BENCHMARK(BM_OverlayPressRepaintRatio)->Unit(benchmark::kMillisecond);

// Touch-down to the first transport call, per kind of control, over 2,000 touches each.
void BM_OverlayTouchToTransport(benchmark::State& state) {
  struct Kind {
    const char* name;
    const char* control;  // "" for the region
    const char* function;
  };
  const Kind kinds[] = {
      {"key", "key_1", "vivuv_send_keyboard_event"},
      {"mouse_button", "mouse_left", "vivuv_send_mouse_button"},
      {"direction_pad", "direction_wasd_1", "vivuv_send_keyboard_event"},
      {"region_move", "", "vivuv_send_relative_mouse_pos"},
      {"gamepad_button", "button_a", "vivuv_send_multi_controller_event"},
      {"hotkey", "hotkey_1", "vivuv_send_keyboard_event"},
  };
  const Kind& kind = kinds[state.range(0)];
  Overlay overlay;
  std::vector<double> latencies;
  gfx::Point at = kind.control[0] ? overlay.centre(kind.control) : gfx::Point{1100, 650};
  if (std::string(kind.name) == "direction_pad") {
    auto view = overlay.panel->resolvedControlViewMap().at(kind.control);
    at = view->convertPoint({view->bounds().width() / 2, 2}, nullptr);
  }
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      g_calls.clear();
      SteadyClock::time_point t0;
      ui::testing::EventDriver::FingerId finger;
      if (kind.control[0]) {
        t0 = SteadyClock::now();
        finger = overlay.driver->touchDown(at);
      } else {
        finger = overlay.driver->touchDown(at);
        t0 = SteadyClock::now();
        overlay.driver->touchMove(finger, {at.x + (i % 2 ? 5 : -5), at.y});
      }
      // A hotkey's first event comes from the high-priority queue.
      auto deadline = SteadyClock::now() + std::chrono::seconds(1);
      std::optional<SteadyClock::time_point> first;
      while (!first && SteadyClock::now() < deadline) {
        for (const auto& [function, when] : g_calls.take()) {
          if (function == kind.function && !first) first = when;
        }
      }
      overlay.driver->touchUp(finger);
      if (first) latencies.push_back(msSince(t0, *first));
      // Sequences are not serialised: let each finish so that the next starts on a quiet queue.
      if (std::string(kind.name) == "hotkey") waitForQuiet();
    }
  }
  waitForQuiet();
  state.SetLabel(kind.name);
  state.counters["touches"] = double(latencies.size());
  state.counters["median_ms"] = percentile(latencies, 0.5);
  state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BM_OverlayTouchToTransport)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A combination key's timing: the gaps between its events against the 10 and 50 ms it asks for,
// and how long the tap keeps the main thread.
void BM_OverlayHotkeyTiming(benchmark::State& state) {
  Overlay overlay;
  gfx::Point at = overlay.centre("hotkey_1");
  std::vector<double> handler, shortGaps, holdGaps;
  waitForQuiet();
  for (auto _ : state) {
    g_calls.clear();
    auto t0 = SteadyClock::now();
    auto finger = overlay.driver->touchDown(at);
    handler.push_back(msSince(t0, SteadyClock::now()));
    overlay.driver->touchUp(finger);
    // Ctrl down, C down, (50) C up, (10) Ctrl up: four events.
    std::vector<SteadyClock::time_point> times;
    auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (times.size() < 4 && SteadyClock::now() < deadline) {
      for (const auto& [function, when] : g_calls.take()) times.push_back(when);
    }
    if (times.size() == 4) {
      shortGaps.push_back(msSince(times[0], times[1]));
      holdGaps.push_back(msSince(times[1], times[2]));
      shortGaps.push_back(msSince(times[2], times[3]));
    }
    waitForQuiet();
  }
  state.counters["handler_median_ms"] = percentile(handler, 0.5);
  state.counters["handler_max_ms"] = percentile(handler, 1.0);
  state.counters["gap10_min_ms"] = percentile(shortGaps, 0.0);
  state.counters["gap10_median_ms"] = percentile(shortGaps, 0.5);
  state.counters["gap10_p99_ms"] = percentile(shortGaps, 0.99);
  state.counters["gap50_min_ms"] = percentile(holdGaps, 0.0);
  state.counters["gap50_median_ms"] = percentile(holdGaps, 0.5);
  state.counters["gap50_p99_ms"] = percentile(holdGaps, 0.99);
}
BENCHMARK(BM_OverlayHotkeyTiming)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farview
