#include "stream/session/AudioPlayback.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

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

// A producer whose clock runs even slightly faster than the device's fills the queue up to the
// cap above and keeps it there, so the sound lags the picture by ~100 ms for the rest of the
// session. The least the queue holds just after taking a block, over a window of calls, is what
// the producer needs ahead plus that standing excess: jitter and bursts only lower the minimum,
// so a burst that drains within the window is never trimmed. What it needs ahead is what the
// device takes during the longest wait between two blocks (a frame every 10 ms, counting one
// more for where the device's period falls) plus a frame, and never less than the lead: 30 ms
// for a steady producer with a few ms of jitter, 60 ms for one that delivers 50 ms bursts. When
// the minimum stayed above that for a whole window, incoming blocks are dropped whole until one
// brings the queue back to it; queued sound is never touched.
constexpr double kTrimWindowSeconds = 0.5;
// All guarded by audioLock(); the window restarts whenever the device starts playing.
double gWindowStart = -1;  // -1: no window open
double gLastBlockTime = 0;
double gWindowLongestGap = 0;
int64_t gWindowMinQueued = 0;
bool gTrimming = false;
int64_t gTrimTarget = 0;
uint64_t gDroppedBlocks = 0;

void resetTrimWindowLocked() {
  gWindowStart = -1;
  gTrimming = false;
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
  // A frame is 10 ms of sound.
  const auto gapFrames = static_cast<int64_t>(std::ceil(gWindowLongestGap * 100));
  gTrimTarget = std::max(kLeadFrames, gapFrames + 1) * gFrameSize;
  const bool excess = gWindowMinQueued > gTrimTarget;
  gWindowStart = now;
  gWindowLongestGap = 0;
  gWindowMinQueued = queued;
  // This block would leave the queue at least at the window's minimum: it goes first.
  gTrimming = excess;
  return excess;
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
    }
    if (gPlaying && shouldDropLocked(SDL_GetQueuedAudioSize(gDevice) + int64_t{length})) {
      ++gDroppedBlocks;
      break;
    }
    if (SDL_QueueAudio(gDevice, pcm, static_cast<Uint32>(length)) != 0) {
      Log(3, "Failed to queue audio sample: %s\n", SDL_GetError());
      SDL_TLSCleanup();
    } else if (!gPlaying && SDL_GetQueuedAudioSize(gDevice) / gFrameSize >= kLeadFrames) {
      if (!gHeldForTesting) SDL_PauseAudioDevice(gDevice, 0);
      gPlaying = true;
      resetTrimWindowLocked();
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

void setAudioPlaybackHeldForTesting(bool held) {
  std::lock_guard lock(audioLock());
  gHeldForTesting = held;
}

}  // namespace farview
