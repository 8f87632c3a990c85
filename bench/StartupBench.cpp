// Starting and leaving as the user meets them: the built program exec'd as a user starts it, on a
// private X server whose root is a colour the program never draws (magenta), and looked at only
// through the X server, every few milliseconds, from the exec on:
//
//   window_s       exec to the window viewable on the X server
//   first_frame_s  exec to the first look at the window that shows neither the desktop (the root's
//                  colour) nor nothing at all (black)
//   drawn_s        exec to the screen drawn: the home page's form (its connect button, read from
//                  the screen over the window, where the page's own window lies), or a self-test
//                  mode's screen (more than one colour in the window)
//   close_s        the window manager's close request to the process gone
//   first_frame_cpu_s  the program's CPU time (all its threads) up to the first frame: what a
//                  loaded machine stretches the start by
//   desktop_looks  looks at the window, once viewable, that showed the root's colour in it
//
// Each case starts the program `runs` times (FARVIEW_STARTUP_BENCH_RUNS, default 5) on a fresh data
// folder and reports the median (and the worst as *_max). With FARVIEW_STARTUP_BASELINE naming
// another build's program, each run starts that one too, in turn with this build's, and the
// figures come as before_* and after_* side by side in one run.
//
// The busy cases hold the X server, the program and this process to two cores (their affinity) with
// a busy loop on each of them, as `taskset -c 0,1` with two busy loops does.
//
// The programs run in a desktop session's environment: a session bus of their own for the whole run
// (its accessibility bus is started by the first program that asks, as a desktop's is), unless
// FARVIEW_STARTUP_BENCH_SESSION_BUS=0 (a display without a session: each start then launches buses
// of its own). session_bus says which.
//
// Goals (quiet): the home window with its first frame within 0.5 s and the form within 1 s; a
// self-test mode within 0.4 s; closing within 0.3 s. goal_met says whether today's build met them.
//
// Run under the X lock: flock /tmp/farview-xserver.lock build/bench/StartupBench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "web/e2e/XvfbDisplay.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "BusyLoops.h"

namespace farview {
namespace {

constexpr double kDeadline = 60;
// The root's colour: nothing the program draws is this.
constexpr unsigned long kRootRed = 255, kRootGreen = 0, kRootBlue = 255;

int runs() {
  const char* value = std::getenv("FARVIEW_STARTUP_BENCH_RUNS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 5;
}

// This process's affinity for as long as it lives (children inherit it).
class ScopedAffinity {
 public:
  explicit ScopedAffinity(const std::vector<int>& cpus) {
    if (cpus.empty()) return;
    sched_getaffinity(0, sizeof previous_, &previous_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    set_ = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~ScopedAffinity() {
    if (set_) sched_setaffinity(0, sizeof previous_, &previous_);
  }

 private:
  cpu_set_t previous_;
  bool set_ = false;
};

// A private session bus for as long as it lives; its address is the one the programs get.
class SessionBus {
 public:
  SessionBus() {
    if (const char* wanted = std::getenv("FARVIEW_STARTUP_BENCH_SESSION_BUS");
        wanted && std::string(wanted) == "0") {
      return;
    }
    // The same address each run, as a desktop's bus keeps its own: the program's checks that depend
    // on the environment are then made once, not at every run of the benchmark.
    folder_ = std::filesystem::temp_directory_path() /
              ("farview-startup-bench-bus-" + std::to_string(getuid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::string socket = (folder_ / "bus").string();
    const std::string address = "unix:path=" + socket;
    pid_ = fork();
    if (pid_ == 0) {
      const std::string option = "--address=" + address;
      execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
            option.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; pid_ > 0 && i < 2000 && !std::filesystem::exists(socket); ++i) usleep(5000);
    if (std::filesystem::exists(socket)) address_ = address;
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // Empty without one.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path folder_;
  std::string address_;
};

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool near(uint32_t c, int r, int g, int b, int tolerance) {
  return std::abs(int((c >> 16) & 0xff) - r) <= tolerance &&
         std::abs(int((c >> 8) & 0xff) - g) <= tolerance &&
         std::abs(int(c & 0xff) - b) <= tolerance;
}

// The program's window on a display, looked at as a user's eye would.
class Look {
 public:
  explicit Look(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_) previousHandler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Look() {
    if (!display_) return;
    XCloseDisplay(display_);
    XSetErrorHandler(previousHandler_);
  }
  bool connected() const { return display_ != nullptr; }

  void paintRoot() {
    const Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, (kRootRed << 16) | (kRootGreen << 8) | kRootBlue);
    XClearWindow(display_, root);
    XSync(display_, False);
  }

  // The viewable window named "Farview", or 0.
  Window findWindow() { return find(DefaultRootWindow(display_)); }

  // The window's pixels; from the screen (root) over its area with `fromScreen`, so that windows
  // laid over it count.
  std::optional<Pixels> grab(Window window, bool fromScreen) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        attributes.map_state != IsViewable) {
      return std::nullopt;
    }
    Window source = window;
    int x = 0, y = 0;
    int width = attributes.width, height = attributes.height;
    if (fromScreen) {
      Window child;
      source = DefaultRootWindow(display_);
      XTranslateCoordinates(display_, window, source, 0, 0, &x, &y, &child);
      const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
      const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
      width = std::min(width, screenWidth - x);
      height = std::min(height, screenHeight - y);
      if (x < 0 || y < 0 || width <= 0 || height <= 0) return std::nullopt;
    }
    XImage* image =
        XGetImage(display_, source, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgb.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        pixels.rgb[size_t(row) * size_t(width) + size_t(column)] =
            uint32_t(XGetPixel(image, column, row) & 0xffffff);
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // What a window manager sends when the user clicks the close button.
  void requestClose(Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Window find(Window window) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      const bool ours = std::strcmp(name, "Farview") == 0;
      XFree(name);
      XWindowAttributes attributes;
      if (ours && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable) {
        return window;
      }
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find(children[i]);
    if (children) XFree(children);
    return found;
  }

  Display* display_;
  int (*previousHandler_)(Display*, XErrorEvent*) = nullptr;
};

// Every fourth pixel each way.
template <typename F>
void sample(const Pixels& pixels, F&& f) {
  for (int y = 0; y < pixels.height; y += 4) {
    for (int x = 0; x < pixels.width; x += 4) f(pixels.at(x, y));
  }
}

bool showsDesktop(const Pixels& pixels) {
  bool seen = false;
  sample(pixels, [&](uint32_t c) { seen = seen || near(c, kRootRed, kRootGreen, kRootBlue, 8); });
  return seen;
}

bool allBlack(const Pixels& pixels) {
  bool lit = false;
  sample(pixels, [&](uint32_t c) { lit = lit || c != 0; });
  return !lit;
}

// More than a few percent of the window in colours other than its first pixel's.
bool varied(const Pixels& pixels) {
  const uint32_t first = pixels.at(0, 0);
  size_t other = 0, total = 0;
  sample(pixels, [&](uint32_t c) {
    ++total;
    if (!near(c, int((first >> 16) & 0xff), int((first >> 8) & 0xff), int(first & 0xff), 6)) {
      ++other;
    }
  });
  return other * 50 > total;
}

// The page's connect button: a run of the accent colour over half the window's width.
bool showsForm(const Pixels& pixels) {
  for (int y = pixels.height / 5; y < pixels.height; y += 2) {
    int run = 0;
    for (int x = 0; x < pixels.width; ++x) {
      run = near(pixels.at(x, y), 0x2f, 0x6f, 0xed, 20) ? run + 1 : 0;
      if (run > pixels.width / 2) return true;
    }
  }
  return false;
}

struct Mode {
  const char* name;
  std::vector<std::string> arguments;
  bool home;
};

// The CPU seconds a process has used so far, all its threads.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

struct Launch {
  double window = -1, firstFrame = -1, drawn = -1, close = -1, firstFrameCpu = -1;
  int desktopLooks = 0;
  bool exitedCleanly = false;
};

// One start of `program` in `mode` on `display`, looked at until its screen is drawn, then closed.
std::optional<Launch> launch(const std::string& program, const Mode& mode,
                             const std::string& display, const std::string& sessionBus) {
  Look look(display);
  if (!look.connected()) return std::nullopt;
  const auto home = std::filesystem::temp_directory_path() /
                    ("farview-startup-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::vector<std::string> arguments = {program, "--home", home.string()};
  arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());

  std::fflush(nullptr);
  const double start = base::Clock::realNow();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    if (sessionBus.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.c_str(), 1);
    }
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Launch result;
  Window window = 0;
  int looks = 0;
  const double deadline = start + kDeadline;
  int status = 0;
  bool ended = false;
  while (base::Clock::realNow() < deadline && result.drawn < 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (!window) {
      window = look.findWindow();
      if (window) result.window = base::Clock::realNow() - start;
    }
    if (window) {
      const double now = base::Clock::realNow() - start;
      if (auto pixels = look.grab(window, false)) {
        const bool desktop = showsDesktop(*pixels);
        if (desktop) ++result.desktopLooks;
        if (result.firstFrame < 0 && !desktop && !allBlack(*pixels)) {
          result.firstFrame = now;
          result.firstFrameCpu = cpuSeconds(pid);
        }
        if (result.firstFrame >= 0 && !mode.home && !desktop && varied(*pixels)) {
          result.drawn = now;
        }
      }
      if (mode.home && result.firstFrame >= 0 && ++looks % 4 == 0) {
        if (auto screen = look.grab(window, true); screen && showsForm(*screen)) {
          result.drawn = base::Clock::realNow() - start;
        }
      }
    }
    usleep(4000);
  }
  if (!ended && window) {
    const double closing = base::Clock::realNow();
    look.requestClose(window);
    while (base::Clock::realNow() < closing + 20) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        result.close = base::Clock::realNow() - closing;
        break;
      }
      usleep(1000);
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.exitedCleanly = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::filesystem::remove_all(home);
  return result;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double worst(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

struct Figures {
  std::vector<double> window, firstFrame, drawn, close, firstFrameCpu;
  int desktopLooks = 0;
  int failures = 0;

  void add(const std::optional<Launch>& run) {
    if (!run || run->drawn < 0 || run->close < 0 || !run->exitedCleanly) ++failures;
    if (!run) return;
    if (run->window >= 0) window.push_back(run->window);
    if (run->firstFrame >= 0) firstFrame.push_back(run->firstFrame);
    if (run->drawn >= 0) drawn.push_back(run->drawn);
    if (run->close >= 0) close.push_back(run->close);
    if (run->firstFrameCpu >= 0) firstFrameCpu.push_back(run->firstFrameCpu);
    desktopLooks += run->desktopLooks;
  }
  void report(benchmark::State& state, const std::string& prefix) const {
    state.counters[prefix + "window_s"] = median(window);
    state.counters[prefix + "first_frame_s"] = median(firstFrame);
    state.counters[prefix + "first_frame_s_max"] = worst(firstFrame);
    state.counters[prefix + "drawn_s"] = median(drawn);
    state.counters[prefix + "drawn_s_max"] = worst(drawn);
    state.counters[prefix + "close_s"] = median(close);
    state.counters[prefix + "close_s_max"] = worst(close);
    state.counters[prefix + "first_frame_cpu_s"] = median(firstFrameCpu);
    state.counters[prefix + "desktop_looks"] = desktopLooks;
    state.counters[prefix + "failed_runs"] = failures;
  }
};

const Mode kHome{"home", {}, true};
const Mode kKeyboardSelfTest{"keyboard", {"-ComputerKeyboardSelfTestEnabled"}, false};
const Mode kStreamVisualSelfTest{"stream-visual", {"-StreamVisualSelfTestEnabled"}, false};

void BM_Startup(benchmark::State& state, const Mode& mode, bool twoBusyCores) {
  const std::vector<int> cpus = twoBusyCores ? std::vector<int>{0, 1} : std::vector<int>{};
  ScopedAffinity affinity(cpus);
  std::optional<BusyLoops> busy;
  if (twoBusyCores) busy.emplace(cpus);
  web::e2e::XvfbDisplay xvfb("1280x1024x24", /*exportDisplay=*/false);
  if (xvfb.display().empty()) {
    state.SkipWithError("Xvfb did not start (scripts/setup installs it)");
    return;
  }
  Look(xvfb.display()).paintRoot();
  static SessionBus bus;
  state.counters["session_bus"] = !bus.address().empty();
  const char* baseline = std::getenv("FARVIEW_STARTUP_BASELINE");
  double loadAverage[1] = {0};
  if (getloadavg(loadAverage, 1) == 1) state.counters["load_average_at_start"] = loadAverage[0];
  Figures before, after;
  for (auto _ : state) {
    for (int i = 0; i < runs(); ++i) {
      if (baseline && *baseline) before.add(launch(baseline, mode, xvfb.display(), bus.address()));
      after.add(launch(FARVIEW_PROGRAM, mode, xvfb.display(), bus.address()));
    }
  }
  if (baseline && *baseline) before.report(state, "before_");
  after.report(state, baseline && *baseline ? "after_" : "");
  if (!twoBusyCores) {
    const double frameGoal = mode.home ? 0.5 : 0.4;
    const double drawnGoal = mode.home ? 1.0 : 0.4;
    state.counters["goal_met"] = after.failures == 0 && after.desktopLooks == 0 &&
                                 worst(after.firstFrame) <= frameGoal &&
                                 worst(after.drawn) <= drawnGoal && worst(after.close) <= 0.3;
  }
}

BENCHMARK_CAPTURE(BM_Startup, Home, kHome, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, HomeOnTwoBusyCores, kHome, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, KeyboardSelfTest, kKeyboardSelfTest, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, KeyboardSelfTestOnTwoBusyCores, kKeyboardSelfTest, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Startup, StreamVisualSelfTest, kStreamVisualSelfTest, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farview

int main(int argc, char** argv) {
  // The programs started from here open real X windows and make no sound.
  unsetenv("SDL_VIDEODRIVER");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
