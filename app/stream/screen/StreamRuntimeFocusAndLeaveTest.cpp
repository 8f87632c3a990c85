// Two faults the program's end-to-end run found, held here on the virtual clock: the keyboard
// reaches the host without anyone making the stream view first responder, and a leave while the
// failure alert is still coming in leaves no alert over the page.
#include <gtest/gtest.h>

#include <memory>

#include "base/NotificationCenter.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/StreamViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/screen/StreamScreenFixture.h"
#include "ui/app/Application.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

class StreamRuntimeFocusAndLeaveTest : public testing::StreamScreenFixture {};

TEST_F(StreamRuntimeFocusAndLeaveTest, HardwareKeysReachTheHostOnceTheScreenIsShown) {
  auto screen = push();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->streamView()->isFirstResponder());
  ui::testing::EventDriver driver(window_);
  driver.keyDown(ui::testing::EventDriver::keyForCharacter('a'));
  driver.keyUp(ui::testing::EventDriver::keyForCharacter('a'));
  EXPECT_EQ(env_.transport().count("vivuv_send_keyboard_event"), 2u);
}

TEST_F(StreamRuntimeFocusAndLeaveTest, LeavingWhileTheFailureAlertComesInTakesTheAlertAlong) {
  auto screen = push();
  ASSERT_TRUE(screen);
  screen->launchFailed("Auth Failed.");
  env_.tasks().fastForwardBy(0.06);
  std::shared_ptr<ui::AlertController> alert = screen->failureAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->isBeingPresented()) << "the alert is still fading in";

  // Minimised: the application goes to the background and the screen leaves at once.
  base::NotificationCenter::defaultCenter().post(ui::Application::kDidEnterBackgroundNotification);
  env_.tasks().fastForwardBy(2);
  auto navigation = AppRouter::sharedRouter()->rootNavigationController();
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
  EXPECT_FALSE(navigation->presentedViewController());
  EXPECT_FALSE(alert->presentingViewController()) << "the alert stayed over the page";
  EXPECT_EQ(window_->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
}

}  // namespace
}  // namespace farview
