// Crash to raw report on disk: the crash helper faults and the capture writes its report; the
// child stamps the fault and the return of the last write in a shared page. Median and p99 over 50
// crashes with 20 threads alive and with the crashed thread alone, and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
