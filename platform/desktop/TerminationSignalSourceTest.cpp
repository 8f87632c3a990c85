#include "desktop/TerminationSignalSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <vector>

namespace desktop {
namespace {

using ::testing::ElementsAreArray;

std::atomic<int> g_previousHandlerCalls{0};
void previousHandler(int) { g_previousHandlerCalls.fetch_add(1); }

// Every signal that ends a session the ordinary way (a kill, ^C, a closed terminal, ^\) arrives
// on the loop, and the handlers that were there before come back.
TEST(TerminationSignalSourceTest, SignalsArriveOnTheLoopAndThePreviousHandlersComeBack) {
  constexpr auto& signals = TerminationSignalSource::kSignals;
  EXPECT_THAT(signals, ::testing::UnorderedElementsAre(SIGTERM, SIGINT, SIGHUP, SIGQUIT));
  struct sigaction previous {};
  previous.sa_handler = previousHandler;
  sigemptyset(&previous.sa_mask);
  std::array<struct sigaction, signals.size()> saved{};
  for (size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &previous, &saved[i]);

  auto loop = base::RunLoop::create();
  std::vector<int> received;
  {
    auto source =
        std::make_shared<TerminationSignalSource>([&](int signal) { received.push_back(signal); });
    loop->addSource(source);
    loop->runOnce(0);  // the loop serves the source from here on
    for (int signal : signals) ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(received.empty()) << "nothing runs inside the signal handler";
    // The pipe is readable already, so this pass does not sleep.
    loop->runOnce(30);
    EXPECT_THAT(received, ElementsAreArray(signals));
    EXPECT_EQ(g_previousHandlerCalls.load(), 0);
    loop->removeSource(source);
  }
  for (int signal : signals) ASSERT_EQ(raise(signal), 0);
  EXPECT_EQ(g_previousHandlerCalls.load(), static_cast<int>(signals.size()));

  for (size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &saved[i], nullptr);
}

// While the program is still starting (its loop has not served the source yet), a signal ends it
// at once rather than waiting for a loop that may be long in coming.
TEST(TerminationSignalSourceTest, ASignalBeforeTheLoopRunsEndsTheProcessAtOnce) {
  auto loop = base::RunLoop::create();
  auto source = std::make_shared<TerminationSignalSource>([](int) {});
  loop->addSource(source);
  for (int signal : {SIGTERM, SIGINT}) {
    // The child only raises: it allocates nothing another thread's lock could hold at the fork.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      raise(signal);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
  }
  loop->removeSource(source);
}

}  // namespace
}  // namespace desktop
