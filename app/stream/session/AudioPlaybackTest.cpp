#include "stream/session/AudioPlayback.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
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
  // queued or dropped (whole).
  struct Call {
    double time = 0;
    int64_t before = 0;
    int64_t after = 0;
    bool kept = false;
  };
  struct Drive {
    std::vector<Call> calls;
    std::vector<double> dry;      // when the device found less than a frame to play
    std::vector<int16_t> played;  // what reached the device, silence included
  };

  // Feeds a block at each of `times` (seconds, rising) into the held device and plays it out as
  // SDL would: once the lead is queued it takes one 10 ms frame every 10 ms, filling what the
  // queue lacks with silence. The queue's contents are mirrored from what AudioPlay queues.
  Drive drive(const std::vector<double>& times,
              const std::function<const std::vector<uint8_t>&(size_t)>& blockAt = nullptr) {
    Drive result;
    std::vector<uint8_t> mirror;
    size_t head = 0;
    setAudioQueuedObserverForTesting([&](const uint8_t* data, size_t bytes) {
      mirror.insert(mirror.end(), data, data + bytes);
    });
    auto take = [&](size_t bytes) {
      const size_t have = std::min(bytes, mirror.size() - head);
      for (size_t i = 0; i + 1 < have; i += 2) {
        result.played.push_back(static_cast<int16_t>(mirror[head + i] | mirror[head + i + 1] << 8));
      }
      result.played.resize(result.played.size() + (bytes - have) / 2, 0);
      head += have;
    };
    bool playing = false;
    double nextPull = 0;
    double now = 0;
    for (size_t i = 0; i < times.size(); ++i) {
      const double t = times[i];
      while (playing && nextPull <= t) {
        const bool short_ = static_cast<int64_t>(mirror.size() - head) < kFrame;
        take(kFrame);
        nextPull += 0.010;
        if (short_) {
          result.dry.push_back(nextPull);
          playing = false;
        }
      }
      const auto level = static_cast<int64_t>(mirror.size() - head);
      if (level > 10 * kFrame) {
        ADD_FAILURE() << "the producer would wait at " << t;
        break;
      }
      env_.fastForwardBy(t - now);
      now = t;
      if (level == 0 && playing) {  // AudioPlay pauses it and waits for the lead again
        result.dry.push_back(t);
        playing = false;
      }
      fillQueue(static_cast<uint32_t>(level));
      const std::vector<uint8_t>& block = blockAt ? blockAt(i) : block_;
      AudioPlay(block.data(), static_cast<int32_t>(block.size()));
      const int64_t after = queued();
      EXPECT_EQ(after, static_cast<int64_t>(mirror.size() - head)) << "every queued byte seen";
      result.calls.push_back({t, level, after, after != level});
      if (!playing && after >= 3 * kFrame) {  // the lead
        playing = true;
        nextPull = t;
      }
    }
    setAudioQueuedObserverForTesting(nullptr);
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

// The host's clock and the device's differ: the queue must neither creep up to the cap (delay)
// nor run dry (a click), and no block may be dropped (a jump) once the correction has caught up.
TEST_F(AudioPlaybackTest, TheQueueFollowsTheProducersClockWithoutDropsOrUnderruns) {
  const struct {
    const char* name;
    std::vector<double> times;
    int targetFrames;
  } cases[] = {
      {"2 % slower", paced(10.0 * 1.02, 3, 60), 3},
      {"1 % slower", paced(10.0 * 1.01, 3, 60), 3},
      {"same rate", paced(10.0, 3, 60), 3},
      {"1 % faster", paced(10.0 / 1.01, 3, 60), 3},
      {"2 % faster", paced(10.0 / 1.02, 3, 60), 3},
      // Bursts need more ahead and get it; each is queued whole.
      {"50 ms bursts at the device's rate", bursts(60), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startPaused();
    const Drive d = drive(c.times);
    for (double t : d.dry) EXPECT_LT(t, 5.0) << "ran dry";
    std::vector<int64_t> after;
    for (const Call& call : d.calls) {
      if (call.time < 5) continue;
      EXPECT_TRUE(call.kept) << "dropped at " << call.time;
      after.push_back(call.after);
    }
    EXPECT_EQ(droppedAudioBlocks(), 0u);
    ASSERT_FALSE(after.empty());
    // The least the queue holds after a block, per half second, against its target.
    for (size_t i = 0; i < after.size(); i += 50) {
      const int64_t least =
          *std::min_element(after.begin() + i, after.begin() + std::min(after.size(), i + 50));
      EXPECT_NEAR(least, c.targetFrames * kFrame, kFrame) << "at block " << i;
    }
    AudioStop();
  }
}

// A short burst is absorbed by the correction; only a backlog too large for it, standing for a
// while, has later blocks dropped, and only down to the lead.
TEST_F(AudioPlaybackTest, ASmallBurstIsAbsorbedAndOnlyALargeBacklogIsTrimmed) {
  const struct {
    int burst;
    int minDropped;
    int maxDropped;
  } cases[] = {{2, 0, 0}, {3, 0, 0}, {6, 3, 7}, {7, 4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.burst);
    std::vector<double> times = paced(10.0, 0, 1);
    times.insert(times.end(), c.burst, 1.0);
    const std::vector<double> rest = paced(10.0, 0, 6, 1.005);
    times.insert(times.end(), rest.begin(), rest.end());
    startPaused();
    const Drive d = drive(times);
    EXPECT_TRUE(d.dry.empty());
    int droppedBefore = 0;
    int droppedAfter = 0;
    int64_t peak = 0;
    for (const Call& call : d.calls) {
      peak = std::max(peak, call.after);
      if (call.kept) continue;
      (call.time <= 1.0 ? droppedBefore : droppedAfter)++;
      EXPECT_LT(call.time, 2.0) << "trimmed within a window or two";
    }
    EXPECT_EQ(droppedBefore, 0) << "the burst and what came before it are all queued";
    EXPECT_GE(peak, (2 + c.burst) * kFrame);
    EXPECT_GE(droppedAfter, c.minDropped);
    EXPECT_LE(droppedAfter, c.maxDropped);
    EXPECT_NEAR(d.calls.back().after, 2.5 * kFrame, kFrame / 2) << "back at the target";
    AudioStop();
  }
}

// 48 kHz stereo blocks of a 1 kHz sine, continuing from block to block.
std::vector<uint8_t> sineBlock(size_t index, int amplitude) {
  std::vector<uint8_t> block(kFrame);
  for (int i = 0; i < kFrame / 4; ++i) {
    const double n = static_cast<double>(index) * (kFrame / 4) + i;
    const auto v =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000 * n / 48000)));
    for (int ch = 0; ch < 2; ++ch) {
      block[4 * i + 2 * ch] = static_cast<uint8_t>(v & 0xff);
      block[4 * i + 2 * ch + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
  }
  return block;
}

TEST_F(AudioPlaybackTest, ACorrectedSineStaysOneContinuousSine) {
  constexpr int kAmplitude = 10000;
  std::vector<uint8_t> block;
  startPaused();
  const Drive d = drive(paced(10.0 / 1.01, 0, 10), [&](size_t i) -> const std::vector<uint8_t>& {
    block = sineBlock(i, kAmplitude);
    return block;
  });
  EXPECT_TRUE(d.dry.empty());
  EXPECT_EQ(droppedAudioBlocks(), 0u);
  EXPECT_GT(audioRateCorrection(), 0.005) << "still following the faster producer";
  // Left channel only; the largest step of the sine itself is 2 pi 1000 / 48000 of its amplitude.
  std::vector<int> left;
  for (size_t i = 0; i < d.played.size(); i += 2) left.push_back(d.played[i]);
  ASSERT_GT(left.size(), 48000u * 9);
  const double sineStep = kAmplitude * 2 * M_PI * 1000 / 48000;
  int largest = 0;
  for (size_t i = 1; i < left.size(); ++i)
    largest = std::max(largest, std::abs(left[i] - left[i - 1]));
  EXPECT_LE(largest, sineStep * 1.1);
  // Rising zero crossings over the whole output.
  int crossings = 0;
  for (size_t i = 1; i < left.size(); ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
  const double frequency = crossings / (static_cast<double>(left.size()) / 48000);
  EXPECT_NEAR(frequency, 1000, 10);
}

TEST_F(AudioPlaybackTest, AtEqualRatesTheSoundPassesUntouched) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> block;
  startPaused();
  const Drive d = drive(paced(10.0, 3, 10), [&](size_t i) -> const std::vector<uint8_t>& {
    block = sineBlock(i, 12345);
    block[i % kFrame] ^= 0x5a;  // not only the sine: any sample value passes as it came
    all.insert(all.end(), block.begin(), block.end());
    return block;
  });
  EXPECT_EQ(audioRateCorrection(), 0);
  EXPECT_TRUE(d.dry.empty());
  EXPECT_EQ(droppedAudioBlocks(), 0u);
  ASSERT_GT(d.played.size(), 0u);
  std::vector<int16_t> sent(d.played.size());
  ASSERT_LE(d.played.size() * 2, all.size());
  std::memcpy(sent.data(), all.data(), d.played.size() * 2);
  EXPECT_TRUE(sent == d.played) << "bit-identical";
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
