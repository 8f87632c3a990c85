// What the on-screen input devices cost. Key taps: from the finger's lift in the event
// dispatcher to the key's down and up calls on the transport (a recording stand-in), over 2,000
// taps of alternating and repeated keys. Drawing at 2x: a whole keyboard page and the repaint
// after one key changes; the expanded virtual mouse (its path strings parsed on every paint) and
// the repaint after one piece is pressed. Each drawing benchmark reports the repaint as a
// fraction of the full draw measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/input/StreamComputerKeyboardView.h"
#include "stream/input/TouchVirtualMouseOverlayView.h"
#include "stream/session/TransportLibrary.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace {

using farview::StreamComputerKeyboardView;
using farview::TouchVirtualMouseOverlayView;
using ferrolink::testing::RecordingTransport;
using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct KeyboardWindow {
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 203});
  std::shared_ptr<StreamComputerKeyboardView> keyboard =
      StreamComputerKeyboardView::create({0, 0, 1280, 203});

  KeyboardWindow() {
    window->setScale(2);
    window->addSubview(keyboard);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
  }

  std::shared_ptr<ui::Button> key(size_t row, size_t column) const {
    return keyboard->keyButtons()[0][row][column];
  }
};

gfx::Point centreOf(const ui::View& view) {
  gfx::Rect r = view.convertRect(view.bounds(), nullptr);
  return {r.midX(), r.midY()};
}

void BM_KeyTapToTransport(benchmark::State& state) {
  RecordingTransport recorder;
  farview::ScopedTransport scoped(RecordingTransport::functions());
  KeyboardWindow screen;
  ui::testing::EventDriver driver(screen.window);
  // "A", "S", then "A" twice: alternating and repeated keys.
  const gfx::Point keys[] = {centreOf(*screen.key(2, 0)), centreOf(*screen.key(2, 1)),
                             centreOf(*screen.key(2, 0)), centreOf(*screen.key(2, 0))};
  constexpr int kTaps = 2000;
  std::vector<double> toDown, toUp;
  int pairs = 0;
  for (auto _ : state) {
    toDown.clear();
    toUp.clear();
    pairs = 0;
    for (int i = 0; i < kTaps; ++i) {
      recorder.clearCalls();
      auto finger = driver.touchDown(keys[i % 4]);
      double lift = base::Clock::now();
      driver.touchUp(finger);
      auto calls = recorder.calls("vivuv_send_keyboard_event");
      if (calls.size() == 2 && calls[0].args[1] == 3 && calls[1].args[1] == 4) {
        ++pairs;
        toDown.push_back((calls[0].timestamp - lift) * 1000);
        toUp.push_back((calls[1].timestamp - lift) * 1000);
      }
      // The keys' look resets run on the main queue.
      base::RunLoop::main().runOnce(0);
    }
  }
  state.counters["taps"] = kTaps;
  state.counters["pairs"] = pairs;
  state.counters["down_median_ms"] = percentile(toDown, 0.5);
  state.counters["down_p99_ms"] = percentile(toDown, 0.99);
  state.counters["up_median_ms"] = percentile(toUp, 0.5);
  state.counters["up_p99_ms"] = percentile(toUp, 0.99);
  // Below 1 meets the goal of a key down within 1 ms of the lift.
  state.counters["down_p99_over_goal"] = percentile(toDown, 0.99) / 1.0;
}
BENCHMARK(BM_KeyTapToTransport)->Iterations(1)->Unit(benchmark::kMillisecond);

// A fresh page drawn whole, then one key's look changed and the window drawn again.
void BM_KeyboardPageDraw(benchmark::State& state) {
  std::vector<double> full, repaint;
  double area = 0;
  for (auto _ : state) {
    state.PauseTiming();
    KeyboardWindow screen;
    state.ResumeTiming();
    auto start = SteadyClock::now();
    benchmark::DoNotOptimize(screen.window->render());
    full.push_back(millisecondsSince(start));
    auto key = screen.key(1, 4);
    key->setSelected(!key->isSelected());
    start = SteadyClock::now();
    benchmark::DoNotOptimize(screen.window->render());
    repaint.push_back(millisecondsSince(start));
    area = screen.window->lastRepaintArea();
  }
  double f = percentile(full, 0.5), r = percentile(repaint, 0.5);
  state.counters["page_ms"] = f;
  state.counters["key_repaint_ms"] = r;
  state.counters["page_over_60hz_frame"] = f / (1000.0 / 60);
  state.counters["repaint_over_page"] = r / f;
  state.counters["repaint_area_pt2"] = area;
}
BENCHMARK(BM_KeyboardPageDraw)->Unit(benchmark::kMillisecond);

struct MouseWindow {
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 166, 121});
  std::shared_ptr<TouchVirtualMouseOverlayView> overlay =
      TouchVirtualMouseOverlayView::create({0, 0, 166, 121});

  MouseWindow() {
    window->setScale(2);
    window->setBackgroundColor(gfx::Color::fromWhite(0.5));
    window->addSubview(overlay);
    window->makeKeyAndVisible();
    overlay->setVirtualMouseEnabled(true);
    ui::testing::EventDriver driver(window);
    driver.tap(centreOf(*overlay->ballButton()));
  }
};

void BM_VirtualMouseDraw(benchmark::State& state) {
  std::vector<double> full, repaint, smallRepaint;
  double area = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MouseWindow screen;
    state.ResumeTiming();
    auto start = SteadyClock::now();
    benchmark::DoNotOptimize(screen.window->render());
    full.push_back(millisecondsSince(start));
    screen.overlay->moveAreaView()->setPressed(true);
    start = SteadyClock::now();
    benchmark::DoNotOptimize(screen.window->render());
    repaint.push_back(millisecondsSince(start));
    area = screen.window->lastRepaintArea();
    screen.overlay->middleButton()->setSelected(true);
    start = SteadyClock::now();
    benchmark::DoNotOptimize(screen.window->render());
    smallRepaint.push_back(millisecondsSince(start));
  }
  double f = percentile(full, 0.5), r = percentile(repaint, 0.5);
  state.counters["mouse_ms"] = f;
  // The move surface is the largest piece; the middle button one of the smallest.
  state.counters["move_area_repaint_ms"] = r;
  state.counters["move_area_repaint_over_mouse"] = r / f;
  state.counters["middle_repaint_over_mouse"] = percentile(smallRepaint, 0.5) / f;
  state.counters["repaint_area_pt2"] = area;
}
BENCHMARK(BM_VirtualMouseDraw)->Unit(benchmark::kMillisecond);

}  // namespace
