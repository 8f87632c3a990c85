// For tests and benchmarks: feeds AudioPlay blocks at given times on a held device and plays the
// device out by hand, as SDL would, on virtual time; keeps what a listener would notice.
#pragma once

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/Clock.h"
#include "stream/session/AudioPlayback.h"

namespace farview::audiodrive {

// Time that moves only when the drive moves it, installed for its lifetime. For long drives with
// nothing else running: it is a plain variable, where a full task environment costs a scheduler
// round per block.
class VirtualAudioClock : public base::Clock::Source {
 public:
  VirtualAudioClock() : previous_(base::Clock::setSource(this)) {}
  ~VirtualAudioClock() override { base::Clock::setSource(previous_); }
  VirtualAudioClock(const VirtualAudioClock&) = delete;
  VirtualAudioClock& operator=(const VirtualAudioClock&) = delete;

  double now() override { return now_; }
  double wallTime() override { return now_; }
  void sleepFor(double seconds) override {
    if (seconds > 0) now_ += seconds;
  }

 private:
  base::Clock::Source* previous_;
  double now_ = 1000;
};

// What a drive saw.
struct AudioDriveResult {
  struct Call {
    double time = 0;
    int64_t before = 0;  // what the device had ahead when the block came
    int64_t after = 0;
    bool kept = false;  // false: the block was dropped (whole)
  };
  std::vector<Call> calls;
  std::vector<double> dry;  // when the device found less than a frame to play
  // The largest step between two consecutive samples of the left channel, and when it was
  // played, outside the ignored span.
  int largestStep = 0;
  double largestStepAt = 0;
  // The largest |left + right| (stereo): a drive whose right channel mirrors the left sees a lost
  // or split sample as a mismatch.
  int largestMirrorMismatch = 0;
  int64_t playedSamples = 0;  // per channel, silence included
  int64_t unseenBytes = 0;    // queued bytes the observer did not see
  int64_t producerWaits = 0;  // blocks that had to wait for room
  double playCpuSeconds = 0;  // spent in AudioPlay, on this thread
  double minCorrection = 0;   // the correction's range and mean after `settledAfter`
  double maxCorrection = 0;
  double meanCorrection = 0;
  // How long (seconds) the queue held each half millisecond of sound, from `settledAfter` on.
  std::vector<double> levelHistogram;

  double levelPercentileMs(double fraction) const {
    double total = 0;
    for (double d : levelHistogram) total += d;
    double sum = 0;
    for (size_t i = 0; i < levelHistogram.size(); ++i) {
      sum += levelHistogram[i];
      if (sum >= fraction * total) return (static_cast<double>(i) + 0.5) * 0.5;
    }
    return 0;
  }
};

struct AudioDriveOptions {
  int frameBytes = 1920;  // 10 ms of the started stream
  int channels = 2;
  double settledAfter = 1;
  // Steps played in this span (seconds) are not counted (a stall's silence).
  double ignoreStepsFrom = -1;
  double ignoreStepsTo = -1;
  bool measureCpu = false;  // the thread's CPU clock is itself a system call: only when asked
};

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Feeds the block `blockAt(i)` at each of `times` (seconds, rising) into the held device and
// plays it out as SDL would: once the lead is queued it takes a frame every 10 ms, filling what
// the queue lacks with silence. A block that comes while more than ten frames are queued waits
// for the device, as AudioPlay would. `advance` moves virtual time on by its argument.
inline AudioDriveResult driveAudio(
    const std::vector<double>& times,
    const std::function<const std::vector<uint8_t>&(size_t)>& blockAt,
    const std::function<void(double)>& advance, const AudioDriveOptions& options = {}) {
  AudioDriveResult result;
  result.calls.reserve(times.size());
  const int frame = options.frameBytes;
  const uint32_t device = currentAudioDevice();
  std::vector<uint8_t> mirror;
  size_t head = 0;
  setAudioQueuedObserverForTesting(
      [&](const uint8_t* data, size_t bytes) { mirror.insert(mirror.end(), data, data + bytes); });
  std::vector<uint8_t> silence;
  std::vector<int16_t> played;  // one frame, as the device takes it
  int previousLeft = 0;
  double now = 0;
  double levelSince = 0;
  auto level = [&] { return static_cast<int64_t>(mirror.size() - head); };
  // Time passes at the current level up to `until`.
  auto holdLevel = [&](double until) {
    const double from = std::max(levelSince, options.settledAfter);
    if (until > from) {
      const auto bin = static_cast<size_t>(static_cast<double>(level()) * 2000 / (frame * 100));
      if (result.levelHistogram.size() <= bin) result.levelHistogram.resize(bin + 1);
      result.levelHistogram[bin] += until - from;
    }
    levelSince = std::max(levelSince, until);
  };
  auto take = [&](double at) {
    const size_t have = std::min(static_cast<size_t>(frame), mirror.size() - head);
    const bool counted = at < options.ignoreStepsFrom || at >= options.ignoreStepsTo;
    // Plain loops: test programs are built unoptimised, and this runs for every sample.
    const size_t channels = static_cast<size_t>(options.channels);
    const size_t samples = static_cast<size_t>(frame) / (2 * channels);
    const size_t whole = have / (2 * channels);
    played.resize(samples * channels);
    int16_t* out = played.data();
    std::memcpy(out, mirror.data() + head, whole * 2 * channels);
    std::memset(out + whole * channels, 0, (samples - whole) * 2 * channels);
    int largestStep = 0;
    int largestMismatch = 0;
    for (const int16_t* p = out; p != out + samples * channels; p += channels) {
      const int left = p[0];
      const int step = left > previousLeft ? left - previousLeft : previousLeft - left;
      const int sum = channels == 2 ? left + p[1] : 0;
      const int mismatch = sum < 0 ? -sum : sum;
      if (step > largestStep) largestStep = step;
      if (mismatch > largestMismatch) largestMismatch = mismatch;
      previousLeft = left;
    }
    if (counted && largestStep > result.largestStep) {
      result.largestStep = largestStep;
      result.largestStepAt = at;
    }
    result.largestMirrorMismatch = std::max(result.largestMirrorMismatch, largestMismatch);
    result.playedSamples += static_cast<int64_t>(samples);
    head += have;
    if (head > (1u << 20)) {
      mirror.erase(mirror.begin(), mirror.begin() + static_cast<ptrdiff_t>(head));
      head = 0;
    }
  };
  bool playing = false;
  double nextPull = 0;
  double correctionSum = 0;
  int64_t correctionCount = 0;
  auto pullUntil = [&](double t) {
    while (playing && nextPull <= t) {
      holdLevel(nextPull);
      const bool short_ = level() < frame;
      take(nextPull);
      nextPull += 0.010;
      if (short_) {
        result.dry.push_back(nextPull);
        playing = false;
      }
    }
  };
  for (size_t i = 0; i < times.size(); ++i) {
    double t = std::max(times[i], now);
    pullUntil(t);
    if (playing && level() / frame > 10) {
      ++result.producerWaits;
      while (playing && level() / frame > 10) {
        t = nextPull;
        pullUntil(t);
      }
    }
    holdLevel(t);
    advance(t - now);
    now = t;
    const int64_t before = level();
    if (before == 0 && playing) {  // AudioPlay pauses it and waits for the lead again
      result.dry.push_back(t);
      playing = false;
    }
    // The held device plays nothing: it is made to hold what this model has left.
    SDL_ClearQueuedAudio(device);
    if (silence.size() < static_cast<size_t>(before)) silence.resize(static_cast<size_t>(before));
    if (before > 0) SDL_QueueAudio(device, silence.data(), static_cast<uint32_t>(before));
    const std::vector<uint8_t>& block = blockAt(i);
    const uint64_t dropped = droppedAudioBlocks();
    const double cpu = options.measureCpu ? threadCpuSeconds() : 0;
    AudioPlay(block.data(), static_cast<int32_t>(block.size()));
    if (options.measureCpu) result.playCpuSeconds += threadCpuSeconds() - cpu;
    const int64_t after = SDL_GetQueuedAudioSize(device);
    if (after != level()) result.unseenBytes += std::abs(after - level());
    result.calls.push_back({t, before, after, droppedAudioBlocks() == dropped});
    if (t >= options.settledAfter) {
      const double correction = audioRateCorrection();
      if (result.minCorrection == 0 && result.maxCorrection == 0) {
        result.minCorrection = result.maxCorrection = correction;
      }
      correctionSum += correction;
      ++correctionCount;
      result.minCorrection = std::min(result.minCorrection, correction);
      result.maxCorrection = std::max(result.maxCorrection, correction);
    }
    if (!playing && audioDevicePlaying()) {
      playing = true;
      nextPull = t;
    }
  }
  setAudioQueuedObserverForTesting(nullptr);
  if (correctionCount > 0) result.meanCorrection = correctionSum / correctionCount;
  return result;
}

// A block every `periodMs` (+- `jitterMs`, uniform, seeded) for `seconds`, from `from` on.
inline std::vector<double> pacedTimes(double periodMs, double jitterMs, double seconds,
                                      double from = 0, unsigned seed = 7) {
  uint64_t state = seed;
  auto uniform = [&] {  // a small LCG: the same times on every platform
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  std::vector<double> times;
  for (int64_t i = 0; static_cast<double>(i) * periodMs / 1000 < seconds; ++i) {
    const double jitter = (2 * uniform() - 1) * jitterMs;
    times.push_back(from + std::max(0.0, (static_cast<double>(i) * periodMs + jitter) / 1000));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// 10 ms of a sine of `hertz` at `rate`, from sample `first` of it on, in mono or in stereo with the
// right channel the left's negative. With a multiple of 100 Hz every block is the same.
inline std::vector<uint8_t> sineBlock(int amplitude, int hertz = 1000, int rate = 48000,
                                      int channels = 2, int64_t first = 0) {
  std::vector<uint8_t> block;
  for (int64_t i = first; i < first + rate / 100; ++i) {
    const double phase = 2 * M_PI * static_cast<double>(i * hertz % rate) / rate;
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
    for (int c = 0; c < channels; ++c) {
      const auto w = static_cast<int16_t>(c == 0 ? v : -v);
      block.push_back(static_cast<uint8_t>(w & 0xff));
      block.push_back(static_cast<uint8_t>((w >> 8) & 0xff));
    }
  }
  return block;
}

// The largest step between two samples of that sine: 2 A sin(pi hertz / rate).
inline double sineStep(int amplitude, int hertz = 1000, int rate = 48000) {
  return 2 * amplitude * std::sin(M_PI * hertz / rate);
}

}  // namespace farview::audiodrive
