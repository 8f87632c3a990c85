// Audio queue depth and continuity, 48 kHz stereo in 10 ms blocks of a 1 kHz sine, through
// AudioPlay into SDL's queued device (the dummy driver, held and played out by hand on a virtual
// clock, so that the host's clock differs from the device's by exactly the labelled amount
// whatever the machine's load):
// - a smooth producer with 2 ms of jitter, 0 to +-2 % off the device's clock, for 30 stream
//   minutes; and one delivering 50 ms bursts of five blocks;
// - per case: underruns after the first second, dropped blocks, the queue's median and p99, the
//   largest step between two samples against the sine's own, the range of the rate correction
//   after the first minute, and the CPU the audio thread spends in AudioPlay per stream second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <vector>

#include "stream/session/AudioPlayback.h"
#include "stream/session/AudioPlaybackDrive.h"

namespace farview {
namespace {

constexpr double kSeconds = 1800;
constexpr int kAmplitude = 10000;

void report(benchmark::State& state, const audiodrive::AudioDriveResult& d, double seconds) {
  int underruns = 0;
  for (double t : d.dry) underruns += t >= 1.0;
  int dropped = 0;
  for (const auto& call : d.calls) dropped += !call.kept;
  state.counters["underruns"] = underruns;
  state.counters["dropped_blocks"] = dropped;
  state.counters["queue_median_ms"] = d.levelPercentileMs(0.5);
  state.counters["queue_p99_ms"] = d.levelPercentileMs(0.99);
  state.counters["step_vs_sine"] = d.largestStep / audiodrive::sineStep(kAmplitude);
  state.counters["correction_min_ppm"] = d.minCorrection * 1e6;
  state.counters["correction_max_ppm"] = d.maxCorrection * 1e6;
  state.counters["correction_mean_ppm"] = d.meanCorrection * 1e6;
  state.counters["play_cpu_pct"] = d.playCpuSeconds / seconds * 100;
}

void runDrive(benchmark::State& state, const std::vector<double>& times) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::vector<uint8_t> sine = audiodrive::sineBlock(kAmplitude);
  for (auto _ : state) {
    audiodrive::VirtualAudioClock clock;
    setAudioPlaybackHeldForTesting(true);
    if (AudioStart({48000, 2}) != 0) {
      state.SkipWithError("no audio device");
      return;
    }
    audiodrive::AudioDriveOptions options;
    options.settledAfter = 60;
    options.measureCpu = true;
    const audiodrive::AudioDriveResult d = audiodrive::driveAudio(
        times, [&](size_t) -> const std::vector<uint8_t>& { return sine; },
        [&](double seconds) { clock.sleepFor(seconds); }, options);
    AudioStop();
    setAudioPlaybackHeldForTesting(false);
    report(state, d, times.back());
  }
}

// The second argument makes the host that many ppm faster (negative: slower) than the device.
void BM_AudioQueueSmoothProducer(benchmark::State& state) {
  const double ppm = static_cast<double>(state.range(0));
  runDrive(state, audiodrive::pacedTimes(10.0 / (1 + ppm * 1e-6), 2, kSeconds));
}

BENCHMARK(BM_AudioQueueSmoothProducer)
    ->ArgName("ppm")
    ->Arg(-20000)
    ->Arg(-1000)
    ->Arg(-300)
    ->Arg(-30)
    ->Arg(0)
    ->Arg(30)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Five blocks at once every 50 ms, the first burst doubled as a jitter buffer would start.
void BM_AudioQueueUnderBursts(benchmark::State& state) {
  std::vector<double> times;
  for (int i = 0; i * 0.05 < kSeconds; ++i) {
    for (int b = 0; b < (i == 0 ? 10 : 5); ++b) times.push_back(i * 0.05);
  }
  runDrive(state, times);
}

BENCHMARK(BM_AudioQueueUnderBursts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farview
