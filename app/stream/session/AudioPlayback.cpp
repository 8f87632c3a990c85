#include "stream/session/AudioPlayback.h"

#include <SDL.h>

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
// Playback runs only with this much queued ahead (20 ms): a producer paced in real time with a
// few ms of scheduling jitter then never leaves the device without sound. The device starts once
// it is queued, and after running dry waits for it again.
constexpr int64_t kLeadFrames = 2;
bool gPlaying = false;  // guarded by audioLock()
bool gHeldForTesting = false;

// SDL keeps per-thread state (its error text) that it frees only for threads it made; these
// functions run on the transport's threads, so give it back after each use of SDL.
struct SdlThreadStateRelease {
  ~SdlThreadStateRelease() { SDL_TLSCleanup(); }
};

void closeDeviceLocked() {
  SDL_AudioDeviceID device = std::exchange(gDevice, 0);
  gFrameSize = 0;
  gPlaying = false;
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
    if (SDL_QueueAudio(gDevice, pcm, static_cast<Uint32>(length)) != 0) {
      Log(3, "Failed to queue audio sample: %s\n", SDL_GetError());
      SDL_TLSCleanup();
    } else if (!gPlaying && !gHeldForTesting &&
               SDL_GetQueuedAudioSize(gDevice) / gFrameSize >= kLeadFrames) {
      SDL_PauseAudioDevice(gDevice, 0);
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

void setAudioPlaybackHeldForTesting(bool held) {
  std::lock_guard lock(audioLock());
  gHeldForTesting = held;
}

}  // namespace farview
