#include "desktop/TerminationSignalSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace desktop {
namespace {

using ::testing::ElementsAre;

std::atomic<int> g_previousHandlerCalls{0};
void previousHandler(int) { g_previousHandlerCalls.fetch_add(1); }

TEST(TerminationSignalSourceTest, SignalsArriveOnTheLoopAndThePreviousHandlersComeBack) {
  struct sigaction previous {};
  previous.sa_handler = previousHandler;
  sigemptyset(&previous.sa_mask);
  struct sigaction savedTerm {};
  struct sigaction savedInt {};
  sigaction(SIGTERM, &previous, &savedTerm);
  sigaction(SIGINT, &previous, &savedInt);

  auto loop = base::RunLoop::create();
  std::vector<int> received;
  {
    auto source =
        std::make_shared<TerminationSignalSource>([&](int signal) { received.push_back(signal); });
    loop->addSource(source);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
    // The pipe is readable already, so this pass does not sleep.
    loop->runOnce(30);
    EXPECT_THAT(received, ElementsAre(SIGTERM, SIGINT));
    EXPECT_EQ(g_previousHandlerCalls.load(), 0);
    loop->removeSource(source);
  }
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(g_previousHandlerCalls.load(), 1);

  sigaction(SIGTERM, &savedTerm, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
}

}  // namespace
}  // namespace desktop
