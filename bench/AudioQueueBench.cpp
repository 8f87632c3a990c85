// Audio queue depth under a bursty transport: 48 kHz stereo arriving as 50 ms bursts of five 10 ms
// blocks (the first burst doubled, as a jitter buffer would start), played through the audio
// callbacks into SDL's queued device (the dummy driver, which plays in real time). Reports the
// deepest and shallowest queue in steady state and how often it ran dry.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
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
    AudioStop();

    std::sort(blockedMs.begin(), blockedMs.end());
    state.counters["queue_max_ms"] = maxMs;
    state.counters["queue_min_ms"] = minMs;
    state.counters["dry_samples"] = dry;
    state.counters["samples"] = samples;
    state.counters["producer_wait_p99_ms"] =
        blockedMs.empty() ? 0 : blockedMs[static_cast<size_t>(0.99 * (blockedMs.size() - 1))];
  }
}

BENCHMARK(BM_AudioQueueUnderBursts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace farview
