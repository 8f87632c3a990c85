// The program launched on the virtual clock with the fake transport, for tests that push the
// stream screen as the page does and drive it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ferrolink/HeldInputTracker.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/StreamViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "ui/app/Application.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Window.h"

namespace farview::testing {

class StreamScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate_ = std::make_shared<AppDelegate>();
    env_.app().application().setDelegate(delegate_);
    ASSERT_TRUE(env_.app().application().finishLaunching());
    env_.tasks().runUntilIdle();
    window_ = delegate_->window();
  }

  // A session a test left open would be closed by the next test's connect (one session at a time)
  // and show up in that test's transport record.
  void TearDown() override {
    for (const auto& controller : navigation()->viewControllers()) {
      auto screen = std::dynamic_pointer_cast<StreamRuntimeViewController>(controller);
      if (screen && !screen->isLeaving()) screen->backToMainFrame();
    }
    env_.tasks().fastForwardBy(1);
  }

  std::shared_ptr<ui::NavigationController> navigation() {
    return AppRouter::sharedRouter()->rootNavigationController();
  }

  // The stream screen for the page's "pc9", in front and laid out.
  std::shared_ptr<StreamViewController> push() {
    AppRouter::sharedRouter()->showStreamWithConfig(
        StreamSessionConfig::configWithBridgePayload({{"serviceId", "pc9"}}));
    env_.tasks().fastForwardBy(1);
    auto screen =
        std::dynamic_pointer_cast<StreamViewController>(navigation()->topViewController());
    if (screen) window_->layoutIfNeeded();
    return screen;
  }

  // What was held down on the host when the session closed.
  std::string heldAtClose() {
    std::vector<ferrolink::testing::RecordedCall> all = env_.transport().calls();
    auto close = std::find_if(all.begin(), all.end(), [](const auto& c) {
      return c.function == "vivuv_close";
    });
    if (close == all.end()) return "not closed";
    return ferrolink::testing::HeldInputTracker::heldAfter(
               {all.data(), size_t(close - all.begin())})
        .describe();
  }

  ShellTestEnvironment env_;
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace farview::testing
