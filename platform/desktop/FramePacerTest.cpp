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
  EXPECT_NEAR(pacer.prepare(fds), 0.010, 1e-9)
      << "the next waits until a quarter period before the next refresh";
  EXPECT_FALSE(pacer.dispatch({}));
  env.fastForwardBy(0.010);
  EXPECT_EQ(pacer.prepare(fds), 0);
  EXPECT_TRUE(pacer.dispatch({}));
  EXPECT_EQ(frames, 2);
  changed = true;
  env.fastForwardBy(0.005);
  EXPECT_NEAR(pacer.prepare(fds), 0.015, 1e-9) << "drawn early, the grid is kept: 40 ms less 5";

  // A change long after the last frame is drawn at once again.
  env.fastForwardBy(10);
  changed = true;
  EXPECT_EQ(pacer.prepare(fds), 0);
  pacer.setFramesPerSecond(0);  // ignored: the rate stays 50
  EXPECT_EQ(pacer.framesPerSecond(), 50);
}

// A frame drawn late because the loop was busy does not push the frames after it back: pictures
// arriving at the display's rate would otherwise wait a little longer after every busy moment.
TEST(FramePacerTest, ALateFrameKeepsTheRefreshGrid) {
  base::test::TaskEnvironment env;
  int frames = 0;
  FramePacer pacer([] { return true; }, [&] { ++frames; });
  pacer.setFramesPerSecond(50);
  std::vector<pollfd> fds;
  EXPECT_TRUE(pacer.dispatch({}));  // t = 0
  env.fastForwardBy(0.023);         // drawn 3 ms after its time
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.013);  // 4 ms before the next one's time
  EXPECT_EQ(pacer.prepare(fds), 0) << "the next is due at 40 ms, on the grid";
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.014);  // t = 50 ms: the frame of 60 ms may not come yet
  EXPECT_FALSE(pacer.dispatch({}));

  // Late by a quarter period or more: a new grid starts there, never two frames back to back.
  env.fastForwardBy(0.016);  // t = 66 ms, 6 ms after its time
  EXPECT_TRUE(pacer.dispatch({}));
  env.fastForwardBy(0.005);
  EXPECT_FALSE(pacer.dispatch({}));
  EXPECT_NEAR(pacer.prepare(fds), 0.010, 1e-9) << "due at 86 ms, from 81 ms";
  EXPECT_EQ(frames, 4);
}

}  // namespace
}  // namespace desktop
