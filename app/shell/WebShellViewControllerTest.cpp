#include "shell/WebShellViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/WebBridge.h"
#include "shell/testing/ShellTestSupport.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"
#include "web/HeadlessWebViewBackend.h"
#include "web/UserContentController.h"
#include "web/WebView.h"

namespace farview {
namespace {

class WebShellViewControllerTest : public ::testing::Test {
 protected:
  // A shell on the test bundle, shown in a window.
  std::shared_ptr<WebShellViewController> showShell() {
    auto shell = std::make_shared<WebShellViewController>(bundle_.bundle());
    window_->setRootViewController(shell);
    window_->makeKeyAndVisible();
    env_.tasks().runUntilIdle();
    return shell;
  }
  static web::HeadlessWebViewBackend& page(const WebShellViewController& shell) {
    return *web::HeadlessWebViewBackend::of(*shell.webView());
  }
  std::string url(const std::string& relative) const {
    return "file://" + (bundle_.root() / relative).string();
  }

  testing::ShellTestEnvironment env_;
  testing::TestBundle bundle_;
  std::shared_ptr<ui::Window> window_ =
      std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
};

TEST_F(WebShellViewControllerTest, LoadsTheFirstPageCandidateWithReadAccessToItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> page;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"shipped page only", {"dist/index.html"}, "dist/index.html", "dist"},
      {"a test page wins",
       {"dist/index.html", "dist-file/test.html"},
       "dist-file/test.html",
       "dist-file"},
      {"test before index",
       {"dist/index.html", "dist/test.html", "dist/h5.html"},
       "dist/test.html",
       "dist"},
      {"h5 last", {"dist/h5.html", "dist/other.html"}, "dist/h5.html", "dist"},
      {"empty test folder", {"dist-file/readme.txt", "dist/index.html"}, "dist/index.html", "dist"},
      {"no page", {"dist/index.htm", "index.html"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBundle bundle;
    for (const std::string& file : c.files) bundle.write(file, "<html></html>");
    auto shell = std::make_shared<WebShellViewController>(bundle.bundle());
    shell->loadViewIfNeeded();

    const auto& loads = page(*shell).loads();
    if (!c.page) {
      EXPECT_TRUE(loads.empty());
      continue;
    }
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].url, "file://" + (bundle.root() / *c.page).string());
    EXPECT_EQ(loads[0].readAccessURL, "file://" + (bundle.root() / c.folder).string());
  }
}

TEST_F(WebShellViewControllerTest, BuildsAFullScreenPageWithAHiddenLoadedMarker) {
  bundle_.write("dist/index.html", "<html></html>");
  auto shell = showShell();

  std::shared_ptr<ui::View> root = shell->view();
  EXPECT_EQ(root->accessibilityIdentifier(), "webshell.container");
  const std::shared_ptr<web::WebView>& webView = shell->webView();
  ASSERT_TRUE(webView);
  EXPECT_EQ(root->viewWithAccessibilityIdentifier("webshell.view"), webView);
  EXPECT_EQ(webView->frame(), root->bounds());
  EXPECT_TRUE(page(*shell).allowsInlineMediaPlayback());
  EXPECT_EQ(page(*shell).scriptMessageHandlerNames(), std::set<std::string>{"dlc"});
  EXPECT_EQ(WebBridge::sharedBridge()->webView(), webView);

  const std::shared_ptr<ui::View>& marker = shell->loadedMarkerView();
  EXPECT_EQ(root->viewWithAccessibilityIdentifier("webshell.loaded"), marker);
  EXPECT_EQ(marker->frame(), gfx::Rect(0, 0, 2, 2));
  EXPECT_TRUE(marker->isHidden());
  EXPECT_EQ(root->subviews().back(), marker) << "the marker lies above the page";

  // The page follows the screen's size.
  window_->setFrame({0, 0, 500, 900});
  window_->layoutIfNeeded();
  EXPECT_EQ(webView->frame(), root->bounds());
}

TEST_F(WebShellViewControllerTest, MarkerShowsWhileALoadedPageIsShown) {
  bundle_.write("dist/index.html", "<html></html>");
  auto shell = showShell();
  web::HeadlessWebViewBackend& backend = page(*shell);

  backend.finishNavigation();
  EXPECT_FALSE(shell->loadedMarkerView()->isHidden());
  shell->reloadContent();
  EXPECT_TRUE(shell->loadedMarkerView()->isHidden()) << "hidden again while reloading";
  EXPECT_EQ(backend.loads().size(), 2u);
  backend.failProvisionalNavigation({"test", 1, "missing"});
  EXPECT_TRUE(shell->loadedMarkerView()->isHidden());
  backend.finishNavigation();
  backend.failNavigation({"test", 2, "broken"});
  EXPECT_TRUE(shell->loadedMarkerView()->isHidden());
}

TEST_F(WebShellViewControllerTest, HidesTheNavigationBarWhenItAppears) {
  bundle_.write("dist/index.html", "<html></html>");
  auto shell = std::make_shared<WebShellViewController>(bundle_.bundle());
  auto navigation = std::make_shared<ui::NavigationController>(shell);
  ASSERT_FALSE(navigation->isNavigationBarHidden());
  window_->setRootViewController(navigation);
  window_->makeKeyAndVisible();
  env_.tasks().runUntilIdle();
  EXPECT_TRUE(navigation->isNavigationBarHidden());
}

// The page keeps its message handler, the handler does not keep the screen: the screen can go
// away, and when it does it takes its handler and its bridge attachment with it.
TEST_F(WebShellViewControllerTest, ScreenGoesAwayWhileItsPageLives) {
  bundle_.write("dist/index.html", "<html></html>");
  auto shell = std::make_shared<WebShellViewController>(bundle_.bundle());
  shell->loadViewIfNeeded();
  std::shared_ptr<web::WebView> webView = shell->webView();
  std::shared_ptr<web::UserContentController> controller =
      webView->configuration().userContentController;
  std::weak_ptr<WebShellViewController> weak = shell;

  shell.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(controller->scriptMessageHandlerNames().empty());
  EXPECT_FALSE(WebBridge::sharedBridge()->webView());
}

TEST_F(WebShellViewControllerTest, AnOldScreenLeavesANewerPageAttached) {
  bundle_.write("dist/index.html", "<html></html>");
  auto first = std::make_shared<WebShellViewController>(bundle_.bundle());
  first->loadViewIfNeeded();
  auto second = std::make_shared<WebShellViewController>(bundle_.bundle());
  second->loadViewIfNeeded();

  first.reset();
  EXPECT_EQ(WebBridge::sharedBridge()->webView(), second->webView());
}

}  // namespace
}  // namespace farview
