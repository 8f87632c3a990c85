#include "stream/session/AudioPlayback.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "media/FfmpegLibraries.h"
#include "stream/session/Log.h"

namespace farview {
namespace {

// All guarded by audioLock().
SDL_AudioDeviceID gDevice = 0;
int64_t gFrameSize = 0;
// SDL counts subsystem starts; a stop must only give back a start it made, or it could end the
// event subsystem that audio shares with the rest of the program.
bool gSubsystemStarted = false;

constexpr int64_t kMaxQueuedFrames = 10;
// Playback runs only with this much queued ahead (30 ms): a producer paced in real time with a
// few ms of scheduling jitter then never leaves the device without sound. The device starts once
// it is queued, and after running dry waits for it again.
constexpr int64_t kLeadFrames = 3;
bool gPlaying = false;  // guarded by audioLock()
bool gHeldForTesting = false;

// The host's sound card and ours never run at exactly the same rate (10-300 ppm apart, more for
// odd hardware), so the queue creeps up or down. Every block goes through one resampler, made
// when the stream starts, whose speed follows the host's clock: a slow loop on the queue level
// learns the clock ratio (in ppm) and keeps it for the whole stream, moving it only by small
// steps, so the pitch never audibly wobbles and nothing is cut.
//
// The queue is only seen when a block comes, and what it holds then depends on where the block
// falls between two of the device's pulls (a frame's worth of difference), which moves slowly as
// the clocks drift. So the level is modelled continuously: what was handed to the device since
// it started, less what a straight line fitted to the device's played count against our clock
// says it has played by now. The line's slope is the device's real rate, which may be off its
// nominal one by as much as the host's (USB and Bluetooth devices often by 0.1-0.2 %); it is
// learned over a long window, which also spreads the frame jump of a passing pull over as long,
// and kept when the device starts again after running dry. The loop steers the modelled level to
// a target that keeps what the producer needs ahead (the device's take during the longest recent
// gap between blocks) plus a safety margin above empty.
//
// Gains (per second, per second squared) on the level's distance from its target in seconds of
// sound. Near the target the loop is slow (about 0.2 rad/s, nearly critically damped), so the
// blocks' jitter moves the rate by only a few hundred ppm; from a few ms away it grows to about
// 0.8 rad/s, so a 2 % step in drift costs under 10 ms of queue.
constexpr double kProportionalGain = 1.44;
constexpr double kIntegralGain = 0.64;
constexpr double kNearProportionalGain = 0.4;
constexpr double kNearIntegralGain = 0.05;
constexpr double kFullGainError = 0.004;
// The integral learns only while the level is this close to its target (seconds): a backlog after
// a stall says nothing about the clocks.
constexpr double kIntegralErrorLimit = 0.015;
// The most the sound is sped up or slowed down; a little above the largest drift to follow (2 %).
constexpr double kMaxCorrection = 0.025;
// A level away from its target by a step, not by drift (the lead at a start, a burst after a
// stall, a trim), is glided to it no faster than this (a pitch change no one hears), and more
// slowly over its last part (seconds of the distance left, so that the glide ends softly). The
// loop steers to the glide's way, not to the target, so it neither learns a drift from the step
// nor swings past the target.
constexpr double kGlideSpeed = 0.001;
constexpr double kGlideEndSeconds = 10;
// Blocks that come this close together (frames) after a stall or a start are the backlog of the
// stall: the glide starts from the level they leave, as the model finds it over a while after
// them (seconds; a few points fix where the device's pulls fall only to a frame): at a stream's
// start briefly, later for longer. Until the loop has learned the clocks' ratio for a while,
// nothing holds the level still meanwhile, so after a start the level it fell to is the clocks'
// doing and counts, and only what a burst adds is a step.
constexpr double kBurstGapFrames = 0.25;
constexpr double kStartSettleSeconds = 0.3;
constexpr double kSettleSeconds = 1;
constexpr double kLearnedSeconds = 10;
// The time constant (seconds) of the level's filter, and the window over which the played line
// is fitted (the weight of older points falls by e every so many seconds).
constexpr double kLevelFilterSeconds = 0.5;
constexpr double kPlayedFitSeconds = 60;
// The device's rate can also change during a stream (a device changing its clock, the system
// clock slewed by time synchronisation), by up to a few tenths of a percent at once; the queue
// then moves by that much of a second per second, which a minute's line follows far too late.
// While the rate holds, the points' distance from the line, averaged over a short while (seconds),
// stays within about half a frame (where the pulls fall is all that moves it); after a change it
// grows by the change for every second. Past this distance (frames) the line starts again from
// where the points now lie (weighted as a few points), the rate it had believed only a little (a
// weight in points times seconds squared, as the nominal rate's below), and its window grows from
// a few seconds back to its full length with the time since. The level the model then finds is a
// step, glided to the target like a burst's, so the loop learns the new rate without a kick in
// pitch.
constexpr double kResidualSeconds = 0.25;
constexpr double kRateChangeFrames = 0.6;
constexpr double kChangedFitSeconds = 2;
constexpr double kChangedRateWeight = 20;
constexpr double kChangedLevelWeight = 10;
// How much the nominal rate is believed before the first points, as a weight in points times
// seconds squared: the points are a frame apart at times (which pull a block falls after), so
// a few seconds of them say less of the rate than that it is within a few tenths of a percent;
// about five seconds of points outweigh it.
constexpr double kNominalRateWeight = 1000;
// The modelled level's target, in frames: a safety margin plus half the longest recent gap
// between blocks (a steady producer's 10-14 ms give 3.3-3.5 frames, 50 ms bursts 5.3).
constexpr double kTargetBaseFrames = 2.8;
// How fast the longest gap is forgotten (frames per second), and the gaps that count: longer ones
// are stalls, not the producer's rhythm.
constexpr double kGapDecayPerSecond = 0.02;
constexpr double kLongestRhythmFrames = 8;
// A backlog this far above the target (frames) for a whole window (seconds) is more than the
// resampler should absorb (a burst after a stall): incoming blocks are dropped down to a frame
// above the target, and the sound is joined with a short crossfade at the best-matching point.
constexpr double kTrimExcessFrames = 3;
constexpr double kTrimWindowSeconds = 0.5;
// The compensation is given over this many output samples (re-set with every block), which makes
// its steps about 1 ppm.
constexpr int kCompensationSeconds = 20;

// All guarded by audioLock().
int gSampleRate = 0;
int gChannels = 0;
SwrContext* gResampler = nullptr;
double gCorrection = 0;  // how much faster the sound plays (negative: slower)
double gDrift = 0;       // the integral term: the learned clock ratio
// Every byte handed to the device since it was opened.
int64_t gHandedBytes = 0;
// The line fitted to the device's played bytes against our clock: weighted sums over the points,
// with times relative to the last point and the played count less the nominal rate's. The slope
// (bytes per second above the nominal rate) carries over when the device starts again.
struct PlayedFit {
  double at = 0;
  double weight = 0;  // of the points
  double time = 0;
  double time2 = 0;
  double played = 0;
  double timePlayed = 0;
  double slope = 0;
  double slopeWeight = kNominalRateWeight;  // how much the last slope is believed, as points
  double slopePrior = 0;
  double slopeFloor = kNominalRateWeight;  // the least it is believed
  double residual = 0;                     // the points' recent distance from the line
};
PlayedFit gFit;
double gRateChangedAt = -1;   // when the device's rate was last found to change
double gRateChangeShift = 0;  // how far the line moved then (bytes played)
// The level model, restarted whenever the device (re)starts playing.
double gPlayStart = 0;
int64_t gPlayedAtStart = 0;  // bytes
double gLevel = -1;          // bytes: the filtered modelled level; -1 until the first block
double gGlide = -1;          // bytes: the level steered to now, on its way to the target
bool gAfterStall = false;    // the glide starts from the level the blocks now coming leave
double gSettleFrom = -1;     // when the last of those came
double gSettle = 0;          // how long the glide then follows the level
double gLearning = 0;        // seconds of stream the ratio has been learned over
double gLastSteer = -1;
double gLongestGap = 1;  // frames
double gLastBlockTime = -1;
// The trimming window.
double gWindowStart = -1;
int64_t gWindowMinQueued = 0;
bool gTrimming = false;
bool gTrimmed = false;  // the level jumped down: the filter starts from it afresh
uint64_t gDroppedBlocks = 0;
// What a trim cut: the first samples of the first block dropped, which continue the sound queued
// before it, to fade into the sound that follows. And the bytes of a sample cut at a block's end.
std::vector<int16_t> gCut;
bool gCutPending = false;
std::vector<uint8_t> gPartial;
std::vector<uint8_t> gJoined;
std::vector<int16_t> gSamples;
std::vector<uint8_t> gResampled;
std::function<void(const uint8_t*, size_t)> gQueuedObserver;

int sampleBytesLocked() { return 2 * gChannels; }
double bytesPerSecondLocked() { return static_cast<double>(gSampleRate) * sampleBytesLocked(); }
// A trim's crossfade (5 ms) and the span searched for where the sound after it matches best
// (10 ms: a period of all but the deepest bass).
int crossfadeSamplesLocked() { return std::max(8, gSampleRate / 200); }
int joinSearchSamplesLocked() { return std::max(8, gSampleRate / 100); }

// What was taken in but is not queued yet: the resampler's delay.
int64_t pipelineBytesLocked() {
  return (gResampler ? swr_get_delay(gResampler, gSampleRate) : 0) * sampleBytesLocked();
}

double targetBytesLocked() {
  return (kTargetBaseFrames + gLongestGap / 2) * static_cast<double>(gFrameSize);
}

// Queues interleaved samples as they are; false (logged) when SDL refuses them.
bool queueRawLocked(const void* data, size_t bytes) {
  if (bytes == 0) return true;
  if (SDL_QueueAudio(gDevice, data, static_cast<Uint32>(bytes)) != 0) {
    Log(3, "Failed to queue audio sample: %s\n", SDL_GetError());
    SDL_TLSCleanup();
    return false;
  }
  // Counted as handed over, whatever the device's thread takes before the queue is read again.
  gHandedBytes += static_cast<int64_t>(bytes);
  if (gQueuedObserver) gQueuedObserver(static_cast<const uint8_t*>(data), bytes);
  return true;
}

void resetStreamLocked() {
  if (gResampler) swr_free(&gResampler);
  gHandedBytes = 0;
  gFit = {};
  gRateChangedAt = -1;
  gCorrection = 0;
  gDrift = 0;
  gLevel = -1;
  gGlide = -1;
  gAfterStall = false;
  gSettleFrom = -1;
  gSettle = 0;
  gLearning = 0;
  gLastSteer = -1;
  gLongestGap = 1;
  gLastBlockTime = -1;
  gWindowStart = -1;
  gTrimming = false;
  gTrimmed = false;
  gCut.clear();
  gCutPending = false;
  gPartial.clear();
}

bool makeResamplerLocked() {
  if (const auto missing = media::ffmpeg::resamplingUnavailable()) {
    Log(3, "Failed to start audio resampling: %s\n", missing->c_str());
    return false;
  }
  AVChannelLayout layout;
  av_channel_layout_default(&layout, gChannels);
  int err = swr_alloc_set_opts2(&gResampler, &layout, AV_SAMPLE_FMT_S16, gSampleRate, &layout,
                                AV_SAMPLE_FMT_S16, gSampleRate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  // Resampling from the first sample, as compensation needs; in float inside, which is both
  // finer and vectorised.
  if (err >= 0) err = av_opt_set_int(gResampler, "flags", SWR_FLAG_RESAMPLE, 0);
  if (err >= 0) {
    err = av_opt_set_sample_fmt(gResampler, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0);
  }
  if (err >= 0) err = swr_init(gResampler);
  if (err < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    Log(3, "Failed to start audio resampling: %s\n", text);
    swr_free(&gResampler);
    return false;
  }
  return true;
}

// Where `next` (interleaved) best continues `cut`: the start within the search span whose first
// samples look most like the cut ones, by normalised correlation.
int bestJoinLocked(const int16_t* cut, int fade, const int16_t* next, int nextSamples) {
  const int span = std::min(joinSearchSamplesLocked(), nextSamples - fade);
  const int values = fade * gChannels;
  int best = 0;
  double bestScore = -1e300;
  for (int offset = 0; offset <= span; ++offset) {
    const int16_t* candidate = next + static_cast<ptrdiff_t>(offset) * gChannels;
    double dot = 0;
    double energy = 0;
    for (int i = 0; i < values; ++i) {
      dot += static_cast<double>(cut[i]) * candidate[i];
      energy += static_cast<double>(candidate[i]) * candidate[i];
    }
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (score > bestScore) {
      bestScore = score;
      best = offset;
    }
  }
  return best;
}

// Resamples whole interleaved samples at the learned rate and queues the result.
bool resampleLocked(const int16_t* samples, int count) {
  if (count <= 0) return true;
  // The compensation, in steps of about 1 ppm.
  const int distance = kCompensationSeconds * gSampleRate;
  swr_set_compensation(gResampler, static_cast<int>(std::lround(-gCorrection * distance)),
                       distance);
  const int capacity = swr_get_out_samples(gResampler, count);
  gResampled.resize(static_cast<size_t>(std::max(capacity, 0)) * sampleBytesLocked());
  uint8_t* out = gResampled.data();
  const auto* in = reinterpret_cast<const uint8_t*>(samples);
  const int got = swr_convert(gResampler, &out, capacity, &in, count);
  if (got < 0) {
    Log(3, "Failed to resample audio: %d\n", got);
    return false;
  }
  return queueRawLocked(gResampled.data(), static_cast<size_t>(got) * sampleBytesLocked());
}

// Queues whole samples. The first block after a trim starts with the cut sound fading out while
// the new one fades in, from where the two match best.
bool queueSamplesLocked(int16_t* samples, int count) {
  if (std::exchange(gCutPending, false) && !gCut.empty()) {
    const int channels = gChannels;
    const int fade = std::min(static_cast<int>(gCut.size()) / channels, count);
    const int start = bestJoinLocked(gCut.data(), fade, samples, count);
    samples += static_cast<ptrdiff_t>(start) * channels;
    count -= start;
    for (int i = 0; i < fade; ++i) {
      const double in = (i + 0.5) / fade;
      for (int c = 0; c < channels; ++c) {
        int16_t& out = samples[i * channels + c];
        out = static_cast<int16_t>(
            std::lround(gCut[static_cast<size_t>(i) * channels + c] * (1 - in) + out * in));
      }
    }
  }
  return resampleLocked(samples, count);
}

// Takes one block's bytes: a sample cut at the end waits for the next block's first bytes. With
// `keep` false the block is dropped, and the sound after it joins what came before with a fade.
bool takeBlockLocked(const void* pcm, int32_t length, bool keep) {
  const auto* bytes = static_cast<const uint8_t*>(pcm);
  size_t size = static_cast<size_t>(length);
  if (!gPartial.empty()) {
    gJoined.assign(gPartial.begin(), gPartial.end());
    gJoined.insert(gJoined.end(), bytes, bytes + size);
    bytes = gJoined.data();
    size = gJoined.size();
  }
  const auto sampleBytes = static_cast<size_t>(sampleBytesLocked());
  const size_t whole = size / sampleBytes * sampleBytes;
  std::vector<uint8_t> partial(bytes + whole, bytes + size);
  gPartial.swap(partial);
  if (whole == 0) return true;
  // Copied out, as the transport's bytes need not be aligned for 16-bit access.
  gSamples.resize(whole / 2);
  std::memcpy(gSamples.data(), bytes, whole);
  if (!keep) {
    if (!gCutPending) {
      const size_t cut = std::min(gSamples.size(), static_cast<size_t>(crossfadeSamplesLocked()) *
                                                       static_cast<size_t>(gChannels));
      gCut.assign(gSamples.begin(), gSamples.begin() + static_cast<ptrdiff_t>(cut));
      gCutPending = true;
    }
    return true;
  }
  return queueSamplesLocked(gSamples.data(), static_cast<int>(whole / sampleBytes));
}

// Adds the device's played count at `now` to the fitted line; the line's value there.
double fitPlayedLocked(double now, double played) {
  PlayedFit& f = gFit;
  const double dt = now - f.at;
  // Times become relative to now, and every weight fades with age.
  f.time2 += dt * (dt * f.weight - 2 * f.time);
  f.time -= dt * f.weight;
  f.timePlayed -= dt * f.played;
  const double sinceChange = gRateChangedAt < 0 ? kPlayedFitSeconds : now - gRateChangedAt;
  const double window = std::min(kPlayedFitSeconds, kChangedFitSeconds + sinceChange);
  const double fade = std::exp(-dt / window);
  f.weight *= fade;
  f.time *= fade;
  f.time2 *= fade;
  f.played *= fade;
  f.timePlayed *= fade;
  // Never quite nothing, which would leave a lone point no slope.
  f.slopeWeight = std::max(f.slopeWeight * fade, f.slopeFloor);
  f.at = now;
  gRateChangeShift = 0;
  if (f.weight > 0) {
    // The point's distance from where the line has it now.
    const double line = (f.played - f.slope * f.time) / f.weight;
    f.residual += (played - line - f.residual) * std::min(1.0, dt / kResidualSeconds);
    if (sinceChange >= kChangedFitSeconds &&
        std::abs(f.residual) > kRateChangeFrames * static_cast<double>(gFrameSize)) {
      gRateChangedAt = now;
      gRateChangeShift = f.residual;
      const double slope = f.slope;
      f = {};
      f.at = now;
      f.slope = f.slopePrior = slope;
      f.slopeWeight = f.slopeFloor = kChangedRateWeight;
      f.weight = kChangedLevelWeight;
      f.played = kChangedLevelWeight * (line + gRateChangeShift);
    }
  }
  f.weight += 1;
  f.played += played;
  // Least squares, with the slope held towards what it was believed to be.
  const double time2 = f.time2 + f.slopeWeight;
  const double timePlayed = f.timePlayed + f.slopeWeight * f.slopePrior;
  const double det = f.weight * time2 - f.time * f.time;
  f.slope = (f.weight * timePlayed - f.time * f.played) / det;
  return (f.played - f.slope * f.time) / f.weight;
}

// The device starts again (after running dry) at `now`: its count starts afresh, and what the
// line said of its rate is what the new line starts from.
void restartFitLocked(double now) {
  PlayedFit& f = gFit;
  const double known = f.weight > 0 ? f.time2 - f.time * f.time / f.weight : 0;
  const double fade = f.weight > 0 ? std::exp(-(now - f.at) / kPlayedFitSeconds) : 1;
  const double slope = f.slope;
  const double slopeWeight = std::max((known + f.slopeWeight) * fade, kNominalRateWeight);
  f = {};
  f.at = now;
  f.slope = slope;
  f.slopePrior = slope;
  f.slopeWeight = slopeWeight;
}

// Follows the queue after a block was queued (`queued` bytes now) and moves the correction.
void steerLocked(int64_t queued, double blockSeconds) {
  const double now = base::Clock::now();
  const double bytesPerSecond = bytesPerSecondLocked();
  const double sincePlay = now - gPlayStart;
  const auto played = static_cast<double>(gHandedBytes - queued - gPlayedAtStart);
  const double fitted = fitPlayedLocked(now, played - bytesPerSecond * sincePlay);
  if (gRateChangeShift != 0 && gLevel >= 0) {
    // The line moved to where the device's count now lies: the modelled level steps by as much,
    // and the filter and the glide with it.
    gLevel -= gRateChangeShift;
    if (gGlide >= 0) gGlide -= gRateChangeShift;
  }
  const double model =
      static_cast<double>(gHandedBytes - gPlayedAtStart) - (fitted + bytesPerSecond * sincePlay);
  const bool learned = gLearning >= kLearnedSeconds;
  if (gLevel < 0 || std::exchange(gTrimmed, false) || gAfterStall) {
    gSettleFrom = now;
    gSettle = gGlide < 0 ? kStartSettleSeconds : learned ? kSettleSeconds : 0;
  }
  // The filter's window grows from nothing after a step to its full length.
  const double settled = now - gSettleFrom;
  const double window = std::min(kLevelFilterSeconds, settled);
  const double previous = gLevel;
  gLevel = gLevel < 0 || window <= 0
               ? model
               : gLevel + (model - gLevel) * std::min(1.0, blockSeconds / window);
  if (gGlide < 0 || settled < gSettle) {
    gGlide = gLevel;
  } else if (gAfterStall && previous >= 0) {
    gGlide += gLevel - previous;
  }
  const double elapsed = gLastSteer < 0 ? 0 : std::min(now - gLastSteer, kGlideEndSeconds);
  gLastSteer = now;
  const double glideSpeed =
      std::clamp((targetBytesLocked() - gGlide) / kGlideEndSeconds / bytesPerSecond, -kGlideSpeed,
                 kGlideSpeed);
  gGlide += glideSpeed * bytesPerSecond * elapsed;
  const double error = (gLevel - gGlide) / bytesPerSecond;
  const double reach = std::min(1.0, std::abs(error) / kFullGainError);
  const double proportional =
      kNearProportionalGain + (kProportionalGain - kNearProportionalGain) * reach;
  const double integral = kNearIntegralGain + (kIntegralGain - kNearIntegralGain) * reach;
  if (std::abs(error) <= kIntegralErrorLimit && settled >= gSettle) {
    gLearning += blockSeconds;
    gDrift = std::clamp(gDrift + integral * error * blockSeconds, -kMaxCorrection, kMaxCorrection);
  }
  // Slower while the glide goes up, faster while it goes down.
  gCorrection =
      std::clamp(gDrift + proportional * error - glideSpeed, -kMaxCorrection, kMaxCorrection);
}

// Notes the gap before this block (while playing) for the target, and a stall and its burst.
void noteGapLocked(double now) {
  if (gLastBlockTime >= 0) {
    const double gap = (now - gLastBlockTime) * 100;  // frames
    gLongestGap = std::max(gLongestGap - kGapDecayPerSecond * (now - gLastBlockTime), 1.0);
    if (gap <= kLongestRhythmFrames) gLongestGap = std::max(gLongestGap, gap);
    if (gap > kLongestRhythmFrames) {
      gAfterStall = true;
    } else if (gap > kBurstGapFrames) {
      gAfterStall = false;
    }
  }
  gLastBlockTime = now;
}

// Whether the arriving block is to be dropped; `queued` is what the queue would hold with it.
bool shouldDropLocked(int64_t queued) {
  const double now = base::Clock::now();
  const double target = targetBytesLocked();
  if (gTrimming) {
    // A frame above the target: the producer's own backlog may end at any block, and the loop
    // takes the rest down smoothly.
    if (static_cast<double>(queued) > target + static_cast<double>(gFrameSize)) return true;
    gTrimming = false;
    gWindowStart = -1;
    gTrimmed = true;
  }
  if (gWindowStart < 0 || now - gWindowStart >= kTrimWindowSeconds) {
    const bool trim = gWindowStart >= 0 && static_cast<double>(gWindowMinQueued) - target >
                                               kTrimExcessFrames * static_cast<double>(gFrameSize);
    gWindowStart = now;
    gWindowMinQueued = queued;
    if (trim) {
      // This block would leave the queue at least at the window's minimum: it goes first.
      gTrimming = true;
      return true;
    }
    return false;
  }
  gWindowMinQueued = std::min(gWindowMinQueued, queued);
  return false;
}

void startPlayingLocked() {
  if (!gHeldForTesting) SDL_PauseAudioDevice(gDevice, 0);
  gPlaying = true;
  gPlayStart = base::Clock::now();
  gPlayedAtStart = gHandedBytes - int64_t{SDL_GetQueuedAudioSize(gDevice)};
  restartFitLocked(gPlayStart);
  gLevel = -1;
  gAfterStall = true;
  gLastSteer = -1;
  gWindowStart = -1;
}

// SDL keeps per-thread state (its error text) that it frees only for threads it made; these
// functions run on the transport's threads, so give it back after each use of SDL.
struct SdlThreadStateRelease {
  ~SdlThreadStateRelease() { SDL_TLSCleanup(); }
};

void closeDeviceLocked() {
  SDL_AudioDeviceID device = std::exchange(gDevice, 0);
  gFrameSize = 0;
  gPlaying = false;
  resetStreamLocked();
  if (device != 0) {
    SDL_ClearQueuedAudio(device);
    SDL_CloseAudioDevice(device);
  }
  if (gSubsystemStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSubsystemStarted = false;
  }
}

}  // namespace

base::Lock& audioLock() {
  static base::Lock lock("audioLock");
  return lock;
}

int AudioStart(AudioConfig config) {
  SdlThreadStateRelease release;
  std::lock_guard lock(audioLock());
  closeDeviceLocked();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log(3, "Failed to initialize audio subsystem: %s\n", SDL_GetError());
    return -1;
  }
  gSubsystemStarted = true;

  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = config.sampleRate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(config.channels);
  want.samples = static_cast<Uint16>(config.sampleRate / 100);
  want.callback = nullptr;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    Log(3, "Failed to open audio device: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gSubsystemStarted = false;
    return -1;
  }

  const int64_t channels = config.channels == 0 ? 2 : config.channels;
  gFrameSize = config.sampleRate >= 100
                   ? static_cast<int64_t>(config.sampleRate / 100) * 2 * channels
                   : 2 * channels;
  gDevice = device;
  gSampleRate = config.sampleRate;
  gChannels = static_cast<int>(channels);
  // The one resampler of this stream. Without it the sound still plays, at the host's speed.
  makeResamplerLocked();
  // Opened paused: it starts once the lead is queued (AudioPlay).
  gPlaying = false;
  gDroppedBlocks = 0;
  return 0;
}

void AudioPlay(const void* pcm, int32_t length) {
  if (!pcm || length < 1) return;
  std::unique_lock lock(audioLock());
  while (gDevice != 0) {
    if (gFrameSize <= 0) break;
    const int64_t queuedFrames = SDL_GetQueuedAudioSize(gDevice) / gFrameSize;
    if (queuedFrames > kMaxQueuedFrames) {
      // Let a stop in the meantime take the device away; the block is then dropped.
      lock.unlock();
      base::Clock::sleepFor(0.001);
      lock.lock();
      continue;
    }
    if (gPlaying && queuedFrames == 0 && SDL_GetQueuedAudioSize(gDevice) == 0) {
      // Ran dry: wait for the lead again rather than play each block the moment it comes.
      SDL_PauseAudioDevice(gDevice, 1);
      gPlaying = false;
      gTrimming = false;
    }
    const double now = base::Clock::now();
    if (gPlaying) noteGapLocked(now);
    if (!gResampler) {
      queueRawLocked(pcm, static_cast<size_t>(length));
    } else {
      const int64_t before = SDL_GetQueuedAudioSize(gDevice);
      const bool keep = !gPlaying || !shouldDropLocked(before + int64_t{length});
      if (!keep) ++gDroppedBlocks;
      takeBlockLocked(pcm, length, keep);
      if (gPlaying && keep) {
        steerLocked(SDL_GetQueuedAudioSize(gDevice),
                    static_cast<double>(length) / bytesPerSecondLocked());
      }
    }
    if (!gPlaying &&
        (SDL_GetQueuedAudioSize(gDevice) + pipelineBytesLocked()) / gFrameSize >= kLeadFrames) {
      startPlayingLocked();
      gLastBlockTime = now;
    }
    break;
  }
}

void AudioStop() {
  SdlThreadStateRelease release;
  std::lock_guard lock(audioLock());
  closeDeviceLocked();
}

uint32_t currentAudioDevice() {
  std::lock_guard lock(audioLock());
  return gDevice;
}

int64_t currentAudioFrameSize() {
  std::lock_guard lock(audioLock());
  return gFrameSize;
}

uint64_t droppedAudioBlocks() {
  std::lock_guard lock(audioLock());
  return gDroppedBlocks;
}

bool audioDevicePlaying() {
  std::lock_guard lock(audioLock());
  return gPlaying;
}

double audioRateCorrection() {
  std::lock_guard lock(audioLock());
  return gCorrection;
}

void setAudioQueuedObserverForTesting(std::function<void(const uint8_t*, size_t)> observer) {
  std::lock_guard lock(audioLock());
  gQueuedObserver = std::move(observer);
}

void setAudioPlaybackHeldForTesting(bool held) {
  std::lock_guard lock(audioLock());
  gHeldForTesting = held;
}

}  // namespace farview
