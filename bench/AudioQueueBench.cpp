// Audio queue depth, played through the audio callbacks into SDL's queued device (the dummy driver,
// which plays in real time), 48 kHz stereo in 10 ms blocks:
// - under a bursty transport: 50 ms bursts of five blocks (the first burst doubled, as a jitter
//   buffer would start); reports the deepest and shallowest queue in steady state and how often it
//   ran dry;
// - under a smooth producer paced in real time with +-3 ms of scheduling jitter, 2 % and 1 %
//   slower than the device's measured speed, at it, and 1 % and 2 % faster (the dummy device's
//   speed moves by about 1 % within a run); reports how often the queue ran dry and how many
//   blocks were dropped after the first 5 s (each is heard as a click), the queued audio's median
//   and p99, and the CPU the producer spends in AudioPlay per stream second (resampling included).
// The bursty run reports the blocks dropped to keep the queue from creeping up.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "stream/session/AudioPlayback.h"

namespace farview {
namespace {

constexpr int kRate = 48000;
constexpr int kBlockBytes = kRate / 100 * 2 * 2;  // 10 ms
constexpr double kBytesPerMs = kBlockBytes / 10.0;
constexpr double kBurstSeconds = 0.05;
constexpr int kBlocksPerBurst = 5;
constexpr double kRunSeconds = 4.0;
constexpr double kSteadyAfterSeconds = 0.5;

void BM_AudioQueueUnderBursts(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::vector<uint8_t> block(kBlockBytes, 0);
  for (auto _ : state) {
    if (AudioStart({kRate, 2}) != 0) {
      state.SkipWithError("no audio device");
      return;
    }
    const uint32_t device = currentAudioDevice();
    std::atomic<bool> producing{true};
    std::vector<double> blockedMs;
    const double start = base::Clock::realNow();

    std::thread producer([&] {
      int burst = 0;
      while (base::Clock::realNow() - start < kRunSeconds) {
        const int blocks = burst == 0 ? 2 * kBlocksPerBurst : kBlocksPerBurst;
        for (int i = 0; i < blocks; ++i) {
          const double before = base::Clock::realNow();
          AudioPlay(block.data(), kBlockBytes);
          blockedMs.push_back((base::Clock::realNow() - before) * 1000);
        }
        ++burst;
        const double next = start + burst * kBurstSeconds;
        base::Clock::sleepFor(next - base::Clock::realNow());
      }
      producing = false;
    });

    // Samples the queue every millisecond.
    double maxMs = 0;
    double minMs = 1e9;
    int samples = 0;
    int dry = 0;
    while (producing) {
      const double now = base::Clock::realNow() - start;
      const double queuedMs = SDL_GetQueuedAudioSize(device) / kBytesPerMs;
      if (now > kSteadyAfterSeconds) {
        ++samples;
        maxMs = std::max(maxMs, queuedMs);
        minMs = std::min(minMs, queuedMs);
        if (queuedMs == 0) ++dry;
      }
      base::Clock::sleepFor(0.001);
    }
    producer.join();
    const auto dropped = static_cast<double>(droppedAudioBlocks());
    AudioStop();

    std::sort(blockedMs.begin(), blockedMs.end());
    state.counters["queue_max_ms"] = maxMs;
    state.counters["queue_min_ms"] = minMs;
    state.counters["dry_samples"] = dry;
    state.counters["dropped_blocks"] = dropped;
    state.counters["samples"] = samples;
    state.counters["producer_wait_p99_ms"] =
        blockedMs.empty() ? 0 : blockedMs[static_cast<size_t>(0.99 * (blockedMs.size() - 1))];
  }
}

BENCHMARK(BM_AudioQueueUnderBursts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr double kSmoothRunSeconds = 60.0;
constexpr double kJitterSeconds = 0.003;
// The correction needs a few seconds to find the drift.
constexpr double kCorrectedAfterSeconds = 5.0;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How fast the device plays against the real-time clock (the dummy driver sleeps a buffer's time
// after each one, so it runs a little slow). A transport's audio follows the device's clock in
// the long run, so the smooth producer is paced to it. Measured between two moments the device
// takes a buffer: counting whole buffers over a second would be off by up to 1 %.
double deviceSpeed() {
  if (AudioStart({kRate, 2}) != 0) return 0;
  const uint32_t device = currentAudioDevice();
  std::vector<uint8_t> ahead(kBlockBytes * 300, 0);  // 3 s, queued directly
  SDL_QueueAudio(device, ahead.data(), static_cast<uint32_t>(ahead.size()));
  SDL_PauseAudioDevice(device, 0);
  base::Clock::sleepFor(0.1);
  // When the device next takes a buffer, and what is left then.
  auto nextTake = [device](double& when) {
    const uint32_t before = SDL_GetQueuedAudioSize(device);
    uint32_t now = before;
    while (now == before) {
      base::Clock::sleepFor(0.0001);
      now = SDL_GetQueuedAudioSize(device);
    }
    when = base::Clock::realNow();
    return static_cast<double>(now);
  };
  double start = 0;
  double end = 0;
  const double startQueued = nextTake(start);
  base::Clock::sleepFor(2.0);
  const double played = startQueued - nextTake(end);
  AudioStop();
  return played / kBytesPerMs / 1000 / (end - start);
}

void BM_AudioQueueSmoothProducer(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::vector<uint8_t> block(kBlockBytes, 0);
  const double runSeconds = static_cast<double>(state.range(0));
  const double speed = deviceSpeed();
  if (!(speed > 0.5)) {
    state.SkipWithError("no audio device");
    return;
  }
  // The second argument makes the producer that many per mille faster (negative: slower) than
  // the device, as a host whose clock runs ahead of (behind) the sound card's would be.
  const double period = 0.010 / speed / (1 + static_cast<double>(state.range(1)) / 1000);
  state.counters["device_speed"] = speed;
  for (auto _ : state) {
    if (AudioStart({kRate, 2}) != 0) {
      state.SkipWithError("no audio device");
      return;
    }
    const uint32_t device = currentAudioDevice();
    std::atomic<bool> producing{true};
    double playCpu = 0;
    const double start = base::Clock::realNow();

    std::thread producer([&] {
      std::mt19937 random(42);
      std::uniform_real_distribution<double> jitter(-kJitterSeconds, kJitterSeconds);
      for (int i = 0; base::Clock::realNow() - start < runSeconds; ++i) {
        const double due = start + i * period + jitter(random);
        base::Clock::sleepFor(due - base::Clock::realNow());
        const double cpu = threadCpuSeconds();
        AudioPlay(block.data(), kBlockBytes);
        playCpu += threadCpuSeconds() - cpu;
      }
      producing = false;
    });

    std::vector<double> queued;
    double droppedBefore = -1;
    int dryEpisodes = 0;
    bool dry = false;
    while (producing) {
      const double now = base::Clock::realNow() - start;
      const double queuedMs = SDL_GetQueuedAudioSize(device) / kBytesPerMs;
      if (now > kCorrectedAfterSeconds) {
        if (droppedBefore < 0) droppedBefore = static_cast<double>(droppedAudioBlocks());
        queued.push_back(queuedMs);
        if (queuedMs == 0 && !dry) ++dryEpisodes;
        dry = queuedMs == 0;
      }
      base::Clock::sleepFor(0.001);
    }
    producer.join();
    const auto dropped = static_cast<double>(droppedAudioBlocks()) - std::max(droppedBefore, 0.0);
    AudioStop();

    std::sort(queued.begin(), queued.end());
    state.counters["underruns"] = dryEpisodes;
    state.counters["dropped_blocks"] = dropped;
    state.counters["play_cpu_pct"] = playCpu / runSeconds * 100;
    state.counters["queue_median_ms"] = queued.empty() ? 0 : queued[queued.size() / 2];
    state.counters["queue_p99_ms"] =
        queued.empty() ? 0 : queued[static_cast<size_t>(0.99 * (queued.size() - 1))];
    state.counters["samples"] = static_cast<double>(queued.size());
  }
}

BENCHMARK(BM_AudioQueueSmoothProducer)
    ->Args({static_cast<int64_t>(kSmoothRunSeconds), -20})
    ->Args({static_cast<int64_t>(kSmoothRunSeconds), -10})
    ->Args({static_cast<int64_t>(kSmoothRunSeconds), 0})
    ->Args({static_cast<int64_t>(kSmoothRunSeconds), 10})
    ->Args({static_cast<int64_t>(kSmoothRunSeconds), 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace farview
