/*
 * Checks the stream screen from its making to its exit, with the shell's test environment in place
 * of a real transport and clock. The first two tests make the screen directly and look at the
 * adapter it holds and at the service id that ends up in the key-value store. The last launches
 * the whole application, lets the router push the screen and follows connection, rotation and exit
 * by moving the task clock forward in steps.
 */
#include "shell/StreamViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "kit/AppNavigationController.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamSessionModuleAdapter.h"
#include "stream/settings/Settings.h"
#include "ui/app/Device.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

class StreamViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default store is fetched after initialize(); the tests read the current service id back
    // from that store.
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    store_ = base::KeyValueStore::defaultStore();
    ASSERT_TRUE(store_);
  }
  std::optional<std::string> currentServiceId() const {
    return store_->getStringForKey(DLCCurrentConnectServiceId);
  }

  // Declared first, so it is built before the store pointer and destroyed after it.
  testing::ShellTestEnvironment env_;
  std::shared_ptr<base::KeyValueStore> store_;
};

TEST_F(StreamViewControllerTest, HandsTheRequestToTheScreenThroughItsAdapter) {
  // The service id "pc1" comes out as "kelvo018pc1", and the rawPassword field becomes the token.
  const StreamSessionConfig config = StreamSessionConfig::configWithBridgePayload(
      {{"serviceId", "pc1"}, {"clientID", "c1"}, {"rawPassword", "secret"}});
  auto screen = StreamViewController::create(config);

  EXPECT_EQ(screen->sessionConfig().serviceId(), "kelvo018pc1");
  const auto& adapter = screen->moduleAdapter();
  ASSERT_TRUE(adapter);
  EXPECT_EQ(screen->interface(), adapter);
  EXPECT_EQ(adapter->targetVC().lock(), screen);
  ASSERT_TRUE(adapter->streamConfigModel());
  EXPECT_EQ(adapter->streamConfigModel()->serviceId(), "kelvo018pc1");
  EXPECT_EQ(adapter->streamConfigModel()->clientId(), "c1");
  EXPECT_EQ(adapter->streamConfigModel()->token(), "secret");
  EXPECT_EQ(currentServiceId(), "kelvo018pc1");

  // The adapter's link back does not keep the screen.
  std::weak_ptr<StreamViewController> weak = screen;
  // `adapter` is a reference to a member of the screen, so it must not be used after this reset.
  screen.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(StreamViewControllerTest, OnlyAServiceIdThatIsNotBlankBecomesCurrent) {
  // An empty payload still gives a service id, the bare prefix "kelvo018", which is the value the
  // blank ids below must leave in the store.
  auto screen = StreamViewController::create(StreamSessionConfig::configWithBridgePayload({}));
  ASSERT_EQ(currentServiceId(), "kelvo018");

  // The blanks include the ideographic space U+3000, so a check for ASCII spaces alone would not
  // pass. The new adapter is taken in each case; only the stored id stays as it was.
  for (const std::string serviceId : {"", " \t\u3000", "\n"}) {
    auto model = std::make_shared<DeviceConfirmStreamConfigModel>();
    model->setServiceId(serviceId);
    auto adapter = std::make_shared<StreamSessionModuleAdapter>();
    adapter->setStreamConfigModel(model);
    screen->setInterface(adapter);
    EXPECT_EQ(screen->interface(), adapter);
    EXPECT_EQ(currentServiceId(), "kelvo018");
  }

  auto model = std::make_shared<DeviceConfirmStreamConfigModel>();
  model->setServiceId(" kelvo018pc2 ");
  auto adapter = std::make_shared<StreamSessionModuleAdapter>();
  adapter->setStreamConfigModel(model);
  screen->setInterface(adapter);
  EXPECT_EQ(currentServiceId(), " kelvo018pc2 ") << "stored as received";
}

// Pushed by the router, the screen connects in landscape; its quick menu's exit brings the home
// page back in portrait, once however often it is asked.
TEST_F(StreamViewControllerTest, ConnectsInLandscapeAndLeavesOnce) {
  auto delegate = std::make_shared<AppDelegate>();
  env_.app().application().setDelegate(delegate);
  // The delegate is set before launch finishes, because launching through it is what makes the
  // window read below.
  ASSERT_TRUE(env_.app().application().finishLaunching());
  env_.tasks().runUntilIdle();
  std::shared_ptr<ui::Window> window = delegate->window();
  ASSERT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);

  auto router = AppRouter::sharedRouter();
  router->showStreamWithConfig(StreamSessionConfig::configWithBridgePayload({}));
  env_.tasks().fastForwardBy(1);
  auto screen = std::dynamic_pointer_cast<StreamViewController>(
      router->rootNavigationController()->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->streamConnectionStatusText(), "连接中");
  EXPECT_EQ(env_.transport().count("vivuv_connect"), 1u);
  EXPECT_TRUE(screen->indicator()->isAnimating());
  EXPECT_TRUE(delegate->allowRotation());
  EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kLandscapeRight);
  EXPECT_TRUE(router->rootNavigationController()->isNavigationBarHidden());
  EXPECT_TRUE(router->rootNavigationController()->disableBackPanGesture())
      << "only the exit leaves: a swipe would skip turning back to portrait";

  // Taken as a baseline, so that the later check counts only closes caused by the exit.
  const size_t closes = env_.transport().count("vivuv_close");
  screen->floatingMenu()->exitAction()();
  screen->floatingMenu()->exitAction()();
  EXPECT_FALSE(delegate->allowRotation());
  // This short step separates the two stages of leaving: the close has been sent, yet the stack
  // still holds two controllers. The longer step below completes the pop and the turn to portrait.
  env_.tasks().fastForwardBy(0.05);
  EXPECT_EQ(env_.transport().count("vivuv_close"), closes + 1) << "closed once, before the pop";
  EXPECT_EQ(router->rootNavigationController()->viewControllers().size(), 2u);
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(router->rootNavigationController()->viewControllers().size(), 1u);
  EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
  EXPECT_EQ(ui::Device::current()->orientation(), ui::DeviceOrientation::kPortrait);

  std::weak_ptr<StreamViewController> weak = screen;
  // The test's own strong reference has to go first; the clock then moves on so that tasks still
  // holding the screen can finish before the check.
  screen.reset();
  env_.tasks().fastForwardBy(1);
  EXPECT_TRUE(weak.expired()) << "a left screen is let go";
}

}  // namespace
}  // namespace farview
