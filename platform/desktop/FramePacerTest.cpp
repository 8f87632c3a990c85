#include "desktop/FramePacer.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"

namespace desktop {
namespace {

TEST(FramePacerTest, DrawsAtMostOncePerRefreshAndOnlyWhenSomethingChanged) {
  base::test::TaskEnvironment env;
  bool changed = false;
  int frames = 0;
  FramePacer pacer([&] { return changed; },
                   [&] {
                     ++frames;
                     changed = false;
                   });
  pacer.setFramesPerSecond(50);
  std::vector<pollfd> fds;

  EXPECT_EQ(pacer.prepare(fds), base::RunLoop::kNoLimit) << "nothing new: sleep without a limit";
  EXPECT_FALSE(pacer.dispatch({}));
  EXPECT_TRUE(fds.empty());

  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0) << "the first change is drawn at once";
  EXPECT_TRUE(pacer.dispatch({}));
  EXPECT_EQ(frames, 1);

  changed = true;
  env.fastForwardBy(0.005);
  EXPECT_NEAR(pacer.prepare(fds), 0.015, 1e-9) << "the next waits for the next refresh";
  EXPECT_FALSE(pacer.dispatch({}));
  env.fastForwardBy(0.015);
  EXPECT_EQ(pacer.prepare(fds), 0);
  EXPECT_TRUE(pacer.dispatch({}));
  EXPECT_EQ(frames, 2);

  // A change long after the last frame is drawn at once again.
  env.fastForwardBy(10);
  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0);
  pacer.setFramesPerSecond(0);  // ignored: the rate stays 50
  EXPECT_EQ(pacer.framesPerSecond(), 50);
}

// One frame per refresh interval, on a fixed grid: a picture arriving in an interval that has no
// frame yet is drawn at once, whatever its phase; a frame drawn late (the loop was busy) counts
// for the interval it was needed in and does not hold the next ones back.
TEST(FramePacerTest, OneFramePerIntervalAndNoWaitForAPictureInAFreshOne) {
  base::test::TaskEnvironment env;  // starts at 1000 s: an interval boundary at 50 Hz
  bool changed = false;
  int frames = 0;
  FramePacer pacer([&] { return changed; },
                   [&] {
                     ++frames;
                     changed = false;
                   });
  pacer.setFramesPerSecond(50);
  std::vector<pollfd> fds;
  env.fastForwardBy(0.019);  // late in the first interval
  changed = true;
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.0015);  // 1.5 ms later, in the next interval: drawn at once
  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0);
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.005);  // the same interval again: waits for the next
  changed = true;
  EXPECT_NEAR(pacer.prepare(fds), 0.0145, 1e-9);
  EXPECT_FALSE(pacer.dispatch({}));
  env.fastForwardBy(0.0145);
  EXPECT_TRUE(pacer.dispatch({}));
  EXPECT_EQ(frames, 3);

  // Needed at 1000.0645 but the loop got to it only at 1000.0825 (busy): the frame counts for the
  // interval it was needed in, so a change in the interval after is drawn at once.
  env.fastForwardBy(0.0245);  // t = 1000.0645
  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0);
  env.fastForwardBy(0.018);  // t = 1000.0825
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.0002);
  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0);
  EXPECT_TRUE(pacer.dispatch({}));
  EXPECT_EQ(frames, 5);
  // The interval of 1000.08 is now taken: the next frame waits until 1000.1.
  changed = true;
  EXPECT_NEAR(pacer.prepare(fds), 0.0173, 1e-9);
}

}  // namespace
}  // namespace desktop
