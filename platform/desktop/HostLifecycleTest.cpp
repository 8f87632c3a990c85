#include "desktop/HostLifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "desktop/TestHostDelegate.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HostLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { lifecycle_.setDelegate(recorder_); }
  base::test::TaskEnvironment env_;
  std::shared_ptr<RecordingHostDelegate> recorder_ = std::make_shared<RecordingHostDelegate>();
  HostLifecycle lifecycle_;
};

TEST_F(HostLifecycleTest, FocusAndMinimisingGiveTheApplicationsState) {
  lifecycle_.setWindowFocused(true);
  lifecycle_.setWindowFocused(false);
  EXPECT_THAT(recorder_->log, ElementsAre("active")) << "a loss waits to see where focus goes";
  env_.fastForwardBy(HostLifecycle::kFocusSettleDelay);
  lifecycle_.setMinimized(true);
  lifecycle_.setMinimized(false);
  lifecycle_.setWindowFocused(true);
  EXPECT_THAT(recorder_->log,
              ElementsAre("active", "inactive", "background", "inactive", "active"));
}

TEST_F(HostLifecycleTest, FocusMovingToTheProgramsOwnWebPageKeepsItActive) {
  lifecycle_.setWindowFocused(true);
  lifecycle_.setWindowFocused(false);
  env_.fastForwardBy(HostLifecycle::kFocusSettleDelay / 2);
  lifecycle_.setCompanionFocused(true);
  env_.fastForwardBy(1);
  lifecycle_.setCompanionFocused(false);
  lifecycle_.setWindowFocused(true);
  env_.fastForwardBy(1);
  EXPECT_THAT(recorder_->log, ElementsAre("active"));
  // Leaving for another program entirely.
  lifecycle_.setWindowFocused(false);
  env_.fastForwardBy(1);
  EXPECT_THAT(recorder_->log, ElementsAre("active", "inactive"));
}

TEST_F(HostLifecycleTest, TerminatesOnceAndReportsNothingAfter) {
  lifecycle_.setWindowFocused(true);
  lifecycle_.setWindowFocused(false);  // a pending loss must not report after the end
  lifecycle_.terminate();
  lifecycle_.terminate();
  lifecycle_.setMinimized(true);
  env_.fastForwardBy(1);
  EXPECT_THAT(recorder_->log, ElementsAre("active", "background", "terminate"));
  EXPECT_TRUE(lifecycle_.isTerminating());
}

}  // namespace
}  // namespace desktop
