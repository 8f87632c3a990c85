#include "base/Semaphore.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/test/TaskEnvironment.h"

namespace base {
namespace {

TEST(SemaphoreTest, CountsAndTimesOutInVirtualTime) {
  test::TaskEnvironment env;
  Semaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_TRUE(semaphore.tryWait());
  EXPECT_FALSE(semaphore.tryWait());
  const double before = Clock::now();
  EXPECT_FALSE(semaphore.wait(5));  // nothing signals: gives up after 5 virtual seconds
  EXPECT_DOUBLE_EQ(Clock::now() - before, 5);

  DispatchQueue::global().after(2, [&] { semaphore.signal(); });
  EXPECT_TRUE(semaphore.wait(10));
  EXPECT_DOUBLE_EQ(Clock::now() - before, 7);
  EXPECT_EQ(semaphore.value(), 0);
}

TEST(SemaphoreTest, RealThreadsHandOverEveryUnit) {
  Semaphore items(0);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) items.signal();
  });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(items.wait(30));
  producer.join();
  EXPECT_FALSE(items.wait(0.01));
}

}  // namespace
}  // namespace base
