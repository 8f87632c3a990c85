#include "base/ProcessInfo.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

namespace base {
namespace {

class ProcessInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ProcessInfo::processInfo().arguments(); }
  void TearDown() override { ProcessInfo::processInfo().setArguments(saved_); }
  std::vector<std::string> saved_;
};

TEST_F(ProcessInfoTest, ArgumentsDefaultToTheRealCommandLine) {
  ASSERT_FALSE(saved_.empty());
  std::string name = ProcessInfo::processInfo().processName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_TRUE(saved_.front().ends_with(name)) << saved_.front();
  EXPECT_EQ(ProcessInfo::processInfo().processIdentifier(), getpid());
}

TEST_F(ProcessInfoTest, MainSetsTheArguments) {
  const char* argv[] = {"/opt/farview/bin/farview", "-Key", "value"};
  ProcessInfo::processInfo().setArguments(3, argv);
  EXPECT_EQ(ProcessInfo::processInfo().arguments(),
            (std::vector<std::string>{"/opt/farview/bin/farview", "-Key", "value"}));
  EXPECT_EQ(ProcessInfo::processInfo().processName(), "farview");
}

TEST_F(ProcessInfoTest, EnvironmentIsReadLive) {
  ASSERT_EQ(setenv("FARVIEW_PROCESS_INFO_TEST", "a=b", 1), 0);
  EXPECT_EQ(ProcessInfo::processInfo().environmentValue("FARVIEW_PROCESS_INFO_TEST"), "a=b");
  EXPECT_EQ(ProcessInfo::processInfo().environment().at("FARVIEW_PROCESS_INFO_TEST"), "a=b");
  unsetenv("FARVIEW_PROCESS_INFO_TEST");
  EXPECT_EQ(ProcessInfo::processInfo().environmentValue("FARVIEW_PROCESS_INFO_TEST"), std::nullopt);
}

}  // namespace
}  // namespace base
