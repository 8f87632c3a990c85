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

}  // namespace
}  // namespace desktop
