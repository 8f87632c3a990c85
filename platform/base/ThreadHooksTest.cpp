#include "base/ThreadHooks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/DispatchQueue.h"
#include "base/Semaphore.h"

namespace base {
namespace {

thread_local bool tSetUp = false;
std::atomic<int> gStarts{0};

// A worker runs the start hook before its job (workers already running too, before their next
// one), and only once.
TEST(ThreadHooksTest, BaseWorkersRunTheStartHookBeforeTheirJobs) {
  ThreadHooks::set(
      [] {
        tSetUp = true;
        ++gStarts;
      },
      nullptr);
  std::atomic<int> setUp{0};
  Semaphore done(0);
  constexpr int kJobs = 8;
  for (int i = 0; i < kJobs; ++i) {
    DispatchQueue::global().async([&] {
      if (tSetUp) ++setUp;
      done.signal();
    });
  }
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(done.wait(10));
  EXPECT_EQ(setUp.load(), kJobs);
  EXPECT_GE(gStarts.load(), 1);
  EXPECT_LE(gStarts.load(), kJobs);  // once per thread, not per job
  ThreadHooks::set(nullptr, nullptr);
}

}  // namespace
}  // namespace base
