// For tests and benchmarks: feeds AudioPlay blocks at given times on a held device and plays the
// device out by hand, as SDL would, on virtual time and on the device's own clock; keeps what a
// listener would notice.
#pragma once

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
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
  // The tone's pitch as played (with a tone set), against the host's, in windows of 0.1 s of
  // sound from `pitchFrom` on; windows with silence or a join after dropped blocks are left out.
  double largestPitchDeviation = 0;  // the largest |played / host - 1|
  double largestPitchDeviationAt = 0;
  double secondsOffPitch = 0;  // in windows more than 0.3 % off
  int64_t pitchWindows = 0;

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
  int frameBytes = 1920;  // what the device takes at a time: 10 ms of the started stream
  int channels = 2;
  int sampleRate = 48000;
  // How much faster (negative: slower) the device plays than the system clock says it should
  // (1e-3: 0.1 %); the host's clock is in the block times.
  double deviceSpeed = 0;
  // Steps in that speed, in time order: from `at` (seconds) on the device plays `speed` off, as a
  // device does when it changes its clock or the system clock is slewed.
  struct SpeedStep {
    double at = 0;
    double speed = 0;
  };
  std::vector<SpeedStep> deviceSteps;
  // Every this many AudioPlay calls (0: none) the device takes its next frame during the call,
  // right after the call queued its sound, as SDL's device thread may.
  int pullInsideEvery = 0;
  // The left channel's tone (0: no pitch measured) and what the host's clock makes its pitch: the
  // tone's frequency times (1 + the host's clock error).
  int toneHertz = 0;
  double hostSpeed = 0;
  double pitchFrom = 1;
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
  const size_t sampleBytes = 2 * static_cast<size_t>(options.channels);
  const double bytesPerSecond = static_cast<double>(options.sampleRate) * sampleBytes;
  // The device's speed and period on the system clock at a time.
  auto deviceSpeedAt = [&](double at) {
    double speed = options.deviceSpeed;
    for (const auto& step : options.deviceSteps) {
      if (step.at <= at) speed = step.speed;
    }
    return speed;
  };
  auto periodAt = [&](double at) {
    return static_cast<double>(frame) / bytesPerSecond / (1 + deviceSpeedAt(at));
  };
  const uint32_t device = currentAudioDevice();
  std::vector<uint8_t> mirror;
  size_t head = 0;
  int64_t mirrorBase = 0;  // the stream position of mirror[0]
  // Where sound queued after dropped blocks begins (stream positions): a join.
  std::vector<int64_t> joins;
  bool joinPending = false;
  std::vector<uint8_t> silence;
  std::vector<int16_t> played;  // one frame, as the device takes it
  int previousLeft = 0;
  int previousLeftForPitch = 0;
  double now = 0;
  double levelSince = 0;
  auto level = [&] { return static_cast<int64_t>(mirror.size() - head); };
  // Time passes at the current level up to `until`.
  auto holdLevel = [&](double until) {
    const double from = std::max(levelSince, options.settledAfter);
    if (until > from) {
      const auto bin = static_cast<size_t>(static_cast<double>(level()) * 2000 / bytesPerSecond);
      if (result.levelHistogram.size() <= bin) result.levelHistogram.resize(bin + 1);
      result.levelHistogram[bin] += until - from;
    }
    levelSince = std::max(levelSince, until);
  };
  // The pitch: upward zero crossings of the left channel, at sub-sample positions, per window.
  const int64_t pitchWindow = options.sampleRate / 10;
  int64_t playedIndex = 0;
  int64_t windowStart = 0;
  int windowCrossings = 0;
  double firstCrossing = 0;
  double lastCrossing = 0;
  bool windowClean = true;
  auto closeWindow = [&](double at) {
    if (windowClean && windowCrossings >= 3 && at >= options.pitchFrom) {
      const double speed = (windowCrossings - 1) / (lastCrossing - firstCrossing) *
                           options.sampleRate / options.toneHertz * (1 + deviceSpeedAt(at));
      const double deviation = std::abs(speed / (1 + options.hostSpeed) - 1);
      if (deviation > result.largestPitchDeviation) {
        result.largestPitchDeviation = deviation;
        result.largestPitchDeviationAt = at;
      }
      if (deviation > 0.003) {
        result.secondsOffPitch += static_cast<double>(pitchWindow) / options.sampleRate;
      }
      ++result.pitchWindows;
    }
    windowStart = playedIndex;
    windowCrossings = 0;
    windowClean = true;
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
    if (options.toneHertz > 0) {
      const int64_t from = mirrorBase + static_cast<int64_t>(head);
      const int64_t to = from + static_cast<int64_t>(have);
      bool clean = whole == samples;
      for (int64_t join : joins) clean = clean && (join < from || join >= to);
      std::erase_if(joins, [&](int64_t join) { return join < to; });
      windowClean = windowClean && clean;
      for (size_t i = 0; i < samples; ++i) {
        const int left = out[i * channels];
        if (previousLeftForPitch < 0 && left >= 0) {
          const double crossing =
              static_cast<double>(playedIndex) - 1 +
              static_cast<double>(-previousLeftForPitch) / (left - previousLeftForPitch);
          if (windowCrossings++ == 0) firstCrossing = crossing;
          lastCrossing = crossing;
        }
        previousLeftForPitch = left;
        if (++playedIndex - windowStart >= pitchWindow) {
          closeWindow(at);
          windowClean = clean;
        }
      }
    }
    result.largestMirrorMismatch = std::max(result.largestMirrorMismatch, largestMismatch);
    result.playedSamples += static_cast<int64_t>(samples);
    head += have;
    if (head > (1u << 20)) {
      mirror.erase(mirror.begin(), mirror.begin() + static_cast<ptrdiff_t>(head));
      mirrorBase += static_cast<int64_t>(head);
      head = 0;
    }
  };
  bool playing = false;
  double nextPull = 0;
  double correctionSum = 0;
  int64_t correctionCount = 0;
  // One pull of the device, at `at`.
  auto pull = [&](double at) {
    holdLevel(at);
    const bool short_ = level() < frame;
    take(at);
    nextPull += periodAt(nextPull);
    if (short_) {
      result.dry.push_back(nextPull);
      playing = false;
    }
  };
  auto pullUntil = [&](double t) {
    while (playing && nextPull <= t) pull(nextPull);
  };
  // The held device plays nothing: it is made to hold what this model has left.
  auto mirrorToDevice = [&] {
    SDL_ClearQueuedAudio(device);
    const auto bytes = static_cast<size_t>(level());
    if (silence.size() < bytes) silence.resize(bytes);
    if (bytes > 0) SDL_QueueAudio(device, silence.data(), static_cast<uint32_t>(bytes));
  };
  bool pullInCall = false;
  double callTime = 0;
  setAudioQueuedObserverForTesting([&](const uint8_t* data, size_t bytes) {
    if (std::exchange(joinPending, false)) {
      joins.push_back(mirrorBase + static_cast<int64_t>(mirror.size()));
    }
    mirror.insert(mirror.end(), data, data + bytes);
    if (std::exchange(pullInCall, false) && playing) {
      pull(callTime);
      mirrorToDevice();
    }
  });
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
    mirrorToDevice();
    const std::vector<uint8_t>& block = blockAt(i);
    const uint64_t dropped = droppedAudioBlocks();
    const double cpu = options.measureCpu ? threadCpuSeconds() : 0;
    pullInCall = options.pullInsideEvery > 0 && (i + 1) % options.pullInsideEvery == 0;
    callTime = t;
    AudioPlay(block.data(), static_cast<int32_t>(block.size()));
    pullInCall = false;
    if (options.measureCpu) result.playCpuSeconds += threadCpuSeconds() - cpu;
    const int64_t after = SDL_GetQueuedAudioSize(device);
    if (after != level()) result.unseenBytes += std::abs(after - level());
    const bool kept = droppedAudioBlocks() == dropped;
    if (!kept) joinPending = true;
    result.calls.push_back({t, before, after, kept});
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

// 10 ms blocks of a sine of `hertz` at `rate`, the right channel the left's negative, block `i`
// starting at sample floor(i rate / 100): at rates that are no multiple of 100 Hz the blocks'
// lengths alternate so that they keep time. Made once per phase and length.
class ToneBlocks {
 public:
  ToneBlocks(int amplitude, int hertz = 1000, int rate = 48000)
      : amplitude_(amplitude), hertz_(hertz), rate_(rate) {}
  const std::vector<uint8_t>& operator()(size_t i) {
    const auto first = static_cast<int64_t>(i) * rate_ / 100;
    const auto samples = (static_cast<int64_t>(i) + 1) * rate_ / 100 - first;
    const int64_t key = (first * hertz_ % rate_) * 1000 + samples;
    for (const auto& [k, block] : made_) {
      if (k == key) return block;
    }
    std::vector<uint8_t> block;
    for (int64_t n = first; n < first + samples; ++n) {
      const double phase = 2 * M_PI * static_cast<double>(n * hertz_ % rate_) / rate_;
      const auto v = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase)));
      for (const int16_t w : {v, static_cast<int16_t>(-v)}) {
        block.push_back(static_cast<uint8_t>(w & 0xff));
        block.push_back(static_cast<uint8_t>((w >> 8) & 0xff));
      }
    }
    made_.emplace_back(key, std::move(block));
    return made_.back().second;
  }

 private:
  int amplitude_;
  int hertz_;
  int rate_;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> made_;  // references stay valid
};

// `times` with no block for `seconds` from `from` on; the blocks due then come at its end at
// once (`burst`), or never.
inline std::vector<double> withPause(const std::vector<double>& times, double from, double seconds,
                                     bool burst) {
  std::vector<double> out;
  for (double t : times) {
    if (t <= from || t >= from + seconds) {
      out.push_back(t);
    } else if (burst) {
      out.push_back(from + seconds);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The largest step between two samples of that sine: 2 A sin(pi hertz / rate).
inline double sineStep(int amplitude, int hertz = 1000, int rate = 48000) {
  return 2 * amplitude * std::sin(M_PI * hertz / rate);
}

}  // namespace farview::audiodrive
