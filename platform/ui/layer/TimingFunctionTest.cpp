#include "ui/layer/TimingFunction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/view/ViewAnimation.h"

namespace ui {
namespace {

TEST(TimingFunctionTest, CurvesRunFromZeroToOneAtTheirOwnPace) {
  struct Case {
    const char* name;
    TimingFunction curve;
    double atHalf;  // reference values of these standard curves
  };
  const Case cases[] = {
      {"linear", TimingFunction::linear(), 0.5},
      {"ease in", TimingFunction::easeIn(), 0.3154},
      {"ease out", TimingFunction::easeOut(), 0.6846},
      {"ease in and out", TimingFunction::easeInEaseOut(), 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.curve.progress(-0.5), 0);
    EXPECT_EQ(c.curve.progress(0), 0);
    EXPECT_EQ(c.curve.progress(1), 1);
    EXPECT_EQ(c.curve.progress(2), 1);
    EXPECT_NEAR(c.curve.progress(0.5), c.atHalf, 1e-3);
    double last = 0;
    for (int i = 1; i <= 100; ++i) {
      const double p = c.curve.progress(i / 100.0);
      EXPECT_GE(p, last);
      last = p;
    }
  }
  // Ease-in is ease-out run backwards.
  for (double t : {0.1, 0.3, 0.7}) {
    EXPECT_NEAR(TimingFunction::easeIn().progress(t), 1 - TimingFunction::easeOut().progress(1 - t),
                1e-6);
  }
  EXPECT_NEAR(TimingFunction::forOptions(kAnimationOptionCurveEaseOut).progress(0.5), 0.6846, 1e-3);
  EXPECT_NEAR(TimingFunction::forOptions(kAnimationOptionBeginFromCurrentState).progress(0.25),
              TimingFunction::easeInEaseOut().progress(0.25), 1e-12);
}

TEST(TimingFunctionTest, SpringsOvershootOnlyWhenUnderdampedAndSettleByTheEnd) {
  struct Case {
    const char* name;
    double damping, velocity;
    bool overshoots;
  };
  const Case cases[] = {
      {"bouncy", 0.3, 0, true},
      {"the kit's bounce", 0.7, 0.7, true},
      {"critically damped", 1, 0, false},
      {"overdamped", 2.5, 0, false},
      {"critically damped, pushed hard", 1, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimingFunction spring = TimingFunction::spring(c.damping, c.velocity, 0.65);
    double highest = 0;
    for (int i = 1; i < 1000; ++i) highest = std::max(highest, spring.progress(i / 1000.0));
    EXPECT_EQ(highest > 1.0001, c.overshoots) << highest;
    EXPECT_NEAR(spring.progress(0.97), 1, 5e-3);
    EXPECT_EQ(spring.progress(1), 1);
    EXPECT_EQ(spring.progress(0), 0);
  }
  // The initial velocity shows at the start.
  EXPECT_GT(TimingFunction::spring(1, 10, 1).progress(0.02),
            TimingFunction::spring(1, 0, 1).progress(0.02));
}

}  // namespace
}  // namespace ui
