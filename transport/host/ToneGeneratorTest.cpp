#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "SessionFixture.h"

namespace ferrolink::testing {
namespace {

using std::chrono::milliseconds;
using Clock = CallbackRecorder::Clock;

class AudioTest : public SessionFixture {
 protected:
  // A paced source never hands over a block before the moment its 10 ms have been captured; a
  // burst source holds a block back until its whole burst is complete.
  static void expectPaced(const Record& r, size_t burstBlocks) {
    for (size_t k = 0; k < r.audioTimes.size(); ++k) {
      size_t lastOfBurst = (k / burstBlocks) * burstBlocks + burstBlocks - 1;
      EXPECT_GE(r.audioTimes[k] - r.audioStartedAt, milliseconds(10 * lastOfBurst))
          << "block " << k;
    }
  }
};

TEST_F(AudioTest, TenMillisecondStereoBlocksAtFortyEightKilohertzInRealTime) {
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return r.audioBlocks.size() >= 30; }));
  close();
  Record r = recorder().snapshot();
  ASSERT_EQ(r.audioStarts.size(), 1u);
  EXPECT_EQ(r.audioStarts[0].sampleRate, 48000);
  EXPECT_EQ(r.audioStarts[0].channels, 2);
  for (int32_t length : r.audioBlocks) ASSERT_EQ(length, 480 * 2 * 2);
  expectPaced(r, 1);
  EXPECT_EQ(r.audioStops, 1);
}

TEST_F(AudioTest, BurstsHandBlocksOverTogether) {
  connect("office-pc", "1234", "audio_burst_ms = 50\n");
  ASSERT_TRUE(waitFor([](const Record& r) { return r.audioBlocks.size() >= 20; }));
  close();
  expectPaced(recorder().snapshot(), 5);
}

TEST_F(AudioTest, ABlockedConsumerLosesWhatItMissedInsteadOfAFlood) {
  std::mutex m;
  Clock::time_point releasedAt;
  int calls = 0;
  recorder().onAudioPlay = [&] {
    if (++calls != 6) return;
    // The consumer holds the sixth block while nine video frames, some 300 ms, go by.
    size_t frames = recorder().snapshot().frames.size();
    recorder().waitFor([&](const Record& r) { return r.frames.size() >= frames + 9; });
    std::lock_guard lock(m);
    releasedAt = Clock::now();
  };
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) { return r.audioBlocks.size() >= 40; }));
  close();
  Record r = recorder().snapshot();
  expectPaced(r, 1);
  // After the release at most 100 ms of backlog is caught up, so the count stays behind what a
  // source that kept everything would have sent.
  std::lock_guard lock(m);
  auto sinceBacklog = r.audioTimes.back() - (releasedAt - milliseconds(100));
  size_t bound = 6 + 1 + static_cast<size_t>(sinceBacklog / milliseconds(10)) + 1;
  EXPECT_LE(r.audioBlocks.size(), bound);
}

TEST_F(AudioTest, CloseReleasesAConsumerThatWaitsForTheStop) {
  // The app's audio waits while its device queue is full, and only a stop ends that wait.
  std::mutex m;
  std::condition_variable cv;
  bool blocking = false, stopped = false, releasedByStop = false;
  recorder().onAudioPlay = [&] {
    std::unique_lock lock(m);
    if (blocking) return;
    blocking = true;
    cv.notify_all();
    releasedByStop = cv.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; });
  };
  recorder().onAudioStop = [&] {
    std::lock_guard lock(m);
    stopped = true;
    cv.notify_all();
  };
  connect("office-pc");
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return blocking; }));
  }
  close();
  std::lock_guard lock(m);
  EXPECT_TRUE(releasedByStop);
  EXPECT_EQ(recorder().snapshot().audioStops, 1);
  EXPECT_EQ(CallbackRecorder::liveSessionThreads(), 0);
}

}  // namespace
}  // namespace ferrolink::testing
