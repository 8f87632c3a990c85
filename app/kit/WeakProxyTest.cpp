#include "kit/WeakProxy.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"

namespace farview {
namespace {

class Counter {
 public:
  int fired = 0;
  void fire() { ++fired; }
  void fireWith(base::Timer& timer) {
    ++fired;
    if (fired == 2) timer.invalidate();
  }
  int twice(int n) const { return 2 * n; }
};

TEST(WeakProxyTest, CallsReachTheTargetOnlyWhileItLives) {
  auto counter = std::make_shared<Counter>();
  auto proxy = WeakProxy<Counter>::proxyWithTarget(counter);
  EXPECT_EQ(proxy.target(), counter);
  EXPECT_EQ(proxy.call(&Counter::twice, 21), 42);
  proxy.call(&Counter::fire);
  EXPECT_EQ(counter->fired, 1);
  counter.reset();
  EXPECT_EQ(proxy.target(), nullptr);
  EXPECT_EQ(proxy.call(&Counter::twice, 21), 0);
  proxy.call(&Counter::fire);  // nothing to call, nothing happens
}

TEST(WeakProxyTest, ATimerDoesNotKeepItsTargetAndFiresForNobodyWithoutEffect) {
  base::test::TaskEnvironment env;
  auto counter = std::make_shared<Counter>();
  std::weak_ptr<Counter> watch = counter;
  auto timer = WeakProxy(counter).scheduledTimer(2, false, &Counter::fire);
  counter.reset();
  EXPECT_TRUE(watch.expired()) << "the timer must not keep its target";
  env.fastForwardBy(3);
  EXPECT_FALSE(timer->isValid());
}

TEST(WeakProxyTest, ARepeatingTimerStopsOnceItsTargetIsGone) {
  base::test::TaskEnvironment env;
  auto counter = std::make_shared<Counter>();
  auto timer = WeakProxy(counter).scheduledTimer(1, true, &Counter::fire);
  env.fastForwardBy(2.5);
  EXPECT_EQ(counter->fired, 2);
  counter.reset();
  env.fastForwardBy(1);
  EXPECT_FALSE(timer->isValid());
}

TEST(WeakProxyTest, ATargetMethodMayTakeTheTimer) {
  base::test::TaskEnvironment env;
  auto counter = std::make_shared<Counter>();
  auto timer = WeakProxy(counter).scheduledTimer(1, true, &Counter::fireWith);
  env.fastForwardBy(5);
  EXPECT_EQ(counter->fired, 2) << "invalidated inside its own firing";
  EXPECT_FALSE(timer->isValid());
}

}  // namespace
}  // namespace farview
