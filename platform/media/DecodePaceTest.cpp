#include "media/DecodePace.h"

#include <gtest/gtest.h>

namespace media {
namespace {

constexpr double kInterval = 1.0 / 60;

// A stream at 60 frames a second in virtual time, each sample taking `load` of its interval to
// decode; the pace's wanted threads are applied at once, as a sync sample would.
class Stream {
 public:
  explicit Stream(DecodePace& pace) : pace_(pace) {}
  // Plays `seconds` of stream.
  void play(double seconds, double load, bool applyThreads = true) {
    for (double end = time_ + seconds; time_ < end; time_ += kInterval) {
      pace_.sampleDecoded(time_, time_, time_ + load * kInterval);
      if (applyThreads) pace_.applied(pace_.wanted());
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
