#include "stream/session/AudioPlayback.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Clock.h"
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

// The host's sound card and ours never run at exactly the same rate, so the queue creeps up or
// down. The least the queue holds just after taking a block, over a window of calls, is what the
// producer needs ahead plus the drift: jitter and bursts only lower the minimum. What it needs
// ahead is what the device takes during the longest wait between two blocks (a frame every
// 10 ms, counting one more for where the device's period falls) plus a frame, and never less
// than the lead: 30 ms for a steady producer with a few ms of jitter, 60 ms for one that
// delivers 50 ms bursts; the least it may hold is a frame less (what the device takes until the
// next block). Outside that band the incoming sound is played slightly faster or slower
// (libswresample's compensation) until the queue is back in the middle of it; inside it, at
// equal rates, nothing is resampled and the sound passes untouched. Only a backlog too large to absorb within a few seconds (a burst after a network
// stall) has incoming blocks dropped, whole, down to the target; queued sound is never touched.
constexpr double kTrimWindowSeconds = 0.5;
// Beyond what 1 % absorbs in about 3 s: trimmed rather than resampled.
constexpr int64_t kTrimExcessFrames = 3;
// The most the sound is sped up or slowed down; a little above the largest drift the correction
// has to follow (2 %), so that it still closes the gap there.
constexpr double kMaxCorrection = 0.025;
// Proportional and integral gains (per second, per second squared) on the queue's distance from
// its target in seconds of sound: critically damped at about 0.7 rad/s, so a step in drift is
// followed within a few seconds while window-to-window noise moves the rate only a little.
constexpr double kProportionalGain = 1.4;
constexpr double kIntegralGain = 0.5;
// A correction ends (the resampler is flushed and dropped) once the queue is this close to its
// target and the drift it follows is this small.
constexpr double kSettledErrorFrames = 0.25;
constexpr double kSettledDrift = 0.002;

// All guarded by audioLock(); the window restarts when the device starts and after a stall.
double gWindowStart = -1;  // -1: no window open
double gLastBlockTime = 0;
double gWindowLongestGap = 0;
int64_t gWindowMinQueued = 0;
bool gTrimming = false;
int64_t gTrimTarget = 0;
uint64_t gDroppedBlocks = 0;

// The correction, guarded by audioLock(). gResampler exists only while one is under way.
int gSampleRate = 0;
int gChannels = 0;
SwrContext* gResampler = nullptr;
double gDrift = 0;         // the integral term: the producer's rate against the device's
double gCorrection = 0;    // how much faster the sound plays (negative: slower)
double gPendingDelta = 0;  // the fraction of a sample the last block's compensation rounded off
std::vector<uint8_t> gResampled;
std::function<void(const uint8_t*, size_t)> gQueuedObserver;

// The first window after a start also holds the blocks that built up the lead, queued before the
// device took any; it says nothing about the drift.
bool gFirstWindow = true;

void resetTrimWindowLocked() {
  gWindowStart = -1;
  gTrimming = false;
  gFirstWindow = true;
}

// Queues interleaved samples as they are; false (logged) when SDL refuses them.
bool queueRawLocked(const void* data, size_t bytes) {
  if (bytes == 0) return true;
  if (SDL_QueueAudio(gDevice, data, static_cast<Uint32>(bytes)) != 0) {
    Log(3, "Failed to queue audio sample: %s\n", SDL_GetError());
    SDL_TLSCleanup();
    return false;
  }
  if (gQueuedObserver) gQueuedObserver(static_cast<const uint8_t*>(data), bytes);
  return true;
}

void freeResamplerLocked() {
  swr_free(&gResampler);
  gDrift = 0;
  gCorrection = 0;
  gPendingDelta = 0;
}

// Ends a correction: what the resampler still holds is queued first, so nothing is lost.
void endCorrectionLocked() {
  if (!gResampler) return;
  const int capacity = swr_get_out_samples(gResampler, 0);
  if (capacity > 0 && gDevice != 0) {
    gResampled.resize(static_cast<size_t>(capacity) * 2 * gChannels);
    uint8_t* out = gResampled.data();
    const int got = swr_convert(gResampler, &out, capacity, nullptr, 0);
    if (got > 0) queueRawLocked(gResampled.data(), static_cast<size_t>(got) * 2 * gChannels);
  }
  freeResamplerLocked();
}

bool beginCorrectionLocked() {
  if (gResampler) return true;
  if (gSampleRate <= 0 || gChannels <= 0) return false;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, gChannels);
  int err = swr_alloc_set_opts2(&gResampler, &layout, AV_SAMPLE_FMT_S16, gSampleRate, &layout,
                                AV_SAMPLE_FMT_S16, gSampleRate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  // Resampling from the first sample, as compensation needs.
  if (err >= 0) err = av_opt_set_int(gResampler, "flags", SWR_FLAG_RESAMPLE, 0);
  if (err >= 0) err = swr_init(gResampler);
  if (err < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    Log(3, "Failed to start audio rate correction: %s\n", text);
    freeResamplerLocked();
    return false;
  }
  gDrift = 0;
  gCorrection = 0;
  gPendingDelta = 0;
  return true;
}

// Queues one block, stretched or squeezed by the correction while one is under way.
bool queueLocked(const void* pcm, int32_t length) {
  if (!gResampler) return queueRawLocked(pcm, static_cast<size_t>(length));
  const int sampleBytes = 2 * gChannels;
  const int samples = length / sampleBytes;  // the transport sends whole samples
  if (samples <= 0) return true;
  const double delta = -gCorrection * samples + gPendingDelta;
  const auto wholeDelta = static_cast<int>(std::lround(delta));
  gPendingDelta = delta - wholeDelta;
  swr_set_compensation(gResampler, wholeDelta, samples);
  const int capacity = swr_get_out_samples(gResampler, samples);
  gResampled.resize(static_cast<size_t>(std::max(capacity, 0)) * sampleBytes);
  uint8_t* out = gResampled.data();
  const auto* in = static_cast<const uint8_t*>(pcm);
  const int got = swr_convert(gResampler, &out, capacity, &in, samples);
  if (got < 0) {
    Log(3, "Failed to correct audio rate: %d\n", got);
    freeResamplerLocked();
    return queueRawLocked(pcm, static_cast<size_t>(length));
  }
  return queueRawLocked(gResampled.data(), static_cast<size_t>(got) * sampleBytes);
}

// Moves the correction toward the queue's distance from its target (in frames), starting one
// when none is under way.
void correctLocked(double errorFrames) {
  if (!gResampler && !beginCorrectionLocked()) return;
  const double error = errorFrames * 0.010;  // seconds of sound
  gDrift = std::clamp(gDrift + kIntegralGain * error * kTrimWindowSeconds, -kMaxCorrection,
                      kMaxCorrection);
  gCorrection = std::clamp(gDrift + kProportionalGain * error, -kMaxCorrection, kMaxCorrection);
  if (std::abs(errorFrames) < kSettledErrorFrames && std::abs(gDrift) < kSettledDrift) {
    endCorrectionLocked();
  }
}

// Whether the arriving block is to be dropped; `queued` is what the queue would hold with it.
bool shouldDropLocked(int64_t queued) {
  const double now = base::Clock::now();
  if (gTrimming) {
    gLastBlockTime = now;
    if (queued > gTrimTarget) return true;
    gTrimming = false;
    gWindowStart = -1;
  }
  if (gWindowStart < 0) {
    gWindowStart = now;
    gLastBlockTime = now;
    gWindowLongestGap = 0;
    gWindowMinQueued = queued;
    return false;
  }
  gWindowLongestGap = std::max(gWindowLongestGap, now - gLastBlockTime);
  gLastBlockTime = now;
  gWindowMinQueued = std::min(gWindowMinQueued, queued);
  if (now - gWindowStart < kTrimWindowSeconds) return false;
  // A frame is 10 ms of sound (a 0.1 ms slack keeps a gap of exactly 50 ms at five). Just after a
  // block the queue must hold at least what the device takes until the next one; the lead above it
  // is what ahead means for the trimming rule.
  const auto gapFrames = static_cast<int64_t>(std::ceil(gWindowLongestGap * 100 - 0.01));
  const int64_t least = std::max(kLeadFrames - 1, gapFrames) * gFrameSize;
  gTrimTarget = std::max(kLeadFrames, gapFrames + 1) * gFrameSize;
  const int64_t windowMin = gWindowMinQueued;
  gWindowStart = now;
  gWindowLongestGap = 0;
  gWindowMinQueued = queued;
  if (windowMin - gTrimTarget > kTrimExcessFrames * gFrameSize) {
    // This block would leave the queue at least at the window's minimum: it goes first.
    gTrimming = true;
    return true;
  }
  // Between `least` and the trim target the queue is where it should be: without a correction
  // under way, nothing changes; with one, it aims at the middle.
  if (std::exchange(gFirstWindow, false)) return false;
  const auto frame = static_cast<double>(gFrameSize);
  if (!gResampler && windowMin >= least && windowMin <= gTrimTarget) return false;
  correctLocked((static_cast<double>(windowMin) - (least + gTrimTarget) / 2.0) / frame);
  return false;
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
  resetTrimWindowLocked();
  freeResamplerLocked();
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
  // Opened paused: it starts once the lead is queued (AudioPlay).
  gPlaying = false;
  resetTrimWindowLocked();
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
      // A producer whose clock runs slow empties the queue with blocks still coming on time: the
      // window goes on, so that its minimum starts a correction. After a stall it starts afresh.
      const double waited = base::Clock::now() - gLastBlockTime;
      const double covered = static_cast<double>(std::max(gTrimTarget, kLeadFrames * gFrameSize)) /
                             static_cast<double>(gFrameSize) * 0.010;
      if (waited > covered) resetTrimWindowLocked();
    }
    if (gPlaying && shouldDropLocked(SDL_GetQueuedAudioSize(gDevice) + int64_t{length})) {
      ++gDroppedBlocks;
      break;
    }
    if (queueLocked(pcm, length) && !gPlaying &&
        SDL_GetQueuedAudioSize(gDevice) / gFrameSize >= kLeadFrames) {
      if (!gHeldForTesting) SDL_PauseAudioDevice(gDevice, 0);
      gPlaying = true;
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

double audioRateCorrection() {
  std::lock_guard lock(audioLock());
  return gResampler ? gCorrection : 0;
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
