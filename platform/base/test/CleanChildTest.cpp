#include "base/test/CleanChild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace base::test {
namespace {

// The helper process runs this test alone; in the test process it has nothing to do.
TEST(CleanChildHelper, Serve) {
  serveCleanChildrenIfHelper();
  GTEST_SKIP() << "runs only as the clean child helper";
}

const bool registered = [] {
  registerCleanChild("clean-child/echo", [](const std::string& argument, int reportFd) {
    // The helper (this child's parent) must have one thread: forking it copies no held lock.
    size_t threads = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(getppid()) + "/task", error)) {
      ++threads;
    }
    const std::string report = argument + " " + std::to_string(threads);
    return ::write(reportFd, report.data(), report.size()) == ssize_t(report.size()) ? 7 : 1;
  });
  registerCleanChild("clean-child/crash", [](const std::string&, int) {
    ::raise(SIGKILL);
    return 0;
  });
  registerCleanChild("clean-child/wait-for-ever", [](const std::string&, int) {
    for (;;) ::pause();
    return 0;
  });
  return true;
}();

// A child's exit code, report, crash or hang all come back; a hang ends at the limit.
TEST(CleanChildTest, OutcomesComeBackAndAHangIsBounded) {
  const CleanChildResult echo = runCleanChild("clean-child/echo", "a\tb\nc");
  EXPECT_EQ(echo.exitCode, 7);
  EXPECT_FALSE(echo.hung);
  EXPECT_EQ(echo.report, "a\tb\nc 1");
  const CleanChildResult crash = runCleanChild("clean-child/crash");
  EXPECT_EQ(crash.signal, SIGKILL);
  const CleanChildResult hang = runCleanChild("clean-child/wait-for-ever", {}, 1);
  EXPECT_TRUE(hang.hung);
  EXPECT_EQ(runCleanChild("clean-child/echo", "again").report, "again 1") << "the helper goes on";
}

}  // namespace
}  // namespace base::test
