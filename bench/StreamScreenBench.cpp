// The stream screen as the user meets it: the real program (the same start as its main, page and
// all) on a private X server, its stand-in host replaying a 1080p60 H.264 file made once with
// libavcodec (StreamFile.h), the page's connect button pressed from a script.
//
// BM_PlayToPresented: from the host's play callback to the picture presented by the window's
//   compositor (the compositor's presentation observer; the frame number travels with the
//   picture), median and p99 over 20 s, beside plain libavcodec decoding the same file with the
//   same decoder threads. Goal: median <= decode median + 2 ms. Beside it the floor of this X
//   server: what a bare SDL window of the same size takes to present one picture.
// BM_PlayToPresentedOnABusyMachine: the cheap file and one made as hosts' encoders make theirs
//   (CABAC, deblocking, one slice), quiet and with one busy loop per core, the host answering no
//   key-frame request, each decoded as earlier versions did and as today; frames presented /
//   frames sent (goal >= 0.95), play -> presented median and p99 (goal p99 <= 100 ms) while busy,
//   the longest freeze and the decoder's threads over time.
// BM_PlayToPresentedOnTwoCores, BM_PlayToPresentedOnTwoQuietCores: the same with the program held
//   to two cores by its affinity (1080p quiet and busy; 4K quiet). README.md gives the command for
//   the goal cases.
// BM_CpuAgainstFfplay: CPU seconds per stream second of the whole program (its process and the web
//   engine's, from /proc) while it plays the file, against ffplay playing the same file in a window
//   of the same size with the same decoder threads on the same X server. Goal: ratio <= 1.2.
// BM_ConnectToFirstPicture: the page's connect tap to the first picture presented, over 20
//   connects (leaving in between), with the host's default handshake and with none; the host
//   plays the file's first two seconds here (it reads its file at every connect).
//
// Each program runs in a child process (this executable again, told its part by the environment),
// so that every measurement starts from a fresh program and /proc sees the program alone.
// Run under the X lock: flock /tmp/farview-xserver.lock build/bench/StreamScreenBench
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "BusyLoops.h"
#include "StreamFile.h"
#include "base/Clock.h"
#include "base/ObserverToken.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"
#include "desktop/Compositor.h"
#include "desktop/DesktopHost.h"
#include "shell/AppRouter.h"
#include "shell/DesktopProgram.h"
#include "shell/WebShellViewController.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/VideoPresenter.h"
#include "ui/controller/NavigationController.h"
#include "web/WebView.h"
#include "web/e2e/XvfbDisplay.h"

namespace farview {
namespace {

using bench::percentile;

constexpr char kRoleVariable[] = "FARVIEW_STREAM_BENCH_ROLE";
constexpr char kReportVariable[] = "FARVIEW_STREAM_BENCH_REPORT_FD";
// Set: the program decodes as earlier versions did, for a before/after in one run.
constexpr char kFixedDecodingVariable[] = "FARVIEW_STREAM_BENCH_FIXED_DECODING";
constexpr double kWarmSeconds = 2;
constexpr double kMeasureSeconds = 20;
// Overrides the quiet/busy cases' measured seconds (a quick check that they run; figures from
// fewer seconds are noisier).
constexpr char kSecondsVariable[] = "FARVIEW_STREAM_BENCH_SECONDS";

// The seconds the quiet/busy cases measure each program over.
double streamSeconds() {
  if (const char* value = std::getenv(kSecondsVariable)) {
    if (const double seconds = std::atof(value); seconds > 0) return seconds;
  }
  return kMeasureSeconds;
}
constexpr int kConnects = 20;
// The program's landscape window, which ffplay is given too.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

// ---------------------------------------------------------------------------------------------
// Reading /proc.

// CPU seconds (user + system) of a process, and of it with every process under it.
double processCpuSeconds(pid_t pid, pid_t* parent = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::vector<std::string> all;
  while (fields >> field) all.push_back(field);
  // After the name: state(3) ppid(4) ... utime(14) stime(15), counted from 1.
  if (all.size() < 13) return 0;
  if (parent) *parent = pid_t(std::atol(all[1].c_str()));
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (std::atof(all[11].c_str()) + std::atof(all[12].c_str())) / ticks;
}

// CPU seconds of a process's threads, by thread name with its digits dropped (llvmpipe-0..7 are
// one entry), to tell where the time goes.
std::map<std::string, double> threadCpuSeconds(pid_t pid) {
  std::map<std::string, double> byName;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* tasks = opendir(folder.c_str())) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(folder + "/" + entry->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t open = text.find('(');
      const size_t close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      // The first thread is the main thread; the others take its name unless they set one.
      std::string name = std::atol(entry->d_name) == pid ? "(main)" : "";
      for (char c : text.substr(open + 1, close - open - 1)) {
        if (!name.starts_with("(main)") && !std::isdigit(static_cast<unsigned char>(c))) name += c;
      }
      std::istringstream fields(text.substr(close + 2));
      std::vector<std::string> all;
      for (std::string field; fields >> field;) all.push_back(field);
      if (all.size() < 13) continue;
      byName[name] += (std::atof(all[11].c_str()) + std::atof(all[12].c_str())) /
                      double(sysconf(_SC_CLK_TCK));
    }
    closedir(tasks);
  }
  return byName;
}

// "name seconds-per-second" of the busiest thread groups between two samples.
std::string busiestThreads(const std::map<std::string, double>& before,
                           const std::map<std::string, double>& after, double seconds) {
  std::vector<std::pair<double, std::string>> used;
  for (const auto& [name, total] : after) {
    const auto earlier = before.find(name);
    used.emplace_back((total - (earlier == before.end() ? 0 : earlier->second)) / seconds, name);
  }
  std::sort(used.rbegin(), used.rend());
  std::ostringstream out;
  out.precision(2);
  for (size_t i = 0; i < used.size() && i < 6; ++i) {
    out << (i ? ", " : "") << used[i].second << " " << std::fixed << used[i].first;
  }
  return out.str();
}

double treeCpuSeconds(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, double> cpu;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = pid_t(std::atol(entry->d_name));
      if (pid <= 0) continue;
      pid_t parent = 0;
      cpu[pid] = processCpuSeconds(pid, &parent);
      parents[pid] = parent;
    }
    closedir(proc);
  }
  double total = 0;
  for (const auto& [pid, seconds] : cpu) {
    for (pid_t p = pid; p > 1; p = parents.count(p) ? parents[p] : 0) {
      if (p == root) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// In the program's process: a pass-through transport that notes when each frame is handed over.

struct PlayLog {
  static constexpr size_t kSlots = 1 << 16;
  std::array<std::atomic<double>, kSlots> at{};  // by frame number
  std::atomic<uint64_t> plays{0};
  std::atomic<int> format{0}, width{0}, height{0}, fps{0};
};
PlayLog g_play;
FerrolinkFunctions g_real{};
FerrolinkFunctions g_wrapped{};
std::atomic<FerrolinkVideoPlay> g_appPlay{nullptr};
std::atomic<FerrolinkVideoStart> g_appStart{nullptr};
std::atomic<FerrolinkLog> g_appLog{nullptr};
std::atomic<double> g_connectedAt{0};  // the last vivuv_connect call
std::mutex g_hostLogMutex;
std::vector<std::string> g_hostLog;

int playShim(DecodeUnit* unit) {
  if (unit) {
    g_play.at[unit->frameNumber % PlayLog::kSlots].store(base::Clock::now());
    g_play.plays.fetch_add(1);
  }
  return g_appPlay.load()(unit);
}

int startShim(int format, int width, int height, int fps) {
  g_play.format = format;
  g_play.width = width;
  g_play.height = height;
  g_play.fps = fps;
  return g_appStart.load()(format, width, height, fps);
}

void logShim(const char* message) {
  if (message) {
    std::lock_guard lock(g_hostLogMutex);
    if (g_hostLog.size() < 20) g_hostLog.emplace_back(message);
  }
  if (FerrolinkLog log = g_appLog.load()) log(message);
}

int connectShim(_StreamParams* params) {
  g_connectedAt = base::Clock::now();
  if (params) {
    if (params->video_callbacks.on_play != &playShim) {
      g_appPlay = params->video_callbacks.on_play;
      params->video_callbacks.on_play = &playShim;
    }
    if (params->video_callbacks.on_start != &startShim) {
      g_appStart = params->video_callbacks.on_start;
      params->video_callbacks.on_start = &startShim;
    }
    if (params->log_func != &logShim) {
      g_appLog = params->log_func;
      params->log_func = &logShim;
    }
  }
  return g_real.vivuv_connect(params);
}

// Decoded pictures pass through here on their way to the compositor: the decoded moment of each.
class TimingPresenter : public VideoPresenter {
 public:
  explicit TimingPresenter(std::shared_ptr<VideoPresenter> inner) : inner_(std::move(inner)) {}
  Presentation present(const std::shared_ptr<ui::View>& view, Gravity gravity) override {
    Presentation presentation = inner_->present(view, gravity);
    if (presentation.sink) {
      presentation.sink = [sink = presentation.sink](
                              std::shared_ptr<const media::DecodedFrame> frame) {
        if (frame && frame->presentationTimeStamp) {
          decodedAt[uint64_t(*frame->presentationTimeStamp) % PlayLog::kSlots].store(
              base::Clock::now());
        }
        sink(std::move(frame));
      };
    }
    return presentation;
  }
  static inline std::array<std::atomic<double>, PlayLog::kSlots> decodedAt{};

 private:
  std::shared_ptr<VideoPresenter> inner_;
};

// What the child tells the benchmark: "name value" lines on an inherited pipe.
class Report {
 public:
  Report() {
    const char* fd = std::getenv(kReportVariable);
    fd_ = fd ? std::atoi(fd) : -1;
  }
  void line(const std::string& text) {
    if (fd_ < 0) return;
    const std::string bytes = text + "\n";
    [[maybe_unused]] ssize_t written = write(fd_, bytes.data(), bytes.size());
  }
  void value(const std::string& name, double value) {
    std::ostringstream out;
    out.precision(9);
    out << name << " " << value;
    line(out.str());
  }

 private:
  int fd_ = -1;
};

// Steps run one after another from a timer on the program's own loop; a step returns true when it
// is done.
class Script {
 public:
  using Step = std::function<bool()>;
  void add(Step step) { steps_.push_back(std::move(step)); }
  void start(double interval) {
    timer_ = base::Timer::scheduledTimer(interval, true, [this](base::Timer&) {
      while (next_ < steps_.size() && steps_[next_]()) ++next_;
    });
  }
  void stop() {
    if (timer_) timer_->invalidate();
  }
  size_t position() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::shared_ptr<base::Timer> timer_;
};

Script::Step waitSeconds(double seconds) {
  auto since = std::make_shared<double>(0);
  return [since, seconds] {
    if (*since == 0) *since = base::Clock::now();
    return base::Clock::now() - *since >= seconds;
  };
}

// The least any program pays on this X server to put a picture on screen: a bare SDL window of the
// program's size and SDL's default renderer, each frame one texture updated, copied and presented,
// 60 times a second. As the decoder's 1080p planes scaled to the window and as a picture already
// converted to the window's size, each alone and with a transparent window-sized layer blended
// over it (what a compositor drawing an interface over the video adds). Milliseconds from the
// update to the return of the present, and the process's CPU per frame.
int runPresentFloor(Report& report) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    report.line(std::string("error ") + SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("floor", 0, 0, kWindowWidth, kWindowHeight, SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) {
    report.line(std::string("error ") + SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  report.line(std::string("renderer ") + (info.name ? info.name : "?"));
  struct Kind {
    const char* name;
    Uint32 format;
    int width, height;
    bool overlay = false;  // a window-sized interface layer blended over the picture, unchanged
  };
  SDL_Texture* overlay = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, kWindowWidth, kWindowHeight);
  SDL_SetTextureBlendMode(overlay, SDL_BLENDMODE_BLEND);
  {
    std::vector<uint8_t> clear(size_t(kWindowWidth) * kWindowHeight * 4, 0);
    SDL_UpdateTexture(overlay, nullptr, clear.data(), kWindowWidth * 4);
  }
  for (const Kind& kind : {Kind{"floor_yuv_scaled", SDL_PIXELFORMAT_IYUV, bench::kStreamWidth,
                                bench::kStreamHeight},
                           Kind{"floor_yuv_scaled_overlay", SDL_PIXELFORMAT_IYUV,
                                bench::kStreamWidth, bench::kStreamHeight, true},
                           Kind{"floor_rgb_window", SDL_PIXELFORMAT_ARGB8888, kWindowWidth,
                                kWindowHeight},
                           Kind{"floor_rgb_window_overlay", SDL_PIXELFORMAT_ARGB8888,
                                kWindowWidth, kWindowHeight, true}}) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, kind.format, SDL_TEXTUREACCESS_STREAMING,
                                             kind.width, kind.height);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    const bool yuv = kind.format == SDL_PIXELFORMAT_IYUV;
    std::vector<uint8_t> pixels(size_t(kind.width) * size_t(kind.height) * (yuv ? 2 : 4), 0);
    std::vector<double> times;
    const double start = base::Clock::realNow();
    double cpuFrom = 0;
    for (int i = 0; i < 180; ++i) {
      if (i == 30) cpuFrom = processCpuSeconds(getpid());
      const double due = start + double(i) / 60;
      const double wait = due - base::Clock::realNow();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      std::fill(pixels.begin(), pixels.end(), uint8_t(i * 7));
      const double begin = base::Clock::realNow();
      if (yuv) {
        const size_t luma = size_t(kind.width) * size_t(kind.height);
        SDL_UpdateYUVTexture(texture, nullptr, pixels.data(), kind.width, pixels.data() + luma,
                             kind.width / 2, pixels.data() + luma * 5 / 4, kind.width / 2);
      } else {
        SDL_UpdateTexture(texture, nullptr, pixels.data(), kind.width * 4);
      }
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      if (kind.overlay) SDL_RenderCopy(renderer, overlay, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      if (i >= 30) times.push_back(base::Clock::realNow() - begin);
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
      }
    }
    report.value(std::string(kind.name) + "_median_ms", percentile(times, 0.5) * 1000);
    // The whole process's CPU per frame: the rasteriser's threads included.
    report.value(std::string(kind.name) + "_cpu_ms",
                 (processCpuSeconds(getpid()) - cpuFrom) / double(times.size()) * 1000);
    SDL_DestroyTexture(texture);
  }
  report.line("done");
  std::fflush(nullptr);
  _exit(0);
}

// One part played by the program, as the benchmark that started this process asked.
int runRole(const std::string& role) {
  Report report;
  if (role == "floor") return runPresentFloor(report);
  if (std::getenv(kFixedDecodingVariable)) VideoDecoderRenderer::setFixedDecodingForComparison(true);
  base::test::ScopedTempContainer container;
  std::string error;
  auto library = TransportLibrary::open(TransportLibrary::defaultPath());
  if (auto* failed = std::get_if<TransportLoadError>(&library)) {
    report.line("error " + failed->message());
    return 1;
  }
  g_real = std::get<std::shared_ptr<TransportLibrary>>(library)->functions();
  g_wrapped = g_real;
  g_wrapped.vivuv_connect = &connectShim;
  ScopedTransport transport(g_wrapped);
  StreamRuntimeViewController::setTransportLoader(
      []() -> std::optional<TransportLoadError> { return std::nullopt; });

  DesktopProgram program(DesktopProgram::Options{});
  if (!program.start(&error)) {
    report.line("error " + error);
    return 1;
  }
  auto timing = std::make_shared<TimingPresenter>(VideoPresenter::shared());
  VideoPresenter::setShared(timing);
  desktop::Compositor& compositor = program.host().compositor();
  report.line(std::string("renderer ") + compositor.rendererName());

  auto root = AppRouter::sharedRouter()->rootNavigationController();
  auto shell = std::dynamic_pointer_cast<WebShellViewController>(root->viewControllers().front());
  if (!shell) {
    report.line("error the home page is not the first screen");
    return 1;
  }

  // What the compositor presented.
  double tappedAt = 0;
  std::optional<double> firstPicture;
  int64_t firstFrameNumber = 0;
  bool measuring = false;
  // How much of the measured time the main thread was not waiting.
  double busySeconds = 0;
  double wokeAt = 0;
  base::ObserverToken loopObserver = base::RunLoop::main().addObserver(
      base::RunLoop::kAfterWaiting | base::RunLoop::kBeforeWaiting,
      [&](base::RunLoop::Activity activity) {
        const double now = base::Clock::now();
        if (activity == base::RunLoop::kAfterWaiting) {
          wokeAt = now;
        } else if (measuring && wokeAt > 0) {
          busySeconds += now - wokeAt;
        }
      });
  // Split of decoded -> presented: the wait until the main loop woke for the frame that showed the
  // picture, and from that wake to the presentation (the frame's drawing, mostly).
  std::vector<double> decodedToWake, wakeToPresented;
  uint64_t decodedWhileBusy = 0;
  std::vector<double> playToPresented, playToDecoded, decodedToPresented;
  uint64_t presented = 0;
  // The longest time no new picture was presented while measuring.
  double lastPresentedAt = 0;
  double longestFreeze = 0;
  compositor.setPresentationObserver([&](const desktop::Compositor::PresentedPicture& picture) {
    if (!picture.frameNumber) return;
    if (tappedAt > 0 && !firstPicture) {
      firstPicture = picture.time;
      firstFrameNumber = *picture.frameNumber;
    }
    if (!measuring) return;
    ++presented;
    if (lastPresentedAt > 0) longestFreeze = std::max(longestFreeze, picture.time - lastPresentedAt);
    lastPresentedAt = picture.time;
    const size_t slot = uint64_t(*picture.frameNumber) % PlayLog::kSlots;
    const double played = g_play.at[slot].load();
    const double decoded = TimingPresenter::decodedAt[slot].load();
    if (played > 0) playToPresented.push_back(picture.time - played);
    if (played > 0 && decoded >= played) playToDecoded.push_back(decoded - played);
    if (decoded > 0 && picture.time >= decoded) decodedToPresented.push_back(picture.time - decoded);
    // Split only when the loop slept after the picture was decoded; otherwise the frame that
    // showed it began at a time not seen here (the loop was still busy).
    if (decoded > 0 && wokeAt >= decoded && picture.time >= wokeAt) {
      decodedToWake.push_back(wokeAt - decoded);
      wakeToPresented.push_back(picture.time - wokeAt);
    } else if (decoded > 0) {
      ++decodedWhileBusy;
    }
  });

  Script script;
  bool pageStatusClear = false;
  bool statusPending = false;
  auto onPage = [&] {
    // The marker shows once the page has loaded.
    return root->viewControllers().size() == 1 && !program.host().frontScreen().landscape &&
           !shell->loadedMarkerView()->isHidden();
  };
  auto waitForPage = [&] {
    return [&, asked = std::make_shared<bool>(false)]() {
      if (!onPage()) return false;
      // The page has heard it is in front again once it cleared its status line.
      if (pageStatusClear) {
        pageStatusClear = false;
        *asked = false;
        return true;
      }
      if (!statusPending && !*asked) {
        statusPending = true;
        *asked = true;
        shell->webView()->evaluateJavaScript(
            "document.getElementById('status').textContent",
            [&, asked](base::Value result, std::optional<web::Error>) {
              statusPending = false;
              *asked = false;
              pageStatusClear = base::asString(result, "?").empty();
            });
      }
      return false;
    };
  };
  auto tap = [&] {
    return [&] {
      firstPicture.reset();
      tappedAt = base::Clock::now();
      shell->webView()->evaluateJavaScript(
          "document.getElementById('service-id').value = 'bench-pc';"
          "document.getElementById('password').value = '1234';"
          "document.getElementById('connect').click();");
      return true;
    };
  };
  auto waitForPicture = [&] { return [&] { return firstPicture.has_value(); }; };
  auto leave = [&] {
    return [&] {
      if (auto screen = std::dynamic_pointer_cast<StreamRuntimeViewController>(
              root->topViewController())) {
        screen->backToMainFrame();
      }
      return true;
    };
  };
  auto finish = [&] {
    return [&] {
      program.host().terminate();
      return true;
    };
  };

  std::map<std::string, double> threadsAtStart;
  double measuredFrom = 0;
  uint64_t framesAtStart = 0;

  // The decoder's threads and flags over the measured time, looked at on every script tick.
  auto currentRenderer = [&]() -> std::shared_ptr<VideoDecoderRenderer> {
    auto screen = std::dynamic_pointer_cast<StreamRuntimeViewController>(root->topViewController());
    return screen && screen->streamManager() ? screen->streamManager()->renderer() : nullptr;
  };
  auto currentLayer = [&]() -> std::shared_ptr<media::SampleBufferDisplayLayer> {
    auto renderer = currentRenderer();
    return renderer ? renderer->displayLayer() : nullptr;
  };
  struct ModeLog {
    std::optional<media::DecodeMode> mode;
    double since = 0;
    double frameThreadSeconds = 0, fastSeconds = 0;
    int changes = 0, mostThreads = 0;
    std::string timeline;
  } modes;
  uint64_t droppedAtStart = 0;
  auto noteMode = [&](double now) {
    auto layer = currentLayer();
    if (!layer) return;
    const media::DecodeMode mode = layer->decodeMode();
    if (modes.mode) {
      if (modes.mode->frameThreads > 0) modes.frameThreadSeconds += now - modes.since;
      if (modes.mode->fast) modes.fastSeconds += now - modes.since;
    }
    if (!modes.mode || !(*modes.mode == mode)) {
      if (modes.mode) ++modes.changes;
      if (modes.changes < 16) {
        std::ostringstream entry;
        entry.precision(1);
        entry << std::fixed << (now - measuredFrom) << "s "
              << (mode.frameThreads ? std::to_string(mode.frameThreads) + "ft" : "slice")
              << (mode.fast ? "+fast" : "") << "; ";
        modes.timeline += entry.str();
      }
    }
    modes.mostThreads = std::max(modes.mostThreads, mode.frameThreads);
    modes.mode = mode;
    modes.since = now;
  };

  double scriptInterval = 0.02;
  uint64_t playsAtStart = 0;
  if (role == "latency") {
    script.add(waitForPage());
    script.add(tap());
    script.add(waitForPicture());
    script.add(waitSeconds(kWarmSeconds));
    script.add([&] {
      measuring = true;
      playsAtStart = g_play.plays.load();
      threadsAtStart = threadCpuSeconds(getpid());
      measuredFrom = base::Clock::now();
      framesAtStart = compositor.lastFrame().frames;
      if (auto renderer = currentRenderer()) droppedAtStart = renderer->queueDroppedFrames();
      noteMode(measuredFrom);
      return true;
    });
    script.add([&] {
      const double now = base::Clock::now();
      noteMode(now);
      return now - measuredFrom >= streamSeconds();
    });
    script.add([&] {
      measuring = false;
      const double seconds = base::Clock::now() - measuredFrom;
      report.value("longest_freeze_ms", longestFreeze * 1000);
      report.value("frame_threads_share", modes.frameThreadSeconds / seconds);
      report.value("fast_share", modes.fastSeconds / seconds);
      report.value("most_frame_threads", modes.mostThreads);
      report.value("mode_changes", modes.changes);
      report.line("modes " + modes.timeline);
      if (auto renderer = currentRenderer()) {
        report.value("dropped", double(renderer->queueDroppedFrames() - droppedAtStart));
      }
      report.value("main_thread_busy_share", busySeconds / seconds);
      report.value("frames_drawn_per_s",
                   double(compositor.lastFrame().frames - framesAtStart) / seconds);
      report.line("threads " + busiestThreads(threadsAtStart, threadCpuSeconds(getpid()), seconds));
      const double ms = 1000;
      report.value("presented_median_ms", percentile(playToPresented, 0.5) * ms);
      report.value("presented_p99_ms", percentile(playToPresented, 0.99) * ms);
      report.value("play_to_decoded_median_ms", percentile(playToDecoded, 0.5) * ms);
      report.value("play_to_decoded_p99_ms", percentile(playToDecoded, 0.99) * ms);
      report.value("decoded_to_presented_median_ms", percentile(decodedToPresented, 0.5) * ms);
      report.value("decoded_to_presented_p99_ms", percentile(decodedToPresented, 0.99) * ms);
      report.value("decoded_to_wake_median_ms", percentile(decodedToWake, 0.5) * ms);
      report.value("wake_to_presented_median_ms", percentile(wakeToPresented, 0.5) * ms);
      report.value("decoded_while_loop_busy_share",
                   presented ? double(decodedWhileBusy) / double(presented) : 0);
      report.value("presented", double(presented));
      report.value("played", double(g_play.plays.load() - playsAtStart));
      return true;
    });
    script.add(leave());
    script.add(waitSeconds(0.5));
    script.add(finish());
  } else if (role == "cpu") {
    // Quiet while measured: the script looks in four times a second.
    scriptInterval = 0.25;
    script.add(waitForPage());
    script.add(tap());
    script.add(waitForPicture());
    script.add(waitSeconds(kWarmSeconds));
    script.add([&] {
      measuring = true;
      playsAtStart = g_play.plays.load();
      framesAtStart = compositor.lastFrame().frames;
      measuredFrom = base::Clock::now();
      report.line("start");
      return true;
    });
    script.add(waitSeconds(kMeasureSeconds));
    script.add([&] {
      report.value("frames_drawn_per_s", double(compositor.lastFrame().frames - framesAtStart) /
                                             (base::Clock::now() - measuredFrom));
      report.value("presented", double(presented));
      report.value("played", double(g_play.plays.load() - playsAtStart));
      report.line("end");
      measuring = false;
      return true;
    });
    // The benchmark ends the program (SIGTERM) once it has read /proc.
  } else if (role == "connect") {
    auto times = std::make_shared<std::vector<double>>();
    for (int i = 0; i < kConnects; ++i) {
      script.add(waitForPage());
      script.add(waitSeconds(0.5));
      script.add(tap());
      script.add(waitForPicture());
      script.add([&, times] {
        times->push_back(*firstPicture - tappedAt);
        report.value("connect_ms", (*firstPicture - tappedAt) * 1000);
        // Where the time went: the tap to the session's connect call, and to the host's play
        // callback of the picture that showed first.
        report.value("connect_call_ms", (g_connectedAt.load() - tappedAt) * 1000);
        report.value("connect_play_ms",
                     (g_play.at[uint64_t(firstFrameNumber) % PlayLog::kSlots].load() - tappedAt) *
                         1000);
        return true;
      });
      script.add(waitSeconds(0.5));
      script.add(leave());
    }
    script.add(waitForPage());
    script.add(finish());
  } else {
    report.line("error unknown role " + role);
    return 1;
  }
  script.start(scriptInterval);
  program.run();
  script.stop();
  {
    std::lock_guard lock(g_hostLogMutex);
    for (const std::string& line : g_hostLog) report.line("host_log " + line);
  }
  report.value("stream_format", g_play.format.load());
  report.value("stream_width", g_play.width.load());
  report.value("stream_height", g_play.height.load());
  report.value("stream_fps", g_play.fps.load());
  report.line("done");
  // The teardown of the web engine is not what is measured: leave at once.
  std::fflush(nullptr);
  _exit(0);
}

// ---------------------------------------------------------------------------------------------
// In the benchmark's process.

std::unique_ptr<web::e2e::XvfbDisplay> g_xvfb;

bool ensureDisplay(benchmark::State& state) {
  if (!g_xvfb) g_xvfb = std::make_unique<web::e2e::XvfbDisplay>();
  if (g_xvfb->display().empty()) {
    state.SkipWithError("Xvfb did not start (scripts/setup installs it)");
    return false;
  }
  return true;
}

// Removed when the benchmarks end.
std::vector<std::filesystem::path> g_configFiles;

// The host's configuration for every program started here: the file, looped at 60 per second.
std::filesystem::path hostConfig(const std::filesystem::path& stream,
                                 const std::string& extra = "", const std::string& suffix = "") {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("farview-stream-bench-" + std::to_string(getpid()) +
                                                "-" + stream.stem().string() + suffix + ".conf");
  std::ofstream out(path);
  out << "replay = " << stream.string() << "\n"
      << "fps = 60\ncodec = h264\nwidth = " << bench::kStreamWidth
      << "\nheight = " << bench::kStreamHeight << "\n"
      << extra;
  if (std::find(g_configFiles.begin(), g_configFiles.end(), path) == g_configFiles.end()) {
    g_configFiles.push_back(path);
  }
  return path;
}

struct Child {
  pid_t pid = -1;
  int fd = -1;  // the report's read end
  std::string pending;

  // The next line, or nullopt once the child closed its end or `seconds` passed.
  std::optional<std::string> readLine(double seconds) {
    const double deadline = base::Clock::realNow() + seconds;
    for (;;) {
      const size_t end = pending.find('\n');
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      const double left = deadline - base::Clock::realNow();
      if (left <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      pending.append(buffer, size_t(got));
    }
  }
  void terminate() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  void end() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      const double deadline = base::Clock::realNow() + 20;
      int status = 0;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (base::Clock::realNow() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        usleep(20000);
      }
      pid = -1;
    }
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~Child() { end(); }
};

// This executable again, as the program playing `role`, its report on a pipe.
// With `cpus`, the program runs on those cores alone.
std::unique_ptr<Child> spawnProgram(const std::string& role, const std::filesystem::path& config,
                                    const std::map<std::string, std::string>& extraEnvironment,
                                    const std::vector<int>& cpus = {}) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  auto child = std::make_unique<Child>();
  child->pid = fork();
  if (child->pid == 0) {
    setenv(kRoleVariable, role.c_str(), 1);
    setenv(kReportVariable, std::to_string(fds[1]).c_str(), 1);
    setenv("FERROLINK_HOST_CONFIG", config.c_str(), 1);
    for (const auto& [name, value] : extraEnvironment) setenv(name.c_str(), value.c_str(), 1);
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    execl("/proc/self/exe", "StreamScreenBench", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  child->fd = fds[0];
  if (child->pid < 0) return nullptr;
  return child;
}

struct Reported {
  std::map<std::string, double> values;
  std::vector<double> connects;
  std::map<std::string, std::vector<double>> series;
  std::vector<std::string> notes;
  std::string error;
  std::string renderer;
};

// Reads the child's lines until `until` (or the end of its report).
void readReport(Child& child, Reported& into, double seconds, const std::string& until = "done") {
  const double deadline = base::Clock::realNow() + seconds;
  while (base::Clock::realNow() < deadline) {
    std::optional<std::string> line = child.readLine(deadline - base::Clock::realNow());
    if (!line) {
      if (into.error.empty() && until != "") into.error = "the program stopped reporting";
      return;
    }
    if (*line == until) return;
    const size_t space = line->find(' ');
    const std::string name = line->substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line->substr(space + 1);
    if (name == "error") {
      into.error = rest;
    } else if (name == "renderer") {
      into.renderer = rest;
    } else if (name == "host_log") {
      into.notes.push_back(rest);
    } else if (name == "threads") {
      into.notes.push_back("threads: " + rest);
    } else if (name == "modes") {
      into.notes.push_back("modes: " + rest);
    } else if (name == "connect_ms") {
      into.connects.push_back(std::atof(rest.c_str()));
    } else if (name == "connect_call_ms" || name == "connect_play_ms") {
      into.series[name].push_back(std::atof(rest.c_str()));
    } else if (!rest.empty()) {
      into.values[name] = std::atof(rest.c_str());
    }
  }
  if (into.error.empty()) into.error = "timed out waiting for '" + until + "'";
}

void reportNotes(benchmark::State& state, const Reported& reported) {
  std::string label = "renderer " + reported.renderer;
  std::vector<std::string> seen;
  for (const std::string& note : reported.notes) {
    if (std::find(seen.begin(), seen.end(), note) != seen.end()) continue;
    seen.push_back(note);
    if (note.find("replay") != std::string::npos) label += "; host: " + note;
    if (note.rfind("ffplay", 0) == 0 || note.rfind("threads", 0) == 0) label += "; " + note;
  }
  state.SetLabel(label);
}

// The stand-in host reads and cuts its whole file at every connect, before its first frame: the
// 10 s file takes longer than the default handshake. The connects play the stream's first two
// seconds (one key frame), which the host reads well within the handshake.
std::filesystem::path firstTwoSeconds(const std::filesystem::path& stream) {
  const std::filesystem::path path = stream.parent_path() / (stream.stem().string() + "-2s.h264");
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) > 0 && !ec) return path;
  const std::vector<std::vector<uint8_t>> units = bench::accessUnits(stream);
  const std::string partial = path.string() + ".partial-" + std::to_string(getpid());
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < units.size() && i < size_t(2 * bench::kStreamFps); ++i) {
      out.write(reinterpret_cast<const char*>(units[i].data()), std::streamsize(units[i].size()));
    }
  }
  std::filesystem::rename(partial, path, ec);
  return ec ? std::filesystem::path() : path;
}

struct Prepared {
  std::filesystem::path stream;
  std::filesystem::path config;
  std::filesystem::path connectConfig;  // the first two seconds
};

std::optional<Prepared> prepare(benchmark::State& state) {
  std::string error;
  Prepared prepared;
  prepared.stream = bench::streamFile(&error);
  if (prepared.stream.empty()) {
    state.SkipWithError(("no stream file: " + error).c_str());
    return std::nullopt;
  }
  if (!ensureDisplay(state)) return std::nullopt;
  prepared.config = hostConfig(prepared.stream);
  const std::filesystem::path shortStream = firstTwoSeconds(prepared.stream);
  if (shortStream.empty()) {
    state.SkipWithError("could not cut the stream's first two seconds");
    return std::nullopt;
  }
  prepared.connectConfig = hostConfig(shortStream);
  return prepared;
}

void BM_PlayToPresented(benchmark::State& state) {
  auto prepared = prepare(state);
  if (!prepared) return;
  for (auto _ : state) {
    const std::vector<double> plain =
        bench::plainDecodeTimes(bench::accessUnits(prepared->stream));
    Reported reported;
    auto child = spawnProgram("latency", prepared->config, {});
    if (!child) {
      state.SkipWithError("could not start the program");
      return;
    }
    readReport(*child, reported, 120);
    child->end();
    if (!reported.error.empty()) {
      state.SkipWithError(reported.error.c_str());
      return;
    }
    Reported floor;
    if (auto bare = spawnProgram("floor", prepared->config, {})) {
      readReport(*bare, floor, 60);
      bare->end();
    }
    const double ms = 1000;
    auto& v = reported.values;
    for (const auto& [name, value] : floor.values) state.counters[name] = value;
    state.counters["decode_median_ms"] = percentile(plain, 0.5) * ms;
    state.counters["decode_p99_ms"] = percentile(plain, 0.99) * ms;
    for (const char* name :
         {"presented_median_ms", "presented_p99_ms", "play_to_decoded_median_ms",
          "play_to_decoded_p99_ms", "decoded_to_presented_median_ms",
          "decoded_to_presented_p99_ms", "decoded_to_wake_median_ms",
          "wake_to_presented_median_ms", "decoded_while_loop_busy_share",
          "main_thread_busy_share", "frames_drawn_per_s", "stream_width",
          "stream_height"}) {
      state.counters[name] = v[name];
    }
    state.counters["median_over_decode_ms"] = v["presented_median_ms"] - percentile(plain, 0.5) * ms;
    state.counters["goal_met"] = v["presented_median_ms"] <= percentile(plain, 0.5) * ms + 2;
    state.counters["presented_share"] = v["played"] > 0 ? v["presented"] / v["played"] : 0;
    reportNotes(state, reported);
  }
}

// One spinning thread per core (or per core of `cpus`, each pinned to its own) for as long as it
// lives: the user's machine compiling or running a game while the stream plays.
class BusyMachine : public BusyLoops {
 public:
  explicit BusyMachine(const std::vector<int>& cpus = {}) : BusyLoops(coresOrAll(cpus)) {}

 private:
  static std::vector<int> coresOrAll(const std::vector<int>& cpus) {
    if (!cpus.empty()) return cpus;
    return std::vector<int>(std::max(1u, std::thread::hardware_concurrency()), -1);
  }
};

// The cores the fewer-cores cases give the program (and their busy loops).
const std::vector<int> kTwoCores{0, 1};

// One program playing `config` on `cpus` (all when empty), with a busy loop on each of them or
// not, decoding as today or as earlier versions did: its figures as counters named with `prefix`.
// False (the state skipped) when it could not be measured.
bool measureStream(benchmark::State& state, const std::filesystem::path& config,
                   const std::vector<int>& cpus, bool busy, bool fixed, const std::string& prefix,
                   Reported& reported) {
  std::unique_ptr<BusyMachine> load;
  if (busy) load = std::make_unique<BusyMachine>(cpus);
  std::map<std::string, std::string> environment;
  if (fixed) environment[kFixedDecodingVariable] = "1";
  auto child = spawnProgram("latency", config, environment, cpus);
  if (!child) {
    state.SkipWithError("could not start the program");
    return false;
  }
  // Startup, page and warm-up take seconds: a program that is not done well after that hangs,
  // and the run goes on without it.
  readReport(*child, reported, streamSeconds() + 40);
  child->end();
  load.reset();
  if (!reported.error.empty()) {
    state.SkipWithError(reported.error.c_str());
    return false;
  }
  auto& v = reported.values;
  state.counters[prefix + "presented_share"] = v["played"] > 0 ? v["presented"] / v["played"] : 0;
  for (const char* name : {"presented_median_ms", "presented_p99_ms", "longest_freeze_ms",
                           "frame_threads_share", "fast_share", "most_frame_threads",
                           "mode_changes", "dropped", "played"}) {
    state.counters[prefix + name] = v[name];
  }
  return true;
}

// Quiet and busy, each decoded as earlier versions did (before_) and as today (after_), side by
// side in one run. Goal, busy and today: at least `share` of the frames sent presented, p99
// from the host's play callback to the presented picture at most `p99` ms.
void measureQuietAndBusy(benchmark::State& state, const bench::StreamKind& kind,
                         const std::vector<int>& cpus, bool withBusy, double share, double p99) {
  std::string error;
  const std::filesystem::path stream = bench::streamFile(&error, kind);
  if (stream.empty()) {
    state.SkipWithError(("no stream file: " + error).c_str());
    return;
  }
  if (!ensureDisplay(state)) return;
  // A host that answers no key-frame request (a busy host, a relay or a rate-limiting
  // transport): the file's own key frames only.
  const std::filesystem::path config =
      hostConfig(stream, "key_frame_every = 180\n", "-no-key-requests");
  for (auto _ : state) {
    // Figures from a machine others load are noise: the load average says whether it was quiet.
    double loadAverage[1] = {0};
    if (getloadavg(loadAverage, 1) == 1) state.counters["load_average_at_start"] = loadAverage[0];
    std::vector<std::string> notes;
    for (bool busy : {false, true}) {
      if (busy && !withBusy) continue;
      for (bool fixed : {true, false}) {
        Reported reported;
        const std::string prefix =
            std::string(busy ? "busy_" : "quiet_") + (fixed ? "before_" : "after_");
        if (!measureStream(state, config, cpus, busy, fixed, prefix, reported)) return;
        for (const std::string& note : reported.notes) {
          if (note.rfind("modes", 0) == 0) notes.push_back(prefix + note);
        }
        if (fixed) continue;
        auto& v = reported.values;
        const double presented = v["played"] > 0 ? v["presented"] / v["played"] : 0;
        if (busy || !withBusy) {
          state.counters["goal_met"] = presented >= share && v["presented_p99_ms"] <= p99;
        }
      }
    }
    auto& c = state.counters;
    // Quiet, frame threads stay off: no worse than before by more than half a millisecond.
    if (cpus.empty()) c["quiet_goal_met"] =
        c["quiet_after_presented_median_ms"] <= c["quiet_before_presented_median_ms"] + 0.5 &&
        c["quiet_after_presented_p99_ms"] <= c["quiet_before_presented_p99_ms"] + 0.5;
    state.counters["cores"] =
        cpus.empty() ? double(std::max(1u, std::thread::hardware_concurrency())) : cpus.size();
    std::string label;
    for (const std::string& note : notes) label += note + " | ";
    state.SetLabel(label);
  }
}

// Every core, and one busy loop on each. Goal, busy: >= 95 % presented, p99 <= 100 ms.
void BM_PlayToPresentedOnABusyMachine(benchmark::State& state, const bench::StreamKind& kind) {
  measureQuietAndBusy(state, kind, {}, true, 0.95, 100);
}

// Two cores (the program's affinity), quiet and with a busy loop on each. Goal, busy: >= 90 %
// presented, p99 <= 120 ms.
void BM_PlayToPresentedOnTwoCores(benchmark::State& state, const bench::StreamKind& kind) {
  measureQuietAndBusy(state, kind, kTwoCores, true, 0.90, 120);
}

// 4K60 on two quiet cores. Goal: >= 75 % presented, p99 <= 200 ms (and no freeze past 100 ms,
// in its counter).
void BM_PlayToPresentedOnTwoQuietCores(benchmark::State& state, const bench::StreamKind& kind) {
  measureQuietAndBusy(state, kind, kTwoCores, false, 0.75, 200);
  if (state.counters.count("quiet_after_longest_freeze_ms")) {
    state.counters["goal_met"] = state.counters["goal_met"] &&
                                 state.counters["quiet_after_longest_freeze_ms"] <= 100;
  }
}

// ffplay cannot seek in a raw H.264 file, so its -loop never starts the file again (it logs
// "error while seeking" and shows nothing more): it plays the file three times over in one file,
// which is what the host's loop sends, and is measured well inside that.
std::filesystem::path loopedThrice(const std::filesystem::path& stream) {
  const std::filesystem::path path = stream.parent_path() / (stream.stem().string() + "-x3.h264");
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == 3 * std::filesystem::file_size(stream, ec) && !ec) {
    return path;
  }
  const std::string partial = path.string() + ".partial-" + std::to_string(getpid());
  {
    std::ifstream in(stream, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 3; ++i) out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::filesystem::rename(partial, path, ec);
  return ec ? std::filesystem::path() : path;
}

struct PlayerRun {
  double cpuSeconds = 0;
  std::string renderer;
  std::string threads;
};

// ffplay on the same X server, for `seconds` after a warm-up: CPU seconds used.
std::optional<PlayerRun> ffplayCpuSeconds(const std::filesystem::path& stream, double seconds,
                                          std::string* error) {
  const std::filesystem::path file = loopedThrice(stream);
  const double fileSeconds = 3.0 * bench::kStreamFrames / bench::kStreamFps;
  if (file.empty() || fileSeconds < kWarmSeconds + 1 + seconds + 2) {
    *error = "no file for ffplay long enough to measure";
    return std::nullopt;
  }
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("farview-stream-bench-ffplay-" + std::to_string(getpid()));
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    const std::string width = std::to_string(kWindowWidth);
    const std::string height = std::to_string(kWindowHeight);
    // The program's decoder: slice threads, one per core (libavcodec's automatic count). Verbose
    // for the renderer's name; no status line (it would be redrawn many times a second).
    execlp("ffplay", "ffplay", "-hide_banner", "-loglevel", "verbose", "-nostats", "-f", "h264",
           "-framerate", "60", "-an", "-loop", "0", "-x", width.c_str(), "-y", height.c_str(),
           "-threads", "0", "-thread_type", "slice", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    *error = "fork failed";
    return std::nullopt;
  }
  usleep(useconds_t((kWarmSeconds + 1) * 1e6));
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    *error = "ffplay ended by itself (status " + std::to_string(status) +
             "); scripts/setup installs it";
    return std::nullopt;
  }
  PlayerRun run;
  const std::map<std::string, double> threadsBefore = threadCpuSeconds(pid);
  const double before = treeCpuSeconds(pid);
  usleep(useconds_t(seconds * 1e6));
  run.cpuSeconds = treeCpuSeconds(pid) - before;
  run.threads = busiestThreads(threadsBefore, threadCpuSeconds(pid), seconds);
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("renderer") != std::string::npos) run.renderer = line;
  }
  std::error_code ec;
  std::filesystem::remove(log, ec);
  return run;
}

void BM_CpuAgainstFfplay(benchmark::State& state) {
  auto prepared = prepare(state);
  if (!prepared) return;
  for (auto _ : state) {
    Reported reported;
    auto child = spawnProgram("cpu", prepared->config, {});
    if (!child) {
      state.SkipWithError("could not start the program");
      return;
    }
    readReport(*child, reported, 90, "start");
    if (!reported.error.empty()) {
      state.SkipWithError(reported.error.c_str());
      return;
    }
    const std::map<std::string, double> threadsBefore = threadCpuSeconds(child->pid);
    const double mainBefore = processCpuSeconds(child->pid);
    const double treeBefore = treeCpuSeconds(child->pid);
    const double startedAt = base::Clock::realNow();
    readReport(*child, reported, kMeasureSeconds + 30, "end");
    const double mainAfter = processCpuSeconds(child->pid);
    const std::map<std::string, double> threadsAfter = threadCpuSeconds(child->pid);
    const double treeAfter = treeCpuSeconds(child->pid);
    const double streamSeconds = base::Clock::realNow() - startedAt;
    if (!reported.error.empty()) {
      state.SkipWithError(reported.error.c_str());
      return;
    }
    // Ended as a user ends it; what it says on the way out (the host's log lines) is read first.
    child->terminate();
    readReport(*child, reported, 20);
    child->end();
    reported.error.clear();

    std::string error;
    const std::optional<PlayerRun> ffplay =
        ffplayCpuSeconds(prepared->stream, kMeasureSeconds, &error);
    if (!ffplay) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto& v = reported.values;
    const double program = (treeAfter - treeBefore) / streamSeconds;
    const double player = ffplay->cpuSeconds / kMeasureSeconds;
    reported.notes.push_back("ffplay: " + ffplay->renderer + "; ffplay threads: " + ffplay->threads);
    reported.notes.push_back("threads: " + busiestThreads(threadsBefore, threadsAfter,
                                                          streamSeconds));
    state.counters["program_cpu_per_s"] = program;
    state.counters["program_main_process_cpu_per_s"] = (mainAfter - mainBefore) / streamSeconds;
    state.counters["ffplay_cpu_per_s"] = player;
    state.counters["ratio_program_ffplay"] = player > 0 ? program / player : 0;
    state.counters["goal_met"] = player > 0 && program / player <= 1.2;
    state.counters["presented_share"] = v["played"] > 0 ? v["presented"] / v["played"] : 0;
    state.counters["played_per_s"] = v["played"] / streamSeconds;
    state.counters["frames_drawn_per_s"] = v["frames_drawn_per_s"];
    reportNotes(state, reported);
  }
}

void BM_ConnectToFirstPicture(benchmark::State& state, bool noHandshake) {
  auto prepared = prepare(state);
  if (!prepared) return;
  for (auto _ : state) {
    Reported reported;
    std::map<std::string, std::string> environment;
    if (noHandshake) environment["FERROLINK_HOST_HANDSHAKE_MS"] = "0";
    auto child = spawnProgram("connect", prepared->connectConfig, environment);
    if (!child) {
      state.SkipWithError("could not start the program");
      return;
    }
    readReport(*child, reported, 60 + kConnects * 15.0);
    child->end();
    if (!reported.error.empty()) {
      state.SkipWithError(reported.error.c_str());
      return;
    }
    state.counters["connects"] = double(reported.connects.size());
    state.counters["median_ms"] = percentile(reported.connects, 0.5);
    state.counters["p90_ms"] = percentile(reported.connects, 0.9);
    state.counters["first_ms"] = reported.connects.empty() ? 0 : reported.connects.front();
    state.counters["max_ms"] = percentile(reported.connects, 1);
    state.counters["tap_to_connect_call_median_ms"] =
        percentile(reported.series["connect_call_ms"], 0.5);
    state.counters["tap_to_first_play_median_ms"] =
        percentile(reported.series["connect_play_ms"], 0.5);
    reportNotes(state, reported);
  }
}

BENCHMARK(BM_PlayToPresented)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayToPresentedOnABusyMachine, CheapStream, bench::kCheapStream)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayToPresentedOnABusyMachine, HostStream, bench::kHostStream)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayToPresentedOnTwoCores, HostStream, bench::kHostStream)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayToPresentedOnTwoQuietCores, Host4kStream, bench::kHost4kStream)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_CpuAgainstFfplay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectToFirstPicture, DefaultHandshake, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectToFirstPicture, NoHandshake, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace farview

int main(int argc, char** argv) {
  if (const char* role = std::getenv(farview::kRoleVariable)) return farview::runRole(role);
  // The programs started from here open real X windows and make no sound.
  unsetenv("SDL_VIDEODRIVER");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
#ifdef FARVIEW_PROGRAM_DIR
  // The page and the stand-in host from the build tree.
  setenv("FARVIEW_RESOURCES", FARVIEW_PROGRAM_DIR "/resources", 0);
  setenv("FERROLINK_LIBRARY", FARVIEW_PROGRAM_DIR "/libferrolink.so", 0);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const auto& file : farview::g_configFiles) std::filesystem::remove(file, ec);
  return 0;
}
