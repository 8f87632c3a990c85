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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "desktop/HostWindow.h"
#include "hid/GameControllers.h"
#include "hid/Testing.h"
#include "stream/input/ControllerSupport.h"
#include "stream/session/TransportLibrary.h"
#include "ui/view/Window.h"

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

// A FIFO standing in for a game pad's device node: a write wakes the loop as the pad's input would.
struct FakeNode {
  std::string path;
  int writer = -1;
  FakeNode() {
    path = "/tmp/farview-bench-pad-" + std::to_string(::getpid());
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) == 0) {
      // Opened for reading by the host first, then for writing here.
    }
  }
  void openWriter() { writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); }
  void poke() const { [[maybe_unused]] auto n = ::write(writer, "e", 1); }
  ~FakeNode() {
    if (writer >= 0) ::close(writer);
    ::unlink(path.c_str());
  }
};

// Idle loop cost: no pad; a virtual pad (no node, woken by its changes); a pad whose node is
// watched (a FIFO); a pad whose node cannot be opened, which is polled every 4 ms as every open
// pad was before nodes were watched.
void Idle(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display: run under xvfb-run");
  Host h;
  if (!h.started) return state.SkipWithError("the host did not start");
  h.show();
  std::unique_ptr<hid::testing::VirtualPad> pad;
  FakeNode node;
  if (state.range(0)) {
    pad = hid::testing::VirtualPad::attach();
    h.show();  // the host opens it
    if (h.host.controllers().count() != 1) return state.SkipWithError("no controller opened");
    if (state.range(0) == 2) {
      h.host.controllers().setNodePath(pad->instanceId(), node.path);
      node.openWriter();
    } else if (state.range(0) == 3) {
      h.host.controllers().setNodePath(pad->instanceId(), node.path + "-missing");
    }
  }
  for (auto _ : state) {
    const double percent = idlePercent(5);
    state.SetIterationTime(5);
    state.counters["cpu_percent_of_a_core"] = percent;
  }
}
BENCHMARK(Idle)
    ->ArgName("controller")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// From a virtual pad's change made on another thread, announced through its (FIFO) node, to the
// controller event reaching the transport.
std::atomic<int64_t> g_controllerSentAt{0};
void recordControllerSend(int16_t, int16_t, int16_t, uint8_t, uint8_t, int16_t, int16_t, int16_t,
                          int16_t) {
  g_controllerSentAt = Clock::now().time_since_epoch().count();
  base::RunLoop::main().stop();
}

void PadToTransport(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) return state.SkipWithError("needs a display: run under xvfb-run");
  Host h;
  if (!h.started) return state.SkipWithError("the host did not start");
  h.show();
  FerrolinkFunctions functions = farview::noopTransport();
  functions.vivuv_send_multi_controller_event = &recordControllerSend;
  farview::ScopedTransport transport(functions);
  auto pad = hid::testing::VirtualPad::attach();
  h.show();
  if (h.host.controllers().count() != 1) return state.SkipWithError("no controller opened");
  FakeNode node;
  h.host.controllers().setNodePath(pad->instanceId(), node.path);
  node.openWriter();
  auto support = farview::ControllerSupport::initWithConfig({}, nullptr);
  const bool stick = state.range(0);

  std::binary_semaphore asleep(0);
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
  std::atomic<int64_t> changedAt{0};
  auto token = base::RunLoop::main().addObserver(base::RunLoop::kBeforeWaiting,
                                                 [&](base::RunLoop::Activity) {
                                                   if (armed.exchange(false)) asleep.release();
                                                 });
  int n = 0;
  std::thread device([&] {
    for (;;) {
      asleep.acquire();
      if (done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // well inside the wait
      changedAt = Clock::now().time_since_epoch().count();
      if (stick) {
        pad->setAxisQuietly(SDL_CONTROLLER_AXIS_LEFTX, n % 2 ? 0 : 30000);
      } else {
        pad->setButtonQuietly(SDL_CONTROLLER_BUTTON_A, n % 2 == 0);
      }
      ++n;
      node.poke();
    }
  });
  std::vector<double> micros;
  for (auto _ : state) {
    armed = true;
    base::RunLoop::main().run();
    const double us =
        std::chrono::duration<double, std::micro>(Clock::duration(g_controllerSentAt.load()) -
                                                  Clock::duration(changedAt.load()))
            .count();
    state.SetIterationTime(us * 1e-6);
    micros.push_back(us);
  }
  done = true;
  asleep.release();
  device.join();
  support->cleanup();
  report(state, micros);
}
BENCHMARK(PadToTransport)
    ->ArgName("stick")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
