// How long input takes from arriving at the program to reaching the transport, on the stream
// screen over a live session of the stand-in host: an SDL event pushed by another thread while
// the main loop is idle, to the vivuv_send_* call it becomes (noted by a pass-through transport in
// front of the host). Per path: median and p99 in microseconds.
//
// TimerLatenessDuringTaps: the worst lateness of a 1 ms main-loop timer while 100 trackpad taps
// and a 200-character soft-keyboard text run go through (their holds wait off the main thread),
// against the same session with no input.
//
// Needs a display and the host library: FERROLINK_LIBRARY=build/app/libferrolink.so xvfb-run ...
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/HostWindow.h"
#include "desktop/InputTranslator.h"
#include "stream/input/testing/StreamInputScreen.h"

namespace {

using Clock = std::chrono::steady_clock;
using farview::testing::PassThroughTransport;
using farview::testing::StreamInputScreen;

constexpr int kSize = 640;

// One measured input: events pushed unmeasured first (each served for a moment), then the
// measured ones, pushed together from another thread; the first `expect` call that follows ends
// the sample.
struct Step {
  std::vector<SDL_Event> setup;
  std::vector<SDL_Event> measured;
  const char* expect;
};

SDL_Event key(SDL_Scancode code, SDL_Keycode sym, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = sym;
  return e;
}
SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event motionHeld(int x, int y) {
  SDL_Event e = motion(x, y);
  e.motion.state = SDL_BUTTON_LMASK;
  return e;
}
SDL_Event button(bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event wheel(float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = static_cast<int>(y);
  e.wheel.preciseY = y;
  e.wheel.mouseX = 300;
  e.wheel.mouseY = 150;
  return e;
}
SDL_Event finger(uint32_t type, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = 1;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1;
  return e;
}
SDL_Event text(const char* typed) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
  return e;
}

void serveFor(double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) base::RunLoop::main().runOnce(0.002);
}

void push(std::vector<SDL_Event> events, uint32_t windowId) {
  for (SDL_Event& e : events) {
    e.common.timestamp = SDL_GetTicks();
    if (e.type == SDL_MOUSEMOTION) e.motion.windowID = windowId;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) e.button.windowID = windowId;
    if (e.type == SDL_MOUSEWHEEL) e.wheel.windowID = windowId;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) e.key.windowID = windowId;
    if (e.type == SDL_TEXTINPUT) e.text.windowID = windowId;
    SDL_PushEvent(&e);
  }
}

void report(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}

struct Setup {
  int64_t touchMode = 1002;
  bool touchEmulation = false;
  bool keyboard = false;
  int fps = 30;  // the host's picture rate: each frame is composited on the main thread
};

std::unique_ptr<StreamInputScreen> startScreen(benchmark::State& state, const Setup& setup) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return nullptr;
  }
  StreamInputScreen::Options options;
  options.size = {double(kSize), double(kSize) * 9 / 16};
  options.touchMode = setup.touchMode;
  options.touchEmulation = setup.touchEmulation;
  options.hostConfig = "width = 320\nheight = 180\nfps = " + std::to_string(setup.fps) +
                       "\nhandshake_ms = 0\ncodec = h264\nlog_state = yes\n";
  auto screen = std::make_unique<StreamInputScreen>(options);
  std::string error;
  if (!screen->start(&error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!screen->isShowingVideo() && Clock::now() < end) base::RunLoop::main().runOnce(0.005);
  if (!screen->isShowingVideo()) {
    state.SkipWithError("the session showed no picture");
    return nullptr;
  }
  if (setup.keyboard) screen->view->showKeyboard();
  serveFor(0.3);
  return screen;
}

// Runs the steps in turn, one per iteration; each sample is from the measured push to the call.
void measure(benchmark::State& state, const Setup& setup, const std::vector<Step>& steps,
             const std::vector<SDL_Event>& prime = {}) {
  auto screen = startScreen(state, setup);
  if (!screen) return;
  const uint32_t windowId = screen->host().hostWindow().id();
  if (!prime.empty()) {
    push(prime, windowId);
    serveFor(0.05);
  }

  std::atomic<const char*> expected{nullptr};
  std::atomic<int64_t> arrivedAt{0};
  PassThroughTransport::shared().setInputObserver([&](const char* name) {
    const char* want = expected.load();
    if (!want || std::strcmp(want, name) != 0) return;
    if (expected.compare_exchange_strong(want, nullptr)) {
      arrivedAt = Clock::now().time_since_epoch().count();
      base::DispatchQueue::main().async([] { base::RunLoop::main().stop(); });
    }
  });
  std::binary_semaphore asleep(0);
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
  std::atomic<int64_t> sentAt{0};
  const Step* current = nullptr;
  auto token = base::RunLoop::main().addObserver(base::RunLoop::kBeforeWaiting,
                                                 [&](base::RunLoop::Activity) {
                                                   if (armed.exchange(false)) asleep.release();
                                                 });
  std::thread sender([&] {
    for (;;) {
      asleep.acquire();
      if (done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // well inside the wait
      sentAt = Clock::now().time_since_epoch().count();
      push(current->measured, windowId);
    }
  });
  std::vector<double> micros;
  size_t n = 0;
  for (auto _ : state) {
    const Step& step = steps[n++ % steps.size()];
    state.PauseTiming();
    for (const SDL_Event& e : step.setup) {
      push({e}, windowId);
      serveFor(0.03);
    }
    serveFor(0.12);  // click tasks and holds of the setup are over
    state.ResumeTiming();
    current = &step;
    expected = step.expect;
    armed = true;
    auto timeout = base::Timer::scheduledTimer(2.0, false, [&](base::Timer&) {
      expected = nullptr;
      base::RunLoop::main().stop();
    });
    base::RunLoop::main().run();
    timeout->invalidate();
    if (expected.load() == nullptr && arrivedAt.load() > sentAt.load()) {
      const double us = std::chrono::duration<double, std::micro>(
                            Clock::duration(arrivedAt.load() - sentAt.load()))
                            .count();
      micros.push_back(us);
    }
    arrivedAt = 0;
  }
  done = true;
  asleep.release();
  sender.join();
  PassThroughTransport::shared().setInputObserver(nullptr);
  state.counters["samples"] = double(micros.size());
  report(state, micros);
  screen->stop();
}

constexpr const char* kKey = "vivuv_send_keyboard_event";
constexpr const char* kButton = "vivuv_send_mouse_button";
constexpr const char* kAbs = "vivuv_send_absolute_mouse_pos";
constexpr const char* kRel = "vivuv_send_relative_mouse_pos";
constexpr const char* kTouch = "vivuv_send_touch_events";
constexpr const char* kClicks = "vivuv_send_scroll_clicks";
constexpr const char* kAmount = "vivuv_send_scroll_amount";

// Arg: the host's frame rate; at 2 fps the main loop almost never has a frame to draw, which
// shows what of the tail is the frames' and not the key's.
void HardwareKey(benchmark::State& state) {
  Setup setup;
  setup.fps = static_cast<int>(state.range(0));
  measure(state, setup,
          {{{key(SDL_SCANCODE_A, SDLK_a, false)}, {key(SDL_SCANCODE_A, SDLK_a, true)}, kKey}});
}

void MouseMove(benchmark::State& state) {
  measure(state, {state.range(0)}, {{{}, {motion(200, 100)}, kAbs}, {{}, {motion(300, 150)}, kAbs}},
          {motion(100, 100)});
}

void MouseClick(benchmark::State& state) {
  measure(state, {state.range(0)}, {{{button(false, 200, 100)}, {button(true, 200, 100)}, kButton}},
          {motion(200, 100)});
}

// The mouse as a finger, through the mode's handler.
const char* emulatedCall(int64_t mode, bool move) {
  if (mode == 1001) return kAbs;
  if (mode == 1003) return kTouch;
  return move ? kRel : kButton;
}

void EmulatedMove(benchmark::State& state) {
  const int64_t mode = state.range(0);
  measure(state, {mode, true},
          {{{button(false, 200, 100), button(true, 200, 100)},
            {motionHeld(260, 130)},
            emulatedCall(mode, true)}});
}

void EmulatedClick(benchmark::State& state) {
  const int64_t mode = state.range(0);
  measure(state, {mode, true},
          {{{}, {button(true, 200, 100), button(false, 200, 100)}, emulatedCall(mode, false)}});
}

// Fingers: down, move and up in each mode (a trackpad finger sends nothing as it lands).
void FingerDown(benchmark::State& state) {
  const int64_t mode = state.range(0);
  measure(state, {mode},
          {{{finger(SDL_FINGERUP, 0.3f, 0.3f)},
            {finger(SDL_FINGERDOWN, 0.3f, 0.3f)},
            mode == 1001 ? kAbs : kTouch}});
}

void FingerMove(benchmark::State& state) {
  const int64_t mode = state.range(0);
  measure(state, {mode},
          {{{finger(SDL_FINGERUP, 0.3f, 0.3f), finger(SDL_FINGERDOWN, 0.3f, 0.3f)},
            {finger(SDL_FINGERMOTION, 0.4f, 0.35f)},
            mode == 1001 ? kAbs : (mode == 1003 ? kTouch : kRel)}});
}

void FingerUp(benchmark::State& state) {
  const int64_t mode = state.range(0);
  measure(state, {mode},
          {{{finger(SDL_FINGERDOWN, 0.3f, 0.3f)},
            {finger(SDL_FINGERUP, 0.3f, 0.3f)},
            mode == 1001 ? kAbs : (mode == 1003 ? kTouch : kButton)}});
}

void WheelNotch(benchmark::State& state) {
  measure(state, {}, {{{}, {wheel(1)}, kClicks}}, {motion(300, 150)});
}

void TrackpadScroll(benchmark::State& state) {
  measure(state, {}, {{{}, {wheel(0.5f)}, kAmount}, {{}, {wheel(-0.5f)}, kAmount}},
          {motion(300, 150)});
}

void SoftKeyboardFirstKey(benchmark::State& state) {
  Setup setup;
  setup.keyboard = true;
  measure(state, setup, {{{}, {text("q")}, kKey}});
}

// A key with no code of its own (the non-US hash key, typing "'"): matched as a key command.
void KeyCommand(benchmark::State& state) {
  measure(state, {},
          {{{key(SDL_SCANCODE_NONUSHASH, SDLK_QUOTE, false)},
            {key(SDL_SCANCODE_NONUSHASH, SDLK_QUOTE, true)},
            kKey}});
}

void TimerLatenessDuringTaps(benchmark::State& state) {
  Setup setup;
  setup.keyboard = true;
  auto screen = startScreen(state, setup);
  if (!screen) return;
  const uint32_t windowId = screen->host().hostWindow().id();
  for (auto _ : state) {
    double worst = 0;
    auto last = Clock::now();
    auto timer = base::Timer::scheduledTimer(0.001, true, [&](base::Timer&) {
      const auto now = Clock::now();
      worst = std::max(worst, std::chrono::duration<double, std::micro>(now - last).count() - 1000);
      last = now;
    });
    std::atomic<bool> finished{false};
    const bool withInput = state.range(0) != 0;
    std::thread user([&] {
      if (!withInput) {
        // The same time with the session running and no input: the loop's own lateness.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        finished = true;
        return;
      }
      for (int i = 0; i < 100; ++i) {
        push({finger(SDL_FINGERDOWN, 0.3f, 0.3f), finger(SDL_FINGERUP, 0.3f, 0.3f)}, windowId);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      for (int i = 0; i < 200; ++i) {
        push({text(i % 2 ? "b" : "a")}, windowId);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      finished = true;
    });
    while (!finished) base::RunLoop::main().runOnce(0.001);
    serveFor(0.05);
    user.join();
    timer->invalidate();
    state.counters["worst_lateness_us"] = worst;
  }
  // The taps' holds still run off the main thread; let them finish before the session stops.
  serveFor(12);
  screen->stop();
}

}  // namespace

BENCHMARK(HardwareKey)->Arg(30)->Arg(2)->Iterations(100)->UseRealTime();
BENCHMARK(MouseMove)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(MouseClick)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(EmulatedMove)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(EmulatedClick)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(FingerDown)->Arg(1001)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(FingerMove)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(FingerUp)->Arg(1001)->Arg(1002)->Arg(1003)->Iterations(100)->UseRealTime();
BENCHMARK(WheelNotch)->Iterations(100)->UseRealTime();
BENCHMARK(TrackpadScroll)->Iterations(100)->UseRealTime();
BENCHMARK(SoftKeyboardFirstKey)->Iterations(100)->UseRealTime();
BENCHMARK(KeyCommand)->Iterations(100)->UseRealTime();
// Arg 0: no input (the baseline of the same run); 1: the taps and the text run.
BENCHMARK(TimerLatenessDuringTaps)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();
