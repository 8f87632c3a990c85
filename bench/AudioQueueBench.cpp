// Audio queue depth and continuity, 48 kHz stereo in 10 ms blocks of a 1 kHz sine, through
// AudioPlay into SDL's queued device (the dummy driver, held and played out by hand on a virtual
// clock, so that the host's clock differs from the device's by exactly the labelled amount
// whatever the machine's load):
// - a smooth producer with 2 ms of jitter, 0 to +-2 % off the device's clock, for 30 stream
//   minutes; and one delivering 50 ms bursts of five blocks;
// - an output device whose own clock is off the system clock (USB and Bluetooth devices often are
//   by 0.1-0.2 %), with SDL's device thread taking a frame inside every 300th AudioPlay call;
//   22,050 and 11,025 Hz streams; network pauses with and without the burst of late blocks after
//   them, one every 30 s; a step in the device's clock a minute in (`BM_AudioQueueScenario`);
// - per case: underruns after the first second, dropped blocks, the queue's median and p99, the
//   largest step between two samples against the sine's own, the range of the rate correction
//   after the first minute, and the CPU the audio thread spends in AudioPlay per stream second;
//   for the scenarios also the pitch as played (the sine's zero crossings in 0.1 s windows against
//   the host's pitch, windows with silence or a trim's join left out): the largest deviation and
//   the seconds more than 0.3 % off.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "stream/session/AudioPlayback.h"
#include "stream/session/AudioPlaybackDrive.h"

namespace farview {
namespace {

constexpr double kSeconds = 1800;
constexpr int kAmplitude = 10000;

void report(benchmark::State& state, const audiodrive::AudioDriveResult& d, double seconds,
            int rate) {
  int underruns = 0;
  for (double t : d.dry) underruns += t >= 1.0;
  int dropped = 0;
  for (const auto& call : d.calls) dropped += !call.kept;
  state.counters["underruns"] = underruns;
  state.counters["dropped_blocks"] = dropped;
  state.counters["queue_median_ms"] = d.levelPercentileMs(0.5);
  state.counters["queue_p99_ms"] = d.levelPercentileMs(0.99);
  state.counters["step_vs_sine"] = d.largestStep / audiodrive::sineStep(kAmplitude, 1000, rate);
  state.counters["correction_min_ppm"] = d.minCorrection * 1e6;
  state.counters["correction_max_ppm"] = d.maxCorrection * 1e6;
  state.counters["correction_mean_ppm"] = d.meanCorrection * 1e6;
  state.counters["play_cpu_pct"] = d.playCpuSeconds / seconds * 100;
  state.counters["queue_max_ms"] = d.levelPercentileMs(1);
  if (d.pitchWindows > 0) {
    state.counters["pitch_max_dev_pct"] = d.largestPitchDeviation * 100;
    state.counters["pitch_max_dev_at_s"] = d.largestPitchDeviationAt;
    state.counters["seconds_off_pitch"] = d.secondsOffPitch;
  }
}

void runDrive(benchmark::State& state, const std::vector<double>& times,
              audiodrive::AudioDriveOptions options = {}) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  audiodrive::ToneBlocks tone(kAmplitude, 1000, options.sampleRate);
  for (auto _ : state) {
    audiodrive::VirtualAudioClock clock;
    setAudioPlaybackHeldForTesting(true);
    if (AudioStart({options.sampleRate, 2}) != 0) {
      state.SkipWithError("no audio device");
      return;
    }
    options.frameBytes = static_cast<int>(currentAudioFrameSize());
    options.settledAfter = 60;
    options.measureCpu = true;
    const audiodrive::AudioDriveResult d = audiodrive::driveAudio(
        times, [&](size_t i) -> const std::vector<uint8_t>& { return tone(i); },
        [&](double seconds) { clock.sleepFor(seconds); }, options);
    AudioStop();
    setAudioPlaybackHeldForTesting(false);
    report(state, d, times.back(), options.sampleRate);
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

struct Scenario {
  const char* name;
  double hostSpeed = 0;    // the host's clock against the system clock (1e-3: 0.1 % fast)
  double deviceSpeed = 0;  // the output device's
  int pullInsideEvery = 300;
  int rate = 48000;
  double pause = 0;   // seconds without a block, every 30 s
  bool burst = true;  // the late blocks come at the pause's end
  // The device's clock steps to this speed a minute in (with stepTo set).
  bool step = false;
  double stepTo = 0;
};

const Scenario kScenarios[] = {
    {"equal clocks, pulls inside calls"},
    {"device 0.1 % fast", 0, 1e-3},
    {"device 0.1 % slow", 0, -1e-3},
    {"device 0.15 % slow", 0, -1.5e-3},
    {"device 0.2 % fast", 0, 2e-3},
    {"device 0.2 % slow", 0, -2e-3},
    {"both 0.2 % fast", 2e-3, 2e-3},
    {"both 0.2 % slow", -2e-3, -2e-3},
    {"22050 Hz", 0, 0, 300, 22050},
    {"11025 Hz", 0, 0, 300, 11025},
    {"60 ms pauses, then a burst", 0, 0, 300, 48000, 0.06},
    {"200 ms pauses, then a burst", 0, 0, 300, 48000, 0.2},
    {"200 ms pauses, blocks lost", 0, 0, 300, 48000, 0.2, false},
    {"device steps 0.1 % fast", 0, 0, 300, 48000, 0, true, true, 1e-3},
    {"device steps 0.2 % fast", 0, 0, 300, 48000, 0, true, true, 2e-3},
    {"device steps 0.5 % fast", 0, 0, 300, 48000, 0, true, true, 5e-3},
    {"device steps 0.5 % slow", 0, 0, 300, 48000, 0, true, true, -5e-3},
    {"device steps 0.2 % slow to 0.2 % fast", 0, -2e-3, 300, 48000, 0, true, true, 2e-3},
};

void BM_AudioQueueScenario(benchmark::State& state) {
  const Scenario& s = kScenarios[state.range(0)];
  state.SetLabel(s.name);
  std::vector<double> times = audiodrive::pacedTimes(10.0 / (1 + s.hostSpeed), 2, kSeconds);
  for (double at = 30; s.pause > 0 && at < kSeconds; at += 30) {
    times = audiodrive::withPause(times, at, s.pause, s.burst);
  }
  audiodrive::AudioDriveOptions options;
  options.sampleRate = s.rate;
  options.deviceSpeed = s.deviceSpeed;
  if (s.step) options.deviceSteps = {{60, s.stepTo}};
  options.pullInsideEvery = s.pullInsideEvery;
  options.toneHertz = 1000;
  options.hostSpeed = s.hostSpeed;
  runDrive(state, times, options);
}

BENCHMARK(BM_AudioQueueScenario)
    ->ArgName("case")
    ->DenseRange(0, std::size(kScenarios) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace farview
