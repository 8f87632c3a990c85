// What the desktop host costs a user: how long input takes from arriving to reaching the view it
// is for, with the main loop asleep when it arrives, and how much of a core the program uses while
// idle. Needs a display: run it under xvfb-run.
//
// - SdlPushToView: an SDL event queued by another thread (the event watch wakes the loop).
// - XInputToView: a real button press made by the X server's test extension on a connection of its
//   own, so it travels X server -> the polled X connection -> SDL -> the dispatcher.
// - Idle: getrusage over a few seconds of the program shown and doing nothing, alone and with a
//   game controller open (SDL is then polled for it every DesktopHost::kDevicePollPeriod).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/RunLoop.h"
#include "base/Timer.h"
#include "desktop/DesktopHost.h"
#include "hid/GameControllers.h"
#include "desktop/HostWindow.h"
#include "ui/Window.h"

// Last: Xlib's macros (None, True, Status...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the pointer's touches and notes when each arrived.
class Target : public ui::View {
 public:
  explicit Target(const gfx::Rect& frame) : View(frame) {}
  void touchesBegan(const ui::Touches&, const ui::Event&) override { arrived(); }
  void touchesEnded(const ui::Touches&, const ui::Event&) override { arrived(); }
  Clock::time_point arrivedAt;

 private:
  void arrived() {
    arrivedAt = Clock::now();
    base::RunLoop::main().stop();
  }
};

struct Host {
  desktop::DesktopHost host{options()};
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
  std::shared_ptr<Target> target = std::make_shared<Target>(gfx::Rect{0, 0, 400, 300});
  bool started = false;

  static desktop::HostOptions options() {
    desktop::HostOptions o;
    o.portraitSize = {400, 300};
    return o;
  }

  Host() {
    std::string error;
    started = host.start(&error);
    if (!started) return;
    window->addSubview(target);
    host.setWindow(window);
  }

  // Shows the window and lets it settle (mapped, drawn).
  void show() {
    auto stop =
        base::Timer::scheduledTimer(0.5, false, [](base::Timer&) { base::RunLoop::main().stop(); });
    host.run();
  }
};

void report(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[size_t(q * double(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}

// Runs `send` on another thread once the loop is asleep, then the loop until the target has the
// input; returns the time from just before sending to the arrival.
template <typename Send>
void measure(benchmark::State& state, Host& h, Send send) {
  std::binary_semaphore asleep(0);
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
  std::atomic<int64_t> sentAt{0};
  auto token = base::RunLoop::main().addObserver(base::RunLoop::kBeforeWaiting,
                                                 [&](base::RunLoop::Activity) {
                                                   if (armed.exchange(false)) asleep.release();
                                                 });
  int n = 0;
  std::thread sender([&] {
    for (;;) {
      asleep.acquire();
      if (done) return;
      // Well inside the wait by now.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sentAt = Clock::now().time_since_epoch().count();
      send(n++);
    }
  });
  std::vector<double> micros;
  for (auto _ : state) {
    armed = true;
    base::RunLoop::main().run();
    const double us = std::chrono::duration<double, std::micro>(
                          h.target->arrivedAt - Clock::time_point(Clock::duration(sentAt.load())))
                          .count();
    state.SetIterationTime(us * 1e-6);
    micros.push_back(us);
  }
  done = true;
  asleep.release();
  sender.join();
  report(state, micros);
}

void SdlPushToView(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display: run under xvfb-run");
  Host h;
  if (!h.started) return state.SkipWithError("the host did not start");
  h.show();
  const uint32_t windowId = h.host.hostWindow().id();
  measure(state, h, [windowId](int n) {
    SDL_Event e{};
    e.type = n % 2 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
    e.button.state = n % 2 ? SDL_RELEASED : SDL_PRESSED;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.windowID = windowId;
    e.button.x = 100;
    e.button.y = 100;
    SDL_PushEvent(&e);
  });
}
BENCHMARK(SdlPushToView)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void XInputToView(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display: run under xvfb-run");
  Host h;
  if (!h.started) return state.SkipWithError("the host did not start");
  h.show();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(h.host.hostWindow().sdlWindow(), &x, &y);
  XTestFakeMotionEvent(display, -1, x + 100, y + 100, CurrentTime);
  XSync(display, False);
  measure(state, h, [display](int n) {
    XTestFakeButtonEvent(display, 1, n % 2 ? False : True, CurrentTime);
    XFlush(display);
  });
  XCloseDisplay(display);
}
BENCHMARK(XInputToView)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Percent of one core used over `seconds` of the loop running with nothing to do.
double idlePercent(double seconds) {
  auto stop = base::Timer::scheduledTimer(seconds, false,
                                          [](base::Timer&) { base::RunLoop::main().stop(); });
  const double cpu0 = cpuSeconds();
  const auto wall0 = Clock::now();
  base::RunLoop::main().run();
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  return 100 * (cpuSeconds() - cpu0) / wall;
}

void Idle(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display: run under xvfb-run");
  Host h;
  if (!h.started) return state.SkipWithError("the host did not start");
  h.show();
  int pad = -1;
  if (state.range(0)) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad = SDL_JoystickAttachVirtualEx(&desc);
    h.show();  // the host opens it
    if (h.host.controllers().count() != 1) return state.SkipWithError("no controller opened");
  }
  for (auto _ : state) {
    const double percent = idlePercent(5);
    state.SetIterationTime(5);
    state.counters["cpu_percent_of_a_core"] = percent;
  }
  if (pad >= 0) SDL_JoystickDetachVirtual(pad);
}
BENCHMARK(Idle)
    ->ArgName("controller")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
