#include "base/Timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::Pointwise;

class TimerTest : public ::testing::Test {
 protected:
  double elapsed() const { return Clock::now() - start_; }

  test::TaskEnvironment env_;
  const double start_ = Clock::now();
};

TEST_F(TimerTest, RepeatingTimerFiresOncePerIntervalUnderFastForward) {
  struct Case {
    double interval;
    double span;
    int fires;
  };
  // Spans that are exact multiples must include the last firing despite rounding (3 * 0.1).
  for (const Case& c : {Case{0.1, 0.3, 3}, Case{0.25, 0.99, 3}, Case{1.0 / 60, 1.0, 60},
                        Case{1.0, 60.0, 60}, Case{2.0, 1.9, 0}}) {
    SCOPED_TRACE(c.interval);
    std::vector<double> times;
    const double begin = elapsed();
    auto timer =
        Timer::scheduledTimer(c.interval, true, [&](Timer&) { times.push_back(elapsed()); });
    env_.fastForwardBy(c.span);
    timer->invalidate();
    ASSERT_EQ(static_cast<int>(times.size()), c.fires);
    for (int i = 0; i < c.fires; ++i) EXPECT_NEAR(times[i] - begin, (i + 1) * c.interval, 1e-9);
  }
}

TEST_F(TimerTest, OneShotFiresOnceAtItsDateAndThenIsInvalid) {
  double firedAt = -1;
  int fires = 0;
  auto timer = Timer::scheduledTimer(60, false, [&](Timer& t) {
    ++fires;
    firedAt = elapsed();
    EXPECT_TRUE(t.isValid());
  });
  EXPECT_DOUBLE_EQ(timer->fireDate() - start_, 60);
  env_.fastForwardBy(59.999);
  EXPECT_EQ(fires, 0);
  env_.fastForwardBy(100);
  EXPECT_EQ(fires, 1);
  EXPECT_DOUBLE_EQ(firedAt, 60);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, InvalidatedTimersNeverFireAndReleaseTheirCallback) {
  auto target = std::make_shared<int>(0);
  auto pending = Timer::scheduledTimer(1, false, [target](Timer&) { ++*target; });
  int repeats = 0;
  auto repeating = Timer::scheduledTimer(1, true, [&](Timer& t) {
    if (++repeats == 2) t.invalidate();
  });
  // Invalidated by an earlier timer due at the same time.
  std::shared_ptr<Timer> victim;
  bool victimFired = false;
  Timer::scheduledTimer(3, false, [&](Timer&) { victim->invalidate(); });
  victim = Timer::scheduledTimer(3, false, [&](Timer&) { victimFired = true; });

  pending->invalidate();
  EXPECT_EQ(target.use_count(), 1);  // the timer no longer holds what its callback captured
  env_.fastForwardBy(10);
  EXPECT_EQ(*target, 0);
  EXPECT_EQ(repeats, 2);
  EXPECT_FALSE(repeating->isValid());
  EXPECT_FALSE(victimFired);
}

TEST_F(TimerTest, TimersAndDelayedTasksDueTogetherRunInTheOrderAdded) {
  std::vector<std::string> order;
  DispatchQueue::main().after(0.5, [&] { order.push_back("a"); });
  Timer::scheduledTimer(0.5, false, [&](Timer&) { order.push_back("b"); });
  DispatchQueue::main().after(0.5, [&] { order.push_back("c"); });
  DispatchQueue::main().after(0.2, [&] { order.push_back("first"); });
  env_.fastForwardBy(0.5);
  EXPECT_THAT(order, ElementsAre("first", "a", "b", "c"));
}

TEST_F(TimerTest, ToleranceLetsATimerWaitForALaterOneButNeverFiresEarly) {
  struct Case {
    double tolerance;
    double otherAt;
    double expectedAt;
  };
  // A timer due at 1.0 with a neighbour due at `otherAt`.
  for (const Case& c :
       {Case{0.0, 1.3, 1.0}, Case{0.5, 1.3, 1.3}, Case{0.2, 1.3, 1.0}, Case{0.5, 2.0, 1.0}}) {
    SCOPED_TRACE(c.tolerance);
    const double begin = elapsed();
    double firedAt = -1;
    double otherFiredAt = -1;
    auto timer = Timer::scheduledTimer(1.0, false, [&](Timer&) { firedAt = elapsed() - begin; });
    timer->setTolerance(c.tolerance);
    Timer::scheduledTimer(c.otherAt, false, [&](Timer&) { otherFiredAt = elapsed() - begin; });
    env_.fastForwardBy(3);
    EXPECT_NEAR(firedAt, c.expectedAt, 1e-9);
    EXPECT_NEAR(otherFiredAt, c.otherAt, 1e-9);
  }
}

TEST_F(TimerTest, LateFiringWithinToleranceDoesNotShiftARepeatingSchedule) {
  std::vector<double> times;
  auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { times.push_back(elapsed()); });
  timer->setTolerance(0.4);
  Timer::scheduledTimer(1.3, false, [](Timer&) {});
  env_.fastForwardBy(3.5);
  timer->invalidate();
  // The first firing waits for the neighbour at 1.3; later ones stay on the 1 s grid.
  EXPECT_THAT(times, Pointwise(DoubleNear(1e-9), std::vector<double>{1.3, 2.0, 3.0}));
}

TEST_F(TimerTest, FireRunsNowAndSetFireDateReschedules) {
  int oneShot = 0;
  auto once = Timer::scheduledTimer(10, false, [&](Timer&) { ++oneShot; });
  once->fire();
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->isValid());
  env_.fastForwardBy(20);
  EXPECT_EQ(oneShot, 1);

  std::vector<double> times;
  auto repeating = Timer::scheduledTimer(10, true, [&](Timer&) { times.push_back(elapsed()); });
  const double base = elapsed();
  repeating->fire();  // a repeating timer keeps its schedule
  repeating->setFireDate(Clock::now() + 1);
  env_.fastForwardBy(11.5);
  repeating->invalidate();
  EXPECT_THAT(times, Pointwise(DoubleNear(1e-9), std::vector<double>{base, base + 1, base + 11}));
}

}  // namespace
}  // namespace base
