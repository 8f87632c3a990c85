#include "media/DecodePace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace media {
namespace {

constexpr double kInterval = 1.0 / 60;

// A stream at 60 frames a second in virtual time, each sample taking `load` of its interval to
// decode, and its decoding threads `threadLoad` of it together (`load` when negative); the
// pace's wanted threads are applied at once, as a sync sample would.
class Stream {
 public:
  explicit Stream(DecodePace& pace) : pace_(pace) {}
  // Plays `seconds` of stream.
  void play(double seconds, double load, bool applyThreads = true, double threadLoad = -1) {
    if (threadLoad < 0) threadLoad = load;
    std::optional<double> threadSeconds;
    if (!std::isnan(threadLoad)) threadSeconds = threadLoad * kInterval;
    for (double end = time_ + seconds; time_ < end; time_ += kInterval) {
      pace_.sampleDecoded(time_, time_, time_ + load * kInterval, threadSeconds);
      if (applyThreads) pace_.applied(pace_.wanted());
    }
  }
  // One sample of `cost` seconds now and then, `load` otherwise; `opening` makes the first one
  // open the decoder.
  void playWithSpikes(double seconds, double load, double cost, double every, bool opening) {
    double nextSpike = time_;
    for (double end = time_ + seconds; time_ < end; time_ += kInterval) {
      const bool spike = time_ >= nextSpike;
      if (spike) nextSpike += every;
      const double took = spike ? cost : load * kInterval;
      pace_.sampleDecoded(time_, time_, time_ + took, took, spike && opening);
      opening = false;
      pace_.applied(pace_.wanted());
    }
  }
  // Plays until the wanted mode changes (at most `seconds`); how long that took.
  double playUntilChange(double seconds, double load, bool applyThreads = true) {
    const DecodeMode before = pace_.wanted();
    const double start = time_;
    while (pace_.wanted() == before && time_ - start < seconds) {
      play(kInterval / 2, load, applyThreads);
    }
    return time_ - start;
  }

 private:
  DecodePace& pace_;
  double time_ = 1000;
};

TEST(DecodePaceTest, SliceThreadsStayWhileDecodingKeepsUp) {
  const struct {
    int cores;
    double load;
  } cases[] = {{8, 0.1}, {8, 0.7}, {8, 0.85}, {1, 0.85}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cores << " cores, load " << c.load);
    DecodePace pace({.cores = c.cores});
    Stream stream(pace);
    stream.play(60, c.load);
    EXPECT_EQ(pace.wanted(), DecodeMode{});
    ASSERT_TRUE(pace.lastLoad());
    EXPECT_NEAR(*pace.lastLoad(), c.load, 0.01);
    EXPECT_NEAR(pace.frameInterval(), kInterval, 1e-6);
  }
}

// On a busy machine samples arrive in bursts after a stall: the frame interval is still the
// stream's, and stays unmeasured until enough samples came to say.
TEST(FrameIntervalMeterTest, TheIntervalIsTheStreamsWhenSamplesArriveInBursts) {
  const struct {
    const char* what;
    double interval;
    std::vector<double> gaps;  // repeated
  } cases[] = {
      {"10 fps, the first two together", 0.1, {0.001, 0.199, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
      {"10 fps, a 0.3 s stall then three at once", 0.1, {0.1, 0.1, 0.1, 0.1, 0.3, 0.001, 0.001}},
      {"60 fps in pairs", kInterval, {0.001, 2 * kInterval - 0.001}},
      {"60 fps, every sixth late by two intervals", kInterval,
       {kInterval, kInterval, kInterval, 3 * kInterval, 0.001, 0.001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameIntervalMeter meter;
    double arrival = 1000;
    for (int i = 0; i < 200; ++i) {
      meter.arrived(arrival);
      if (i < 8) {
        EXPECT_FALSE(meter.measured()) << "after " << i + 1 << " samples";
      }
      if (meter.measured()) {
        // Never so short that a picture of a stream keeping up would be taken for a backlog.
        EXPECT_GT(meter.interval(), 0.8 * c.interval) << "after " << i + 1 << " samples";
        EXPECT_LT(meter.interval(), 1.6 * c.interval) << "after " << i + 1 << " samples";
      }
      arrival += c.gaps[size_t(i) % c.gaps.size()];
    }
    EXPECT_TRUE(meter.measured());
  }
}

// A quiet machine's jitter is no reason for frame threads: a key frame's larger cost, a single
// stalled sample, the decoder's opening, each on a stream that keeps up with little room.
TEST(DecodePaceTest, SingleDearSamplesDoNotTakeFrameThreads) {
  const struct {
    const char* what;
    double load;   // of every other sample
    double cost;   // of the dear one, seconds
    double every;  // seconds between dear ones
    bool opening;  // the first dear one opened the decoder
  } cases[] = {
      {"key frames 5 intervals dear, each second", 0.75, 5 * kInterval, 1, false},
      {"key frames 3 intervals dear, each half second", 0.7, 3 * kInterval, 0.5, false},
      {"a 250 ms stall every 2 s", 0.75, 0.25, 2, false},
      {"a decoder opening for 400 ms", 0.8, 0.4, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodePace pace({.cores = 8});
    Stream stream(pace);
    stream.playWithSpikes(30, c.load, c.cost, c.every, c.opening);
    EXPECT_EQ(pace.wanted(), DecodeMode{});
  }
}

// Getting frame threads back takes a sync sample, which a host may send only every few seconds,
// so they go only once slice threads alone are predicted to keep up with room to spare, by what
// the decoding threads spent together, however little each call to the decoder took.
TEST(DecodePaceTest, FrameThreadsGoOnlyWhenSliceThreadsAloneWouldKeepUp) {
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double threadLoad;
    bool returns;
  } cases[] = {{1.1, false}, {0.9, false}, {0.65, false}, {unknown, false}, {0.5, true},
               {0.2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "threads' load " << c.threadLoad);
    DecodePace pace({.cores = 4});
    Stream stream(pace);
    stream.playUntilChange(5, 1.2);
    ASSERT_EQ(pace.wanted(), (DecodeMode{2, true}));
    // Each call takes a fifth of the frame interval: the threads work in parallel.
    stream.play(60, 0.2, true, c.threadLoad);
    if (c.returns) {
      EXPECT_EQ(pace.wanted(), DecodeMode{});
    } else {
      EXPECT_EQ(pace.wanted(), (DecodeMode{2, false}));
      if (!std::isnan(c.threadLoad)) {
        ASSERT_TRUE(pace.lastSliceLoad());
        EXPECT_NEAR(*pace.lastSliceLoad(), c.threadLoad, 0.01);
      }
    }
  }
}

// Behind: the fast settings at once and two frame threads; more threads only once the last
// change took effect and still fell behind, never more than the cores; then, kept up, the fast
// settings go first and slice threads alone come back after a while.
TEST(DecodePaceTest, BehindTakesFrameThreadsAndComesBackOnceItKeptUp) {
  DecodePace pace({.cores = 3});
  Stream stream(pace);
  EXPECT_NEAR(stream.playUntilChange(5, 1.2, false), 0.5, 0.05) << "one window of measuring";
  EXPECT_EQ(pace.wanted(), (DecodeMode{2, true}));

  // Waiting for its sync sample, the change is not stacked on.
  stream.play(2, 1.2, false);
  EXPECT_EQ(pace.wanted(), (DecodeMode{2, true}));
  pace.applied(pace.wanted());
  EXPECT_NEAR(stream.playUntilChange(5, 1.2), 0.5, 0.05);
  EXPECT_EQ(pace.wanted(), (DecodeMode{3, true}));
  stream.play(5, 1.2);
  EXPECT_EQ(pace.wanted(), (DecodeMode{3, true})) << "three cores";

  // The window still holds slow samples at first: about a window to measure, one to keep up.
  const double fastOff = stream.playUntilChange(5, 0.2);
  EXPECT_GE(fastOff, 0.8);
  EXPECT_LE(fastOff, 1.6);
  EXPECT_EQ(pace.wanted(), (DecodeMode{3, false}));
  EXPECT_NEAR(stream.playUntilChange(10, 0.2), 4.5, 0.05) << "5 s kept up in all";
  EXPECT_EQ(pace.wanted(), DecodeMode{});
}

// One core: frame threads would only add delay, so the fast settings are all there is.
TEST(DecodePaceTest, OneCoreOnlyTakesTheFastSettings) {
  DecodePace pace({.cores = 1});
  Stream stream(pace);
  stream.play(3, 1.5);
  EXPECT_EQ(pace.wanted(), (DecodeMode{0, true}));
  const double back = stream.playUntilChange(10, 0.2);
  EXPECT_GE(back, 5.5);
  EXPECT_LE(back, 6.1);
  EXPECT_EQ(pace.wanted(), DecodeMode{});
}

// A return to slice threads that falls behind again at once makes the next return wait twice as
// long, up to the longest wait; a return that held for longer than that resets the wait. A
// return still waiting for its sync sample is called off by falling behind.
TEST(DecodePaceTest, ReturnsThatDoNotHoldWaitLonger) {
  DecodePace pace({.cores = 4, .keptUpFor = 5, .longestWait = 12});
  Stream stream(pace);
  // How long a stream that keeps up takes to give the frame threads back, after falling behind.
  auto fallBehindAndRecover = [&] {
    stream.playUntilChange(5, 1.2);
    EXPECT_EQ(pace.wanted(), (DecodeMode{2, true}));
    double took = stream.playUntilChange(5, 0.2);
    EXPECT_EQ(pace.wanted(), (DecodeMode{2, false}));
    took += stream.playUntilChange(30, 0.2);
    EXPECT_EQ(pace.wanted(), DecodeMode{});
    return took;
  };
  const double waits[] = {5, 10, 12, 12};
  for (double wait : waits) {
    SCOPED_TRACE(wait);
    // A window to measure, then the wait.
    EXPECT_NEAR(fallBehindAndRecover(), wait + 0.5, 0.1);
  }
  // Slice threads alone held for longer than the longest wait: the next return waits 5 s again.
  stream.play(13, 0.7);
  EXPECT_NEAR(fallBehindAndRecover(), 5.5, 0.1);

  // Falling behind while the return waits for its sync sample keeps the threads.
  stream.play(13, 0.7);
  stream.playUntilChange(5, 1.2);
  stream.play(6, 0.2, false);
  ASSERT_EQ(pace.wanted(), DecodeMode{});
  stream.play(0.6, 1.2, false);
  EXPECT_EQ(pace.wanted(), (DecodeMode{2, true}));
}

}  // namespace
}  // namespace media
