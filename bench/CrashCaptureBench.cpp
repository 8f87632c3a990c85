// Crash to raw report on disk: the crash helper faults and the capture writes its report; the
// child stamps the fault and the return of the last write in a shared page. Median and p99 over 50
// crashes with 20 threads alive and with the crashed thread alone, and their ratio.
//
// Exec to handlers in place: the built program exec'd as a user starts it, watched through
// /proc until it catches SIGSEGV (the capture armed), then killed. Quiet and with the program on
// two cores with a busy loop on each, side by side in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BusyLoops.h"

namespace {

std::string helperPath() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "crashreporter" / "CrashHelper").string();
}

// Milliseconds from fault to the last write, one crash each.
std::vector<double> crashTimes(int threads, int crashes) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("zozod-crash-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto stampPath = folder / "stamps";
  std::vector<double> times;
  const std::string helper = helperPath();
  for (int i = 0; i < crashes; ++i) {
    const int fd = open(stampPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (ftruncate(fd, 4096) != 0) break;
    auto* stamps = static_cast<volatile int64_t*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    std::vector<std::string> args = {helper, folder.string(), "bench", std::to_string(threads),
                                     stampPath.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (stamps[0] > 0 && stamps[1] > stamps[0]) {
        times.push_back(static_cast<double>(stamps[1] - stamps[0]) / 1e6);
      }
    }
    munmap(const_cast<int64_t*>(stamps), 4096);
    close(fd);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.path().filename().string().rfind("zozod-data-raw-", 0) == 0)
        std::filesystem::remove(entry.path(), ignored);
    }
  }
  std::filesystem::remove_all(folder);
  std::sort(times.begin(), times.end());
  return times;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
  return sorted[index];
}

void BM_CrashToRawReport(benchmark::State& state) {
  std::vector<double> many, one;
  for (auto _ : state) {
    many = crashTimes(20, 50);
    one = crashTimes(1, 50);
  }
  state.counters["crashes_20_threads"] = static_cast<double>(many.size());
  state.counters["median_ms_20_threads"] = percentile(many, 0.5);
  state.counters["p99_ms_20_threads"] = percentile(many, 0.99);
  state.counters["median_ms_1_thread"] = percentile(one, 0.5);
  state.counters["p99_ms_1_thread"] = percentile(one, 0.99);
  state.counters["ratio_20_to_1_median"] =
      percentile(one, 0.5) > 0 ? percentile(many, 0.5) / percentile(one, 0.5) : 0;
  state.counters["goal_20ms_met"] = percentile(many, 0.99) <= 20.0 ? 1 : 0;
}
BENCHMARK(BM_CrashToRawReport)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- exec to handlers in place

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Whether the process has a handler for SIGSEGV ("SigCgt:" in its status, in hex).
bool catchesSegv(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return false;
  text[size] = '\0';
  const char* line = std::strstr(text, "\nSigCgt:");
  if (!line) return false;
  const unsigned long long mask = std::strtoull(line + 8, nullptr, 16);
  return (mask >> (SIGSEGV - 1)) & 1;
}

// The first two cores this process may run on.
std::vector<int> twoCores() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Milliseconds from the exec of `program` (held to `cpus`) to its SIGSEGV handler, one launch
// each; a launch that shows none within 10 s is left out.
std::vector<double> execToHandlers(const char* program, const std::vector<int>& cpus,
                                   int launches) {
  const auto home =
      std::filesystem::temp_directory_path() / ("zozod-arm-bench-" + std::to_string(getpid()));
  std::vector<double> times;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  for (int i = 0; i < launches; ++i) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::vector<std::string> args = {program, "--home", home.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child takes the spawning thread's cores; this thread goes back to all of them to watch.
    cpu_set_t previous, set;
    sched_getaffinity(0, sizeof previous, &previous);
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    if (!cpus.empty()) sched_setaffinity(0, sizeof set, &set);
    pid_t pid = -1;
    const int64_t start = monotonicUs();
    const bool spawned =
        posix_spawn(&pid, program, nullptr, &attributes, argv.data(), environ) == 0;
    if (!cpus.empty()) sched_setaffinity(0, sizeof previous, &previous);
    if (!spawned) continue;
    std::optional<double> armedMs;
    while (monotonicUs() - start < 10000000) {
      if (catchesSegv(pid)) {
        armedMs = static_cast<double>(monotonicUs() - start) / 1000.0;
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      timespec pause{0, 100000};
      nanosleep(&pause, nullptr);
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (armedMs) times.push_back(*armedMs);
  }
  posix_spawnattr_destroy(&attributes);
  std::filesystem::remove_all(home);
  std::sort(times.begin(), times.end());
  return times;
}

int armLaunches() {
  const char* value = std::getenv("FARVIEW_ARM_BENCH_LAUNCHES");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 30;
}

// FARVIEW_ARM_BENCH_BASELINE names another build's program, measured quiet in the same run
// (before_median_ms_quiet and the ratio to it).
void BM_ExecToHandlersInPlace(benchmark::State& state) {
  const std::vector<int> cpus = twoCores();
  const char* baseline = std::getenv("FARVIEW_ARM_BENCH_BASELINE");
  std::vector<double> quiet, busy, before;
  for (auto _ : state) {
    if (baseline) before = execToHandlers(baseline, cpus, armLaunches());
    quiet = execToHandlers(FARVIEW_PROGRAM, cpus, armLaunches());
    BusyLoops loops(cpus);
    busy = execToHandlers(FARVIEW_PROGRAM, cpus, armLaunches());
  }
  if (baseline) {
    state.counters["before_median_ms_quiet"] = percentile(before, 0.5);
    state.counters["ratio_to_before_median_quiet"] =
        percentile(before, 0.5) > 0 ? percentile(quiet, 0.5) / percentile(before, 0.5) : 0;
  }
  double loadAverage[1] = {0};
  if (getloadavg(loadAverage, 1) == 1) state.counters["load_average"] = loadAverage[0];
  state.counters["launches_quiet"] = static_cast<double>(quiet.size());
  state.counters["launches_busy"] = static_cast<double>(busy.size());
  state.counters["median_ms_quiet"] = percentile(quiet, 0.5);
  state.counters["p90_ms_quiet"] = percentile(quiet, 0.9);
  state.counters["median_ms_two_busy_cores"] = percentile(busy, 0.5);
  state.counters["p90_ms_two_busy_cores"] = percentile(busy, 0.9);
  state.counters["ratio_busy_to_quiet_median"] =
      percentile(quiet, 0.5) > 0 ? percentile(busy, 0.5) / percentile(quiet, 0.5) : 0;
  state.counters["goal_100ms_quiet_met"] = !quiet.empty() && percentile(quiet, 0.9) <= 100 ? 1 : 0;
}
BENCHMARK(BM_ExecToHandlersInPlace)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
