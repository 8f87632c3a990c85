// The host's sound: the transport's three audio callbacks drive one SDL audio device in queued
// mode. Playback stays within about 100 ms of the host by making the transport's audio thread wait
// while more than ten 10 ms frames are queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/Lock.h"
#include "ferrolink/ferrolink.h"

namespace farview {

// Guards the device and its frame size; also held around SDL's audio subsystem start and stop.
base::Lock& audioLock();

// Opens the default output device for 16-bit little-endian PCM at the given rate and channel
// count (0 channels lets SDL choose); 0 on success, -1 on failure. A device still open from an
// earlier start is closed first.
int AudioStart(AudioConfig config);
// Queues one block of interleaved samples, first waiting (1 ms at a time, without the lock) while
// more than ten frames are queued. Blocks that come without a device, or whose device is stopped
// during the wait, are dropped. The device plays once three frames are taken in, and after running
// dry waits for three frames again. Every block passes through one resampler for the whole stream
// whose speed follows the producer's clock (learned in ppm from the queue level), so the queue
// stays near what the producer needs ahead without a cut in the sound; the bytes of a sample cut
// at a block's end wait for the next block. Only a backlog far above that (a burst after a stall)
// has incoming blocks dropped, whole, down to the target, the sound joined with a short crossfade.
void AudioPlay(const void* pcm, int32_t length);
// Closes the device and releases the audio subsystem.
void AudioStop();

// The open device (0 when none) and the bytes of 10 ms of its audio, for code watching the queue.
uint32_t currentAudioDevice();
int64_t currentAudioFrameSize();
// The blocks AudioPlay dropped to bring the queue back down since the last start.
uint64_t droppedAudioBlocks();
// Whether the device plays (or, held for testing, would): from the lead on until it runs dry.
bool audioDevicePlaying();
// How much faster (negative: slower) incoming sound is played to follow the producer's clock, as
// a fraction (1e-6 is 1 ppm): the clock ratio the stream has learned, give or take the level loop.
double audioRateCorrection();
// Sees every byte queued on the device, in order, for tests that check the sound itself.
void setAudioQueuedObserverForTesting(std::function<void(const uint8_t*, size_t)> observer);
// Keeps the device paused whatever is queued, so that tests can count the queue exactly and play
// it out themselves; AudioPlay otherwise acts as if the device played from the lead on.
void setAudioPlaybackHeldForTesting(bool held);

}  // namespace farview
