#include "shell/AppRouter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/StreamViewController.h"
#include "shell/WebShellViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/session/StreamSessionConfig.h"
#include "ui/app/Device.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/TabBarController.h"
#include "ui/controller/ViewController.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/WebView.h"

namespace farview {
namespace {

using Stack = std::vector<std::shared_ptr<ui::ViewController>>;

class AppRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.app().application().setURLOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }

  // The router with its window shown, as after start-up.
  void start() {
    router_->attachWindow(window_);
    router_->showLoginRoot();
    window_->makeKeyAndVisible();
    env_.tasks().runUntilIdle();
  }
  Stack stack() const {
    const auto& root = router_->rootNavigationController();
    return root ? root->viewControllers() : Stack{};
  }
  static StreamSessionConfig request(const std::string& serviceId) {
    return StreamSessionConfig::configWithBridgePayload({{"serviceId", serviceId}});
  }

  testing::ShellTestEnvironment env_;
  std::shared_ptr<AppRouter> router_ = AppRouter::sharedRouter();
  std::shared_ptr<ui::Window> window_ =
      std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
  std::vector<std::string> opened_;
};

TEST_F(AppRouterTest, SharedRouterIsOneInstance) {
  EXPECT_EQ(AppRouter::sharedRouter(), AppRouter::sharedRouter());
}

TEST_F(AppRouterTest, LoginRootIsTheHomePageUnderAHiddenBar) {
  router_->showLoginRoot();
  EXPECT_FALSE(router_->rootNavigationController()) << "nothing without a window";

  start();
  const auto& root = router_->rootNavigationController();
  ASSERT_TRUE(root);
  EXPECT_EQ(window_->rootViewController(), root);
  EXPECT_TRUE(root->isNavigationBarHidden());
  ASSERT_EQ(stack().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<WebShellViewController>(stack()[0]));
}

TEST_F(AppRouterTest, StreamRequestBuildsTheRootOnDemand) {
  router_->showStreamWithConfig(request("pc1"));
  EXPECT_FALSE(router_->rootNavigationController()) << "nothing without a window";

  router_->attachWindow(window_);
  router_->showStreamWithConfig(request("pc1"));
  ASSERT_EQ(stack().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<WebShellViewController>(stack()[0]));
  auto screen = std::dynamic_pointer_cast<StreamViewController>(stack()[1]);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->sessionConfig().serviceId(), "kelvo018pc1");
  EXPECT_TRUE(router_->rootNavigationController()->isNavigationBarHidden());
}

// One transport session per process: a request while a stream screen is on the stack would start
// a second connection, so it is ignored until that screen has gone.
TEST_F(AppRouterTest, SecondStreamRequestIsIgnoredWhileAStreamScreenIsOnTheStack) {
  start();
  router_->showStreamWithConfig(request("pc1"));
  env_.tasks().fastForwardBy(1);
  const Stack first = stack();
  ASSERT_EQ(first.size(), 2u);

  router_->showStreamWithConfig(request("pc2"));
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(stack(), first);

  std::static_pointer_cast<StreamViewController>(first[1])->backToMainFrame();
  router_->showStreamWithConfig(request("pc2"));
  EXPECT_EQ(stack(), first) << "still ignored while the screen is leaving";
  env_.tasks().fastForwardBy(1);
  ASSERT_EQ(stack().size(), 1u);

  router_->showStreamWithConfig(request("pc2"));
  ASSERT_EQ(stack().size(), 2u);
  EXPECT_EQ(std::static_pointer_cast<StreamViewController>(stack()[1])->sessionConfig().serviceId(),
            "kelvo018pc2");
}

TEST_F(AppRouterTest, OutsidePagesOpenInTheBrowserOrWithTheDesktop) {
  start();
  struct Case {
    std::string url;
    bool inApp;
    bool toOpener;
  };
  const std::vector<Case> cases = {
      {"https://example.com/help", true, false},
      {"HTTPS://EXAMPLE.COM/", true, false},
      {"Http://example.com", true, false},
      {"mailto:support@example.com", false, true},
      {"farview-custom:open?x=1", false, true},
      {"file:///tmp/help.html", false, true},
      {"", false, false},
      {"https://example.com/with space", false, false},
      {"example.com/no-scheme", false, false},
      {"1http://example.com", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t browsers = env_.web().browserURLs().size();
    const size_t opened = opened_.size();
    router_->presentWebPage(c.url);
    env_.tasks().runUntilIdle();
    EXPECT_EQ(env_.web().browserURLs().size(), browsers + (c.inApp ? 1 : 0));
    if (c.inApp) {
      EXPECT_EQ(env_.web().browserURLs().back(), c.url);
    }
    EXPECT_EQ(opened_.size(), opened + (c.toOpener ? 1 : 0));
    if (c.toOpener) {
      EXPECT_EQ(opened_.back(), c.url);
    }
  }
}

TEST_F(AppRouterTest, OutsidePagesNeedAPresenter) {
  router_->presentWebPage("https://example.com");
  router_->presentWebPage("mailto:a@example.com");
  env_.tasks().runUntilIdle();
  EXPECT_TRUE(env_.web().browserURLs().empty());
  EXPECT_TRUE(opened_.empty());

  // A presenter given by the caller is enough.
  router_->presentWebPage("https://example.com", std::make_shared<ui::ViewController>());
  EXPECT_EQ(env_.web().browserURLs().size(), 1u);
}

TEST_F(AppRouterTest, LogoutReturnsToTheReloadedHomePage) {
  router_->handleLogout();
  EXPECT_FALSE(router_->rootNavigationController()) << "nothing without a window";

  start();
  auto shell = std::dynamic_pointer_cast<WebShellViewController>(stack()[0]);
  ASSERT_TRUE(shell);
  web::HeadlessWebViewBackend* page = web::HeadlessWebViewBackend::of(*shell->webView());
  const size_t loads = page->loads().size();
  router_->showStreamWithConfig(request("pc1"));
  env_.tasks().fastForwardBy(1);

  auto stream = std::dynamic_pointer_cast<StreamRuntimeViewController>(stack().back());
  ASSERT_TRUE(stream);
  const size_t closes = env_.transport().count("vivuv_close");

  router_->handleLogout();
  EXPECT_EQ(stack(), Stack{shell});
  EXPECT_EQ(page->loads().size(), loads + 1);
  // The stream was left, not just popped.
  EXPECT_TRUE(stream->isLeaving());
  stream.reset();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(env_.transport().count("vivuv_close"), closes + 1);
  EXPECT_EQ(ui::Device::current()->orientation(), ui::DeviceOrientation::kPortrait);
  EXPECT_EQ(stack(), Stack{shell});
}

TEST_F(AppRouterTest, LogoutWithoutARootBuildsIt) {
  router_->attachWindow(window_);
  router_->handleLogout();
  ASSERT_EQ(stack().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<WebShellViewController>(stack()[0]));
}

TEST_F(AppRouterTest, TopPresenterFollowsPresentationsIntoNavigationStacks) {
  EXPECT_FALSE(router_->topPresenterViewController());
  start();
  EXPECT_EQ(router_->topPresenterViewController(), stack()[0]);
  router_->showStreamWithConfig(request("pc1"));
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(router_->topPresenterViewController(), stack()[1]);

  auto sheet = std::make_shared<ui::ViewController>();
  stack()[1]->present(sheet, false);
  env_.tasks().runUntilIdle();
  EXPECT_EQ(router_->topPresenterViewController(), sheet);

  auto inner = std::make_shared<ui::ViewController>();
  sheet->present(std::make_shared<ui::NavigationController>(inner), false);
  env_.tasks().runUntilIdle();
  EXPECT_EQ(router_->topPresenterViewController(), inner);

  // Left as a user leaves, so the session lets go of its screen and no screen of this test
  // outlives it to answer notifications in a later one.
  stack()[1]->dismiss(false);
  std::static_pointer_cast<StreamViewController>(stack()[1])->backToMainFrame();
  env_.tasks().fastForwardBy(1);
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(AppRouterTest, TopPresenterTakesATabContainersSelectedScreen) {
  start();
  auto plain = std::make_shared<ui::ViewController>();
  auto pushed = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({plain, std::make_shared<ui::NavigationController>(pushed)});
  stack()[0]->present(tabs, false);
  env_.tasks().runUntilIdle();
  EXPECT_EQ(router_->topPresenterViewController(), plain);
  tabs->setSelectedIndex(1);
  EXPECT_EQ(router_->topPresenterViewController(), pushed);
}

}  // namespace
}  // namespace farview
