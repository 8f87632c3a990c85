#include "stream/session/AudioPlayback.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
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

  // One AudioPlay call of a drive: when, what the device had ahead, and whether the block was
  // queued (whole) or dropped (whole).
  struct Call {
    double time = 0;
    int64_t before = 0;
    bool kept = false;
  };
  struct Drive {
    std::vector<Call> calls;
    int partial = 0;  // a block neither queued whole nor dropped whole
    int dry = 0;      // the device found less than a frame to play
  };

  // Feeds one block at each of `times` (seconds, rising) into the held device and plays it out
  // as SDL would: once the lead is queued it takes one 10 ms frame every 10 ms.
  Drive drive(const std::vector<double>& times) {
    Drive result;
    int64_t level = 0;
    bool playing = false;
    double nextPull = 0;
    double now = 0;
    for (double t : times) {
      while (playing && nextPull <= t) {
        if (level < kFrame) {
          ++result.dry;
          level = 0;
          playing = false;
          break;
        }
        level -= kFrame;
        nextPull += 0.010;
      }
      if (level > 10 * kFrame) {
        ADD_FAILURE() << "the producer would wait at " << t;
        break;
      }
      env_.fastForwardBy(t - now);
      now = t;
      if (level == 0) playing = false;  // AudioPlay pauses it and waits for the lead again
      fillQueue(static_cast<uint32_t>(level));
      AudioPlay(block_.data(), kFrame);
      const int64_t after = queued();
      if (after != level && after != level + kFrame) ++result.partial;
      result.calls.push_back({t, level, after == level + kFrame});
      level = after;
      if (!playing && level >= 3 * kFrame) {  // the lead
        playing = true;
        nextPull = t;
      }
    }
    return result;
  }

  // A block every `periodMs` (+- `jitterMs`, uniform) for `seconds`.
  static std::vector<double> paced(double periodMs, double jitterMs, double seconds,
                                   double from = 0) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-jitterMs, jitterMs);
    std::vector<double> times;
    for (int i = 0; i * periodMs / 1000 < seconds; ++i) {
      times.push_back(from + std::max(0.0, (i * periodMs + jitter(random)) / 1000));
    }
    std::sort(times.begin(), times.end());
    return times;
  }
  // Five blocks at once every 50 ms for `seconds`, the first burst doubled as a jitter buffer
  // would start.
  static std::vector<double> bursts(double seconds) {
    std::vector<double> times;
    for (int i = 0; i * 0.05 < seconds; ++i) {
      for (int b = 0; b < (i == 0 ? 10 : 5); ++b) times.push_back(i * 0.05);
    }
    return times;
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
TEST_F(AudioPlaybackTest, PlaysOnceThreeFramesAreQueuedAndWaitsForThemAgainAfterRunningDry) {
  ASSERT_EQ(AudioStart({48000, 2}), 0);
  EXPECT_FALSE(playing()) << "nothing queued yet";
  AudioPlay(block_.data(), kFrame);
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing()) << "two frames ahead are too little";
  AudioPlay(block_.data(), kFrame);
  EXPECT_TRUE(playing());

  SDL_ClearQueuedAudio(currentAudioDevice());  // as if the device had played everything
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing()) << "ran dry: waits for the lead again";
  EXPECT_EQ(queued(), static_cast<uint32_t>(kFrame));
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing());
  AudioPlay(block_.data(), kFrame);
  EXPECT_TRUE(playing());
}

// The queued audio is the delay behind the picture: a producer a little faster than the device
// must not fill it to the cap and keep it there.
TEST_F(AudioPlaybackTest, AStandingExcessIsTrimmedByWholeBlocksAndNothingElse) {
  const struct {
    const char* name;
    std::vector<double> times;
    int minDropped;
    int maxDropped;
    int medianFrames;  // most the queue holds after a block, at the median and at worst
    int maxFrames;
  } cases[] = {
      {"same rate, +-3 ms", paced(10.0, 3, 60), 0, 0, 3, 3},
      // Bursts need more ahead, and get it: the first one's extra 50 ms stays.
      {"50 ms bursts at the device's rate", bursts(60), 0, 0, 7, 10},
      // 60.6 s of sound in 60 s.
      {"1 % faster, +-3 ms", paced(9.9, 3, 60), 55, 62, 4, 5},
      {"5 % faster, +-3 ms", paced(9.5, 3, 60), 300, 316, 6, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startPaused();
    const Drive d = drive(c.times);
    EXPECT_EQ(d.partial, 0);
    EXPECT_EQ(d.dry, 0);
    int dropped = 0;
    std::vector<int64_t> after;
    for (const Call& call : d.calls) {
      if (!call.kept) {
        ++dropped;
        EXPECT_GT(call.before + kFrame, 3 * kFrame)
            << "dropped at or below 30 ms, at " << call.time;
      }
      if (call.time > 1) after.push_back(call.before + (call.kept ? kFrame : 0));
    }
    EXPECT_EQ(static_cast<uint64_t>(dropped), droppedAudioBlocks());
    EXPECT_GE(dropped, c.minDropped);
    EXPECT_LE(dropped, c.maxDropped);
    std::sort(after.begin(), after.end());
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after[after.size() / 2], c.medianFrames * kFrame) << "median";
    EXPECT_LE(after.back(), c.maxFrames * kFrame) << "max";
    AudioStop();
  }
}

// A burst that fits under the cap is queued whole; only once it has stood for a while are later
// blocks dropped, and only down to the lead.
TEST_F(AudioPlaybackTest, ABurstIsKeptWholeAndOnlyTheExcessThatStaysIsTrimmed) {
  std::vector<double> times = paced(10.0, 0, 1);
  times.insert(times.end(), 6, 1.0);
  const std::vector<double> after = paced(10.0, 0, 2, 1.005);
  times.insert(times.end(), after.begin(), after.end());
  startPaused();
  const Drive d = drive(times);
  EXPECT_EQ(d.dry, 0);
  int droppedBefore = 0;
  int droppedAfter = 0;
  int64_t peak = 0;
  double lastDrop = 0;
  for (const Call& call : d.calls) {
    peak = std::max(peak, call.before + kFrame);
    if (call.kept) continue;
    (call.time <= 1.0 ? droppedBefore : droppedAfter)++;
    lastDrop = call.time;
  }
  EXPECT_EQ(droppedBefore, 0) << "the burst and what came before it are all queued";
  EXPECT_GE(peak, 7 * kFrame);
  EXPECT_GE(droppedAfter, 4);  // back to 30 ms after a block, from 10-20 ms before the burst
  EXPECT_LE(droppedAfter, 6);
  EXPECT_LT(lastDrop, 2.0) << "trimmed within a window or two";
  EXPECT_LE(d.calls.back().before, 2 * kFrame);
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
