#include "stream/session/AudioPlayback.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/test/TaskEnvironment.h"

namespace farview {
namespace {

constexpr int kFrame = 1920;  // 10 ms of 48 kHz stereo s16

// SDL's dummy driver plays nothing and needs no sound hardware; while the device is paused it
// takes nothing from the queue, so the queue holds exactly what was put in.
class AudioPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

  void TearDown() override {
    setAudioPlaybackHeldForTesting(false);
    AudioStop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "every start given back";
  }

  // Starts 48 kHz stereo and holds the device still.
  void startPaused() {
    setAudioPlaybackHeldForTesting(true);
    ASSERT_EQ(AudioStart({48000, 2}), 0);
    ASSERT_NE(currentAudioDevice(), 0u);
  }
  static bool playing() {
    return SDL_GetAudioDeviceStatus(currentAudioDevice()) == SDL_AUDIO_PLAYING;
  }
  static uint32_t queued() { return SDL_GetQueuedAudioSize(currentAudioDevice()); }
  static void fillQueue(uint32_t bytes) {
    SDL_ClearQueuedAudio(currentAudioDevice());
    std::vector<uint8_t> silence(bytes);
    ASSERT_EQ(SDL_QueueAudio(currentAudioDevice(), silence.data(), bytes), 0);
  }

  // Plays one block on a background thread, as the transport's audio thread would.
  void playInBackground() {
    base::DispatchQueue::global().async([this] {
      AudioPlay(block_.data(), kFrame);
      played_ = true;
    });
  }

  base::test::TaskEnvironment env_;
  std::vector<uint8_t> block_ = std::vector<uint8_t>(kFrame, 0x11);
  std::atomic<bool> played_{false};
};

TEST_F(AudioPlaybackTest, FrameIsTenMillisecondsOfSound) {
  const struct {
    AudioConfig config;
    int64_t frameSize;
  } cases[] = {
      {{48000, 2}, 1920},
      {{48000, 0}, 1920},  // SDL picks the channels; the frame counts two
      {{44100, 1}, 882},
      {{50, 2}, 4},  // below 100 Hz one sample per channel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.sampleRate);
    ASSERT_EQ(AudioStart(c.config), 0);
    EXPECT_NE(currentAudioDevice(), 0u);
    EXPECT_EQ(currentAudioFrameSize(), c.frameSize);
    AudioStop();
    EXPECT_EQ(currentAudioDevice(), 0u);
  }
}

TEST_F(AudioPlaybackTest, ABlockWaitsWhileMoreThanTenFramesAreQueued) {
  startPaused();
  fillQueue(10 * kFrame + kFrame - 1);  // still ten whole frames
  AudioPlay(block_.data(), kFrame);
  EXPECT_EQ(queued(), 12u * kFrame - 1);

  playInBackground();  // eleven whole frames queued now: it waits
  env_.fastForwardBy(0.5);
  EXPECT_FALSE(played_);
  EXPECT_EQ(queued(), 12u * kFrame - 1);

  fillQueue(10 * kFrame);  // the device has played one
  env_.fastForwardBy(0.001);
  EXPECT_TRUE(played_);
  EXPECT_EQ(queued(), 11u * kFrame);
}

// A producer paced in real time needs something queued ahead, or each late block is silence.
TEST_F(AudioPlaybackTest, PlaysOnceTwoFramesAreQueuedAndWaitsForThemAgainAfterRunningDry) {
  ASSERT_EQ(AudioStart({48000, 2}), 0);
  EXPECT_FALSE(playing()) << "nothing queued yet";
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing()) << "one frame ahead is too little";
  AudioPlay(block_.data(), kFrame);
  EXPECT_TRUE(playing());

  SDL_ClearQueuedAudio(currentAudioDevice());  // as if the device had played everything
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing()) << "ran dry: waits for the lead again";
  EXPECT_EQ(queued(), static_cast<uint32_t>(kFrame));
  AudioPlay(block_.data(), kFrame);
  EXPECT_TRUE(playing());
}

TEST_F(AudioPlaybackTest, StopDuringAWaitDropsTheBlock) {
  startPaused();
  fillQueue(11 * kFrame);
  playInBackground();
  env_.fastForwardBy(0.05);
  ASSERT_FALSE(played_);

  AudioStop();
  env_.fastForwardBy(0.002);
  EXPECT_TRUE(played_);
  EXPECT_EQ(currentAudioDevice(), 0u);
}

TEST_F(AudioPlaybackTest, BlocksWithoutADeviceAreDropped) {
  AudioPlay(block_.data(), kFrame);  // before any start
  startPaused();
  AudioPlay(nullptr, kFrame);
  AudioPlay(block_.data(), 0);
  EXPECT_EQ(queued(), 0u);
  AudioStop();
  AudioPlay(block_.data(), kFrame);  // after the stop
  EXPECT_EQ(currentAudioDevice(), 0u);
}

TEST_F(AudioPlaybackTest, ASecondStartReplacesTheDevice) {
  ASSERT_EQ(AudioStart({48000, 2}), 0);
  ASSERT_EQ(AudioStart({44100, 2}), 0);
  EXPECT_NE(currentAudioDevice(), 0u);
  EXPECT_EQ(currentAudioFrameSize(), 1764);
  AudioStop();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "one stop gives back both starts";
}

TEST_F(AudioPlaybackTest, AFailedOpenLeavesNothingBehind) {
  // The window's events, which SDL's audio also counts on.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  EXPECT_EQ(AudioStart({48000, 9}), -1);  // more channels than SDL drives
  EXPECT_EQ(currentAudioDevice(), 0u);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  AudioPlay(block_.data(), kFrame);
  EXPECT_EQ(currentAudioDevice(), 0u);
  // The transport's stop follows; it must not give back a start it never got.
  AudioStop();
  AudioStop();
  EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace farview
