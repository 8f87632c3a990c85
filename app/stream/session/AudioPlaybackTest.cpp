#include "stream/session/AudioPlayback.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/test/TaskEnvironment.h"
#include "media/FfmpegLibraries.h"
#include "stream/session/AudioPlaybackDrive.h"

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

  // Drives the held device with `blockAt(i)` at each of `times`, on the virtual clock.
  audiodrive::AudioDriveResult drive(
      const std::vector<double>& times,
      const std::function<const std::vector<uint8_t>&(size_t)>& blockAt = nullptr,
      const audiodrive::AudioDriveOptions& options = {}) {
    return audiodrive::driveAudio(
        times, blockAt ? blockAt : [this](size_t) -> const std::vector<uint8_t>& { return block_; },
        [this](double seconds) { env_.fastForwardBy(seconds); }, options);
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
  EXPECT_GT(queued(), 11u * kFrame - 1) << "taken at once";

  fillQueue(11 * kFrame);
  playInBackground();  // eleven whole frames queued: it waits
  env_.fastForwardBy(0.5);
  EXPECT_FALSE(played_);
  EXPECT_EQ(queued(), 11u * kFrame);

  fillQueue(10 * kFrame);  // the device has played one
  env_.fastForwardBy(0.001);
  EXPECT_TRUE(played_);
  EXPECT_GT(queued(), 10u * kFrame);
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
  EXPECT_NEAR(queued(), kFrame, 16) << "a block's worth, give or take the resampler's rounding";
  AudioPlay(block_.data(), kFrame);
  EXPECT_FALSE(playing());
  AudioPlay(block_.data(), kFrame);
  EXPECT_TRUE(playing());
}

constexpr int kAmplitude = 10000;
const double kSineStep = audiodrive::sineStep(kAmplitude);

// A producer delivering 50 ms bursts needs more ahead and gets it, without drops or underruns.
TEST_F(AudioPlaybackTest, BurstsGetTheLeadTheyNeed) {
  std::vector<double> times;
  for (int i = 0; i * 0.05 < 60; ++i) {
    for (int b = 0; b < (i == 0 ? 10 : 5); ++b) times.push_back(i * 0.05);
  }
  startPaused();
  const audiodrive::AudioDriveResult d = drive(times);
  for (double t : d.dry) EXPECT_LT(t, 1.0) << "ran dry";
  EXPECT_EQ(droppedAudioBlocks(), 0u);
  EXPECT_EQ(d.producerWaits, 0);
  // Just before a burst the device still has its safety margin.
  int64_t least = d.calls.back().before;
  for (const auto& call : d.calls) {
    if (call.time >= 10) least = std::min(least, call.before);
  }
  EXPECT_GE(least, kFrame);
  EXPECT_LE(least, 4 * kFrame);
}

// A short burst is absorbed by the correction; only a backlog too large for it, standing for a
// while, has later blocks dropped, down to the target, and the sound stays continuous there.
TEST_F(AudioPlaybackTest, ASmallBurstIsAbsorbedAndOnlyALargeBacklogIsTrimmedSmoothly) {
  const struct {
    int burst;
    int minDropped;
    int maxDropped;
  } cases[] = {{2, 0, 0}, {3, 0, 0}, {6, 3, 7}, {7, 3, 8}};
  // A sine whose periods do not fit a block: a join anywhere but at a matching point jumps.
  constexpr int kHertz = 1234;
  std::vector<uint8_t> block;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.burst);
    std::vector<double> times = audiodrive::pacedTimes(10.0, 0, 2);
    times.insert(times.end(), c.burst, 2.0);
    const std::vector<double> rest = audiodrive::pacedTimes(10.0, 0, 6, 2.005);
    times.insert(times.end(), rest.begin(), rest.end());
    startPaused();
    const audiodrive::AudioDriveResult d =
        drive(times, [&](size_t i) -> const std::vector<uint8_t>& {
          block =
              audiodrive::sineBlock(kAmplitude, kHertz, 48000, 2, static_cast<int64_t>(i) * 480);
          return block;
        });
    for (double t : d.dry) EXPECT_LT(t, 1.0) << "ran dry";
    int droppedBefore = 0;
    int droppedAfter = 0;
    for (const auto& call : d.calls) {
      if (call.kept) continue;
      (call.time <= 2.0 ? droppedBefore : droppedAfter)++;
      EXPECT_LT(call.time, 3.0) << "trimmed within a window or two";
    }
    EXPECT_EQ(droppedBefore, 0) << "the burst and what came before it are all queued";
    EXPECT_GE(droppedAfter, c.minDropped);
    EXPECT_LE(droppedAfter, c.maxDropped);
    EXPECT_LE(d.largestStep, audiodrive::sineStep(kAmplitude, kHertz) * 1.1)
        << "a click at " << d.largestStepAt;
    EXPECT_LE(d.largestMirrorMismatch, 2);
    EXPECT_NEAR(d.calls.back().after, 3.3 * kFrame, kFrame * 0.6) << "back at the target";
    AudioStop();
  }
}

// The transport may cut a block anywhere, even inside a sample: the bytes wait for the next
// block, so the channels stay in step and the sine goes on without a jump.
TEST_F(AudioPlaybackTest, ASampleCutAtABlocksEndIsJoinedToTheNext) {
  const struct {
    const char* name;
    std::vector<int> sizes;  // repeating; together four 10 ms blocks per 40 ms
    double periodMs;
  } cases[] = {
      {"odd byte counts", {1917, 1923, 1921, 1919}, 10},
      {"less than a sample", {1, 1919, 3, 1917, 2, 1918, 1, 1919}, 5},
  };
  const std::vector<uint8_t> sine = audiodrive::sineBlock(kAmplitude);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t offset = 0;
    std::vector<uint8_t> chunk;
    startPaused();
    const audiodrive::AudioDriveResult d = drive(
        audiodrive::pacedTimes(c.periodMs, 0, 10), [&](size_t i) -> const std::vector<uint8_t>& {
          chunk.resize(static_cast<size_t>(c.sizes[i % c.sizes.size()]));
          for (auto& byte : chunk) byte = sine[offset++ % sine.size()];
          return chunk;
        });
    for (double t : d.dry) EXPECT_LT(t, 1.0) << "ran dry";
    EXPECT_EQ(droppedAudioBlocks(), 0u);
    EXPECT_LE(d.largestMirrorMismatch, 2);
    EXPECT_LE(d.largestStep, kSineStep * 1.1) << "a jump at " << d.largestStepAt;
    AudioStop();
  }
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

// Without the resampling library the sound still plays, as the host sends it.
TEST_F(AudioPlaybackTest, WithoutTheResamplingLibraryTheSoundPlaysAsSent) {
  base::ScopedMissingLibraryForTesting missing(media::ffmpeg::swresample());
  std::vector<uint8_t> heard;
  setAudioQueuedObserverForTesting(
      [&](const uint8_t* bytes, size_t size) { heard.insert(heard.end(), bytes, bytes + size); });
  startPaused();
  const std::vector<uint8_t> sine = audiodrive::sineBlock(kAmplitude);
  std::vector<uint8_t> sent;
  for (int i = 0; i < 5; ++i) {
    AudioPlay(sine.data(), static_cast<int32_t>(sine.size()));
    sent.insert(sent.end(), sine.begin(), sine.end());
  }
  setAudioQueuedObserverForTesting(nullptr);
  EXPECT_EQ(heard, sent);
  EXPECT_EQ(audioRateCorrection(), 0);
  AudioStop();
}

// The sanitizer builds run the short drives above through the same code; the half-hour table
// would only multiply their time.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Half an hour of stream per case: on a bare virtual clock (nothing else runs), as a task
// environment's scheduler round per block would make the table take minutes.
class AudioPlaybackLongRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
  void TearDown() override {
    setAudioPlaybackHeldForTesting(false);
    AudioStop();
  }
};

// Half an hour of stream per clock case, with 2 ms of jitter on each block and SDL's device
// thread taking a frame inside every 300th AudioPlay call: the host's clock against the system
// clock by what real clocks do and more, the output device's own clock off it as USB and
// Bluetooth devices are (both sides off alike too), the stream at rates that are no multiple of
// 100 Hz, a step in the host's rate, and network pauses with and without the late blocks after
// them. The queue must stay near 30 ms without running dry or a dropped block, the sine must play
// as one continuous sine throughout, and its pitch stay within 0.3 % of the host's; after a
// pause only the pause itself is heard, and the queue refills without swinging past its target.
TEST_F(AudioPlaybackLongRunTest, BothClocksAreFollowedWithoutUnderrunsDropsClicksOrPitchChanges) {
  if (kUnderSanitizer) GTEST_SKIP() << "the short drives cover this code under sanitizers";
  constexpr double kSeconds = 1800;
  // A host `ppm` faster (negative: slower) than the system clock, for `seconds`, from `from` on.
  auto host = [](double ppm, double seconds, double from = 0) {
    return audiodrive::pacedTimes(10.0 / (1 + ppm * 1e-6), 2, seconds, from);
  };
  std::vector<double> step = host(10000, 10);
  for (double t : host(0, 290, 10.005)) step.push_back(t);
  struct Pause {
    double at = -1;
    double seconds = 0;
    bool burst = true;  // the late blocks come at its end, all at once
  };
  const struct {
    const char* name;
    std::vector<double> times;
    double hostPpm;  // against the system clock
    double devicePpm = 0;
    int rate = 48000;
    Pause pause = {};
    // The pitch holds from then on (a learning correction before); the first two seconds of the
    // largest ratios may run dry once while the loop learns.
    double pitchFrom = 1;
  } cases[] = {
      {"same rate", host(0, kSeconds), 0},
      {"host 30 ppm slower", host(-30, kSeconds), -30},
      {"host 30 ppm faster", host(30, kSeconds), 30},
      {"host 100 ppm slower", host(-100, kSeconds), -100},
      {"host 100 ppm faster", host(100, kSeconds), 100},
      {"host 300 ppm slower", host(-300, kSeconds), -300},
      {"host 300 ppm faster", host(300, kSeconds), 300},
      {"host 1000 ppm slower", host(-1000, kSeconds), -1000},
      {"host 1000 ppm faster", host(1000, kSeconds), 1000},
      {"host 2 % slower", host(-20000, kSeconds), -20000, 0, 48000, {}, 20},
      {"host 2 % faster", host(20000, kSeconds), 20000, 0, 48000, {}, 20},
      {"host 1 % faster for 10 s, then equal", step, 0, 0, 48000, {}, 30},
      {"device 0.1 % fast", host(0, kSeconds), 0, 1000},
      {"device 0.1 % slow", host(0, kSeconds), 0, -1000},
      {"device 0.2 % fast", host(0, kSeconds), 0, 2000},
      {"device 0.2 % slow", host(0, kSeconds), 0, -2000},
      {"both 0.2 % fast", host(2000, kSeconds), 2000, 2000},
      {"both 0.2 % slow", host(-2000, kSeconds), -2000, -2000},
      {"22,050 Hz", host(0, kSeconds), 0, 0, 22050},
      {"11,025 Hz, device 0.1 % slow", host(30, kSeconds), 30, -1000, 11025},
      {"a 200 ms pause, then a burst", host(30, 300), 30, 0, 48000, {20, 0.2}},
      {"a 60 ms pause, then a burst", host(30, 300), 30, 0, 48000, {20, 0.06}},
      {"a 200 ms pause, its blocks lost", host(30, 300), 30, 0, 48000, {20, 0.2, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setAudioPlaybackHeldForTesting(true);
    ASSERT_EQ(AudioStart({c.rate, 2}), 0);
    const std::vector<double> times =
        c.pause.at < 0 ? c.times
                       : audiodrive::withPause(c.times, c.pause.at, c.pause.seconds, c.pause.burst);
    // The pause's silence, and the blocks trimmed after its burst; or the learning's.
    const double learning = c.pitchFrom > 1 ? 2.0 : 0.0;
    const double pauseFrom = c.pause.at < 0 ? 0 : c.pause.at;
    const double pauseTo = c.pause.at < 0 ? learning : c.pause.at + c.pause.seconds + 0.1;
    audiodrive::AudioDriveOptions options;
    options.frameBytes = static_cast<int>(currentAudioFrameSize());
    options.sampleRate = c.rate;
    options.deviceSpeed = c.devicePpm * 1e-6;
    options.pullInsideEvery = 300;
    options.toneHertz = 1000;
    options.hostSpeed = c.hostPpm * 1e-6;
    options.pitchFrom = c.pitchFrom;
    options.settledAfter = 60;  // for the queue's median and the learned ratio
    options.ignoreStepsFrom = pauseFrom;
    options.ignoreStepsTo = pauseTo;
    audiodrive::ToneBlocks tone(kAmplitude, 1000, c.rate);
    audiodrive::VirtualAudioClock clock;
    const audiodrive::AudioDriveResult d = audiodrive::driveAudio(
        times, [&](size_t i) -> const std::vector<uint8_t>& { return tone(i); },
        [&](double seconds) { clock.sleepFor(seconds); }, options);
    EXPECT_EQ(d.unseenBytes, 0);
    for (double t : d.dry) {
      if (t >= pauseFrom && t < pauseTo) continue;
      EXPECT_LT(t, 1.0) << "ran dry";
    }
    for (const auto& call : d.calls) {
      if (c.pause.at >= 0 && call.time >= pauseFrom && call.time < pauseTo + 1) continue;
      EXPECT_TRUE(call.kept) << "dropped at " << call.time;
    }
    EXPECT_NEAR(d.levelPercentileMs(0.5), 30, 5) << "the queue's median";
    EXPECT_LE(d.largestStep, audiodrive::sineStep(kAmplitude, 1000, c.rate) * 1.1)
        << "a click at " << d.largestStepAt;
    EXPECT_LE(d.largestMirrorMismatch, 2) << "the channels stay in step";
    EXPECT_GT(d.pitchWindows, 0);
    EXPECT_LE(d.largestPitchDeviation, 0.003) << "at " << d.largestPitchDeviationAt;
    // What the loop learned is the clock ratio itself, and it keeps it.
    EXPECT_NEAR(d.meanCorrection, (1 + c.hostPpm * 1e-6) / (1 + c.devicePpm * 1e-6) - 1, 50e-6);
    if (c.pause.at >= 0) {
      // The queue refills to its target and stays there: over the half minute after the pause
      // it holds just before each block no less than over the half minute before it.
      int64_t before = std::numeric_limits<int64_t>::max();
      int64_t after = before;
      for (const auto& call : d.calls) {
        if (call.time >= c.pause.at - 30 && call.time < c.pause.at) {
          before = std::min(before, call.before);
        } else if (call.time >= pauseTo + 1 && call.time < pauseTo + 31) {
          after = std::min(after, call.before);
        }
      }
      EXPECT_GE(after, before - options.frameBytes / 5) << "swung past the target";
    }
    AudioStop();
  }
}

// A step in the output device's clock during a stream (a device changing its clock, the system
// clock slewed by time synchronisation): the level model finds the new rate within a second or
// so, before the queue runs low, and the loop follows it without a cut in the sound. From a
// second after the step on the device never runs dry and nothing is dropped; the sine stays
// continuous throughout; its pitch, moved by the step itself, is back within 0.3 % of the
// host's within eight seconds, and the loop ends up with the new ratio.
TEST_F(AudioPlaybackLongRunTest, AStepInTheDevicesClockIsFollowedWithinASecond) {
  if (kUnderSanitizer) GTEST_SKIP() << "the short drives cover this code under sanitizers";
  constexpr double kStepAt = 60;
  constexpr double kSeconds = kStepAt + 240;
  const struct {
    const char* name;
    double fromPpm;
    double toPpm;
    int rate = 48000;
  } cases[] = {
      {"0.1 % faster", 0, 1000},
      {"0.2 % faster", 0, 2000},
      {"0.5 % faster", 0, 5000},
      {"0.5 % slower", 0, -5000},
      {"0.2 % slow to 0.2 % fast", -2000, 2000},
      {"0.2 % fast to 0.2 % slow", 2000, -2000},
      {"0.5 % faster at 11,025 Hz", 0, 5000, 11025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setAudioPlaybackHeldForTesting(true);
    ASSERT_EQ(AudioStart({c.rate, 2}), 0);
    audiodrive::AudioDriveOptions options;
    options.frameBytes = static_cast<int>(currentAudioFrameSize());
    options.sampleRate = c.rate;
    options.deviceSpeed = c.fromPpm * 1e-6;
    options.deviceSteps = {{kStepAt, c.toPpm * 1e-6}};
    options.pullInsideEvery = 300;
    options.toneHertz = 1000;
    options.pitchFrom = kStepAt + 8;
    options.settledAfter = kStepAt + 60;  // for the queue's median and the learned ratio
    audiodrive::ToneBlocks tone(kAmplitude, 1000, c.rate);
    audiodrive::VirtualAudioClock clock;
    const audiodrive::AudioDriveResult d = audiodrive::driveAudio(
        audiodrive::pacedTimes(10.0, 2, kSeconds),
        [&](size_t i) -> const std::vector<uint8_t>& { return tone(i); },
        [&](double seconds) { clock.sleepFor(seconds); }, options);
    EXPECT_EQ(d.unseenBytes, 0);
    for (double t : d.dry) {
      EXPECT_TRUE(t < 1.0 || (t >= kStepAt && t < kStepAt + 1)) << "ran dry at " << t;
    }
    for (const auto& call : d.calls) EXPECT_TRUE(call.kept) << "dropped at " << call.time;
    EXPECT_LE(d.largestStep, audiodrive::sineStep(kAmplitude, 1000, c.rate) * 1.1)
        << "a click at " << d.largestStepAt;
    EXPECT_LE(d.largestMirrorMismatch, 2) << "the channels stay in step";
    EXPECT_GT(d.pitchWindows, 0);
    EXPECT_LE(d.largestPitchDeviation, 0.003) << "at " << d.largestPitchDeviationAt;
    EXPECT_NEAR(d.levelPercentileMs(0.5), 30, 5) << "the queue's median";
    EXPECT_NEAR(d.meanCorrection, 1 / (1 + c.toPpm * 1e-6) - 1, 50e-6);
    AudioStop();
  }
}

}  // namespace
}  // namespace farview
