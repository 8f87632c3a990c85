#include "base/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace base {
namespace {

class FixedSource : public Clock::Source {
 public:
  double now() override { return t; }
  double wallTime() override { return 1e9 + t; }
  void sleepFor(double seconds) override { t += seconds; }
  double t = 5;
};

TEST(ClockTest, RealClocksAreMonotonicAndNearTheEpochNow) {
  const double a = Clock::now();
  const double b = Clock::now();
  EXPECT_LE(a, b);
  // Sometime after 2023 and before 2100.
  EXPECT_GT(Clock::wallTime(), 1.7e9);
  EXPECT_LT(Clock::wallTime(), 4.1e9);
}

TEST(ClockTest, InstalledSourceReplacesTimeAndSleepUntilRemoved) {
  FixedSource source;
  ASSERT_EQ(Clock::setSource(&source), nullptr);
  EXPECT_EQ(Clock::now(), 5);
  EXPECT_EQ(Clock::wallTime(), 1e9 + 5);
  Clock::sleepFor(3600);  // must not block: the source only advances
  EXPECT_EQ(Clock::now(), 3605);
  Clock::sleepFor(-2);  // ignored before reaching the source
  Clock::sleepFor(std::nan(""));
  EXPECT_EQ(Clock::now(), 3605);
  EXPECT_EQ(Clock::setSource(nullptr), &source);
  EXPECT_GT(Clock::wallTime(), 1.7e9);
}

}  // namespace
}  // namespace base
