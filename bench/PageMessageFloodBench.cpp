// What a page's floods of messages cost the program: a confined page in the real engine, served
// from the main run loop as the program serves it, posts
//   Array50k: one message of 50,000 small objects (about 0.8 MB, no envelope),
//   Burst64:  64 messages just under the bound (1 Mi characters) at once,
//   Stream:   such messages every 10 ms for 15 s,
// and, for the ratio, Idle: nothing but its start and end marks. Counters: the longest time one
// turn of the main loop was held (max_hold_ms) and its ratio to the idle page's in the same run
// (hold_vs_idle), the growth of the program's resident memory over the flood (rss_growth_mib), and
// the messages that reached the handler. Needs an X display: run under xvfb-run (README).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "desktop/GLibMainContextSource.h"
#include "web/GtkWebBackend.h"
#include "web/WebBackend.h"
#include "web/WebView.h"

namespace {

namespace fs = std::filesystem;

struct Engine {
  std::shared_ptr<web::GtkWebBackend> backend;
  std::shared_ptr<desktop::GLibMainContextSource> source;
  fs::path root;
};

Engine* engine() {
  static Engine* made = [] {
    auto* e = new Engine;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return e;
    e->root = fs::temp_directory_path() / ("farview-flood-bench-" + std::to_string(getpid()));
    fs::create_directories(e->root);
    e->backend = web::GtkWebBackend::create();
    if (!e->backend) return e;
    e->backend->allowReadingFolder(e->root);
    web::WebBackend::install(e->backend);
    e->source = std::make_shared<desktop::GLibMainContextSource>();
    base::RunLoop::main().addSource(e->source);
    return e;
  }();
  return made;
}

class Marks : public web::ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(web::UserContentController&,
                               const web::ScriptMessage& message) override {
    if (message.body == "start") {
      started = true;
    } else if (message.body == "done") {
      done = true;
    } else {
      ++delivered;
    }
  }
  bool started = false;
  bool done = false;
  int delivered = 0;
};

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The main thread's own CPU time: what a turn costs it, whatever else the machine runs.
double threadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Result {
  double maxHold = 0;
  double maxHoldCpu = 0;
  double rssGrowth = 0;
  int delivered = 0;
  bool finished = false;
};

// The page posts "start", floods, pauses until its share of messages is back, and posts "done".
Result runPage(const std::string& flood) {
  Engine* e = engine();
  const fs::path folder = e->root / "page";
  fs::create_directories(folder);
  std::ofstream(folder / "flood.html") << R"(<!doctype html><html><body><script>
    const post = function (body) { window.webkit.messageHandlers.dlc.postMessage(body); };
    const large = 'x'.repeat((1 << 20) - 100);
    const finish = function () { setTimeout(function () { post('done'); }, 4000); };
    window.addEventListener('load', function () {
      post('start');
      setTimeout(function () {)" + flood + R"(
      }, 500);
    });
    </script></body></html>)";
  auto marks = std::make_shared<Marks>();
  web::WebViewConfiguration configuration;
  configuration.confinedToReadAccessFolder = true;
  configuration.userContentController->addScriptMessageHandler(marks, "dlc");
  auto webView = std::make_shared<web::WebView>(gfx::Rect{0, 0, 360, 640}, configuration);
  webView->loadFileURL("file://" + (folder / "flood.html").string(), "file://" + folder.string());
  Result result;
  const double deadline = base::Clock::realNow() + 120;
  while (!marks->started && base::Clock::realNow() < deadline) base::RunLoop::main().runOnce(0.01);
  const double before = residentMiB();
  double peak = before;
  constexpr double kTurn = 0.002;
  while (!marks->done && base::Clock::realNow() < deadline) {
    const double start = base::Clock::realNow();
    const double startCpu = threadCpuNow();
    base::RunLoop::main().runOnce(kTurn);
    result.maxHold = std::max(result.maxHold, base::Clock::realNow() - start - kTurn);
    result.maxHoldCpu = std::max(result.maxHoldCpu, threadCpuNow() - startCpu);
    peak = std::max(peak, residentMiB());
  }
  result.finished = marks->done;
  result.rssGrowth = peak - before;
  result.delivered = marks->delivered;
  return result;
}

constexpr char kIdle[] = "finish();";
constexpr char kArray50k[] =
    "post(Array.from({length: 50000}, (unused, i) => ({i: i, v: 'x'}))); finish();";
constexpr char kBurst64[] = "for (let i = 0; i < 64; ++i) post({pad: large}); finish();";
constexpr char kStream[] = R"(
        const end = performance.now() + 15000;
        const stream = setInterval(function () {
          post({pad: large});
          if (performance.now() < end) return;
          clearInterval(stream);
          finish();
        }, 10);)";

double idleHold() {
  static const double hold = runPage(kIdle).maxHold;
  return hold;
}

void flood(benchmark::State& state, const char* script) {
  if (!engine()->backend) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const double idle = idleHold();
  Result result;
  for (auto _ : state) result = runPage(script);
  if (!result.finished) state.SkipWithError("the page never finished");
  state.counters["max_hold_ms"] = result.maxHold * 1000;
  state.counters["max_hold_cpu_ms"] = result.maxHoldCpu * 1000;
  state.counters["idle_max_hold_ms"] = idle * 1000;
  state.counters["hold_vs_idle"] = idle > 0 ? result.maxHold / idle : 0;
  state.counters["rss_growth_mib"] = result.rssGrowth;
  state.counters["delivered"] = result.delivered;
}

void Idle(benchmark::State& state) { flood(state, kIdle); }
void Array50k(benchmark::State& state) { flood(state, kArray50k); }
void Burst64(benchmark::State& state) { flood(state, kBurst64); }
void Stream(benchmark::State& state) { flood(state, kStream); }

BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Array50k)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Burst64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Stream)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
