#include "desktop/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/Clock.h"
#include "base/test/TaskEnvironment.h"

namespace desktop {
namespace {

struct PacedScreen {
  base::test::TaskEnvironment env;  // starts at 1000 s
  bool changed = false;
  std::vector<double> frames;
  std::vector<pollfd> fds;
  FramePacer pacer{[this] { return changed; },
                   [this] {
                     frames.push_back(base::Clock::now());
                     changed = false;
                   }};

  PacedScreen() { pacer.setFramesPerSecond(50); }  // 20 ms a frame

  void advanceTo(double t) { env.fastForwardBy(t - base::Clock::now()); }
  // A change at `t`; returns how long it waited until it was drawn (the loop otherwise idle).
  double changeAt(double t) {
    advanceTo(t);
    changed = true;
    const double wait = pacer.prepare(fds);
    env.fastForwardBy(wait);
    EXPECT_TRUE(pacer.dispatch({}));
    return wait;
  }
};

TEST(FramePacerTest, DrawsOnlyWhenSomethingChangedAndNeverTwiceWithinHalfARefresh) {
  PacedScreen s;
  EXPECT_EQ(s.pacer.prepare(s.fds), base::RunLoop::kNoLimit) << "nothing new: sleep without a limit";
  EXPECT_FALSE(s.pacer.dispatch({}));
  EXPECT_TRUE(s.fds.empty());

  EXPECT_EQ(s.changeAt(1000.001), 0) << "the first change is drawn at once";
  s.advanceTo(1000.006);
  s.changed = true;
  EXPECT_NEAR(s.pacer.prepare(s.fds), 0.005, 1e-9) << "5 ms after a frame: waits for half a refresh";
  EXPECT_FALSE(s.pacer.dispatch({}));
  s.env.fastForwardBy(0.005);
  EXPECT_EQ(s.pacer.prepare(s.fds), 0);
  EXPECT_TRUE(s.pacer.dispatch({}));
  EXPECT_EQ(s.frames.size(), 2u);

  // A change long after the last frame is drawn at once again.
  s.env.fastForwardBy(10);
  s.changed = true;
  EXPECT_EQ(s.pacer.prepare(s.fds), 0);
  s.pacer.setFramesPerSecond(0);  // ignored: the rate stays 50
  EXPECT_EQ(s.pacer.framesPerSecond(), 50);
}

// A picture is drawn when it arrives, whatever its phase against the refresh: there is no tick to
// wait for. Pictures at the display's rate with jitter all go straight to the screen.
TEST(FramePacerTest, PicturesAtTheDisplaysRateAreDrawnWhenTheyArriveWhateverTheirPhase) {
  PacedScreen s;
  // Up to 4.5 ms early or late (a quarter of the interval), in any order.
  const double jitter[] = {0.0, 0.0045, -0.004, 0.004, 0.001, -0.0045, 0.0, 0.0017, 0.0042, -0.002};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s.changeAt(1000.0137 + i * 0.02 + jitter[i]), 0) << "picture " << i;
  }
  // 11 ms after a frame, in what a fixed 20 ms grid would call the same interval.
  EXPECT_EQ(s.changeAt(1001.0137), 0);
  EXPECT_EQ(s.changeAt(1001.0247), 0);
}

// The loop was busy when a picture arrived and drew it late: the one right after it keeps half a
// refresh away, and the ones after that, arriving on their usual schedule, go straight to the
// screen again (a late frame pushes nothing after it back; no lasting delay builds up).
TEST(FramePacerTest, AFrameDrawnLatePushesNoLaterFrameBack) {
  PacedScreen s;
  EXPECT_EQ(s.changeAt(1000.005), 0);
  s.advanceTo(1000.025);
  s.changed = true;
  EXPECT_EQ(s.pacer.prepare(s.fds), 0);
  s.advanceTo(1000.039);  // busy for 14 ms before the loop draws it
  EXPECT_TRUE(s.pacer.dispatch({}));
  EXPECT_NEAR(s.changeAt(1000.045), 0.004, 1e-9) << "half a refresh after the late frame";
  for (int i = 3; i < 8; ++i) EXPECT_EQ(s.changeAt(1000.005 + i * 0.02), 0) << "picture " << i;
}

// Pictures from a source a little faster than the display (1 %), with now and then a frame drawn
// for the interface between two of them: the pictures still go to the screen when they arrive,
// apart from the one right after an interface frame (a little), and no wait builds up.
TEST(FramePacerTest, AFastSourceAndFramesForTheInterfaceBuildNoWait) {
  PacedScreen s;
  const double period = 0.02 / 1.01;
  double waited = 0;
  int waitedFor = 0;
  for (int i = 0; i < 300; ++i) {
    const double arrival = 1000.0031 + i * period;
    const double wait = s.changeAt(arrival);
    if (wait > 0) {
      waited += wait;
      ++waitedFor;
    }
    if (i % 50 == 10) {
      s.changeAt(arrival + 0.011);  // the interface changed between two pictures
      continue;
    }
    if (i > 270) {
      EXPECT_EQ(wait, 0) << "picture " << i;
    }
  }
  EXPECT_LE(waitedFor, 6) << "only the picture after each of the six interface frames waits";
  EXPECT_LT(waited, 6 * 0.0015);
}

// Something changing all the time (an animation, or pictures faster than the display) is drawn
// at about the display's rate: no more than 1.05 × `rate` + 2 frames in a second, none closer
// than half a refresh; a busy loop that draws late does not buy extra frames afterwards.
TEST(FramePacerTest, TheRateStaysBoundedWhenSomethingChangesAllTheTime) {
  for (const double busy : {0.0, 0.007, 0.016}) {
    PacedScreen s;
    s.advanceTo(1000.003);
    int step = 0;
    while (base::Clock::now() < 1002.003) {
      s.changed = true;
      s.env.fastForwardBy(s.pacer.prepare(s.fds));
      // Every third pass the loop is busy between noticing the change and drawing it.
      if (++step % 3 == 0) s.env.fastForwardBy(busy);
      s.pacer.dispatch({});
      s.env.fastForwardBy(0.0003);  // the draw itself
    }
    double minGap = 1;
    for (size_t i = 1; i < s.frames.size(); ++i) minGap = std::min(minGap, s.frames[i] - s.frames[i - 1]);
    EXPECT_GE(minGap, 0.01 - 1e-6) << "busy " << busy;
    for (size_t i = 0; i < s.frames.size(); ++i) {
      const auto inSecond = std::count_if(s.frames.begin() + i, s.frames.end(),
                                          [&](double t) { return t < s.frames[i] + 1; });
      ASSERT_LE(inSecond, 54) << "busy " << busy << ", second from frame " << i;
    }
    EXPECT_GE(s.frames.size(), busy > 0.01 ? 70u : 95u) << "busy " << busy;
  }
}

}  // namespace
}  // namespace desktop
