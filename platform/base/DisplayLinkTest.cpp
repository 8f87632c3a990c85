#include "base/DisplayLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

TEST(DisplayLinkTest, DeliversFramesAtThePreferredRateWithTimestamps) {
  test::TaskEnvironment env;
  const double start = Clock::now();
  std::vector<double> stamps;
  bool targetsOk = true;
  auto link = DisplayLink::create([&](DisplayLink& l) {
    stamps.push_back(l.timestamp() - start);
    const double frame =
        l.preferredFramesPerSecond() ? 1.0 / l.preferredFramesPerSecond() : 1.0 / 60;
    if (std::abs(l.targetTimestamp() - l.timestamp() - frame) > 1e-9) targetsOk = false;
  });
  link->addToRunLoop(RunLoop::main());
  env.fastForwardBy(1);
  EXPECT_EQ(stamps.size(), 60u);
  EXPECT_NEAR(stamps[0], 1.0 / 60, 1e-9);

  link->setPreferredFramesPerSecond(120);
  stamps.clear();
  env.fastForwardBy(1);
  EXPECT_EQ(stamps.size(), 120u);
  EXPECT_TRUE(targetsOk);

  link->setPaused(true);
  stamps.clear();
  env.fastForwardBy(1);
  EXPECT_TRUE(stamps.empty());
  link->setPaused(false);
  env.fastForwardBy(0.5);
  EXPECT_EQ(stamps.size(), 60u);
}

TEST(DisplayLinkTest, InvalidateFromTheCallbackStopsFrames) {
  test::TaskEnvironment env;
  int frames = 0;
  auto link = DisplayLink::create([&](DisplayLink& l) {
    if (++frames == 3) l.invalidate();
  });
  link->addToRunLoop(RunLoop::main());
  env.fastForwardBy(1);
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(link->isValid());
}

}  // namespace
}  // namespace base
