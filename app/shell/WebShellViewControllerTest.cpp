/*
 * Drives the home screen against bundles of files written on the spot and a headless web backend,
 * and checks what it loads, shows, lets through and leaves behind. A page must be in the bundle
 * before the screen's view loads, because loading the view builds the web view and picks the page
 * in one go. From there the tests play the engine: they finish or fail navigations, propose new
 * ones and post script messages, then read the outcome from the views, the backend and the
 * environment's records. The bridge is one shared object, so the page attached to it depends on
 * the order in which screens load and go away.
 */
#include "shell/WebShellViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/AppRouter.h"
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
    // Write the page into bundle_ before calling this: showing the window loads the view, which
    // picks its page at once. The queue is then drained so that work posted during the showing is
    // done before the test looks.
    auto shell = std::make_shared<WebShellViewController>(bundle_.bundle());
    window_->setRootViewController(shell);
    window_->makeKeyAndVisible();
    env_.tasks().runUntilIdle();
    return shell;
  }
  // The web view exists only once the screen's view has loaded, so call this after showShell() or
  // loadViewIfNeeded(); before that webView() is null and must not be dereferenced.
  static web::HeadlessWebViewBackend& page(const WebShellViewController& shell) {
    return *web::HeadlessWebViewBackend::of(*shell.webView());
  }
  std::string url(const std::string& relative) const {
    return "file://" + (bundle_.root() / relative).string();
  }

  // Members are built in this order and destroyed in reverse: the environment is there before the
  // window asks for the main screen, and outlives both the window and the bundle.
  testing::ShellTestEnvironment env_;
  testing::TestBundle bundle_;
  std::shared_ptr<ui::Window> window_ =
      std::make_shared<ui::Window>(ui::Screen::mainScreen()->bounds());
};

// Until the engine has drawn the page, the screen and the page's window show the colour the page
// names as its own, not a white one; a page that names none, or names it badly, gets white.
TEST_F(WebShellViewControllerTest, ShowsThePagesOwnColourUntilThePageIsDrawn) {
  struct Case {
    const char* name;
    std::string head;
    uint32_t rgb;
  };
  // The second case needs a match that ignores case and takes either quote. "blue" has no leading
  // # and hex digits, so it counts as no colour at all and ends up white like the page that names
  // none.
  const std::vector<Case> cases = {
      {"theme colour", R"(<meta name="theme-color" content="#f4f6fa">)", 0xf4f6fa},
      {"single quotes, upper case", R"(<META NAME='theme-color' CONTENT='#0A0B0C'>)", 0x0a0b0c},
      {"none named", R"(<meta name="viewport" content="width=device-width">)", 0xffffff},
      {"not a colour", R"(<meta name="theme-color" content="blue">)", 0xffffff},
  };
  // Packs a colour as 0xRRGGBB. Rounding matters: 0xf4 is 244, and 244/255 times 255 may come out
  // just under 244, which a plain cast would cut to 243. A missing colour gives 0xff000000, which
  // has bits above the 24 used by the expected values and so equals none of them.
  auto rgb = [](const std::optional<gfx::Color>& color) -> uint32_t {
    if (!color) return 0xff000000;
    auto level = [](double v) { return uint32_t(std::lround(v * 255)); };
    return level(color->red()) << 16 | level(color->green()) << 8 | level(color->blue());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bundle for each case, hiding nothing from the fixture's own: a page left over from an
    // earlier case could otherwise win over the one under test.
    testing::TestBundle bundle;
    bundle.write("dist/index.html", "<html><head>" + c.head + "</head><body></body></html>");
    auto shell = std::make_shared<WebShellViewController>(bundle.bundle());
    // Enough to run viewDidLoad() without a window. No navigation is finished here, so the colours
    // below are those shown before the page is drawn.
    shell->loadViewIfNeeded();
    EXPECT_EQ(rgb(shell->view()->backgroundColor()), c.rgb);
    EXPECT_EQ(rgb(page(*shell).backgroundColor()), c.rgb);
  }
}

TEST_F(WebShellViewControllerTest, LoadsTheFirstPageCandidateWithReadAccessToItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> page;
    std::string folder;
  };
  // In "empty test folder" the folder exists but holds no test.html, so the search moves on to
  // "dist". In "no page" one file has the wrong extension and the other lies outside both folders,
  // so no candidate matches.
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

    // Valid even without a page: the web view is built before the candidates are searched, and
    // reloadContent() then returns before it loads anything.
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
  // Applies the new window size to the views, so that the web view's flexible width and height
  // take effect before the frames are compared.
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
  // Shows the marker again, so that the failure on the next line has something to hide.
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
  // Copies of the pointers keep the web view and its controller alive past the screen, so they can
  // be inspected after it is gone.
  std::shared_ptr<web::WebView> webView = shell->webView();
  std::shared_ptr<web::UserContentController> controller =
      webView->configuration().userContentController;
  std::weak_ptr<WebShellViewController> weak = shell;

  shell.reset();
  // Expires only if neither the page, as handler or delegate, nor the bridge owns the screen; a
  // strong reference from one of them would keep it alive here.
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(controller->scriptMessageHandlerNames().empty());
  EXPECT_FALSE(WebBridge::sharedBridge()->webView());
}

TEST_F(WebShellViewControllerTest, AnOldScreenLeavesANewerPageAttached) {
  bundle_.write("dist/index.html", "<html></html>");
  auto first = std::make_shared<WebShellViewController>(bundle_.bundle());
  first->loadViewIfNeeded();
  auto second = std::make_shared<WebShellViewController>(bundle_.bundle());
  // Loading the second view replaces the first page on the bridge. The first screen's destructor
  // then finds a web view that is not its own and leaves the attachment alone.
  second->loadViewIfNeeded();

  first.reset();
  EXPECT_EQ(WebBridge::sharedBridge()->webView(), second->webView());
}

// The home view is the shipped page's alone: it goes nowhere outside the page's folder, and only
// web links the user follows leave it, for the in-app browser.
TEST_F(WebShellViewControllerTest, TheViewStaysInThePagesFolderAndUserLinksOpenInTheBrowser) {
  bundle_.write("dist/index.html", "<html></html>");
  bundle_.write("dist/other.html", "<html></html>");
  // The browser is presented on the router's window.
  AppRouter::sharedRouter()->attachWindow(window_);
  auto shell = showShell();
  web::HeadlessWebViewBackend& backend = page(*shell);
  // The screen's own first load also passes through the policy decision, hence one entry before
  // the test navigates anywhere.
  ASSERT_EQ(backend.decisions().size(), 1u);
  EXPECT_EQ(backend.decisions()[0].second, web::NavigationActionPolicy::kAllow) << "its own page";
  backend.finishNavigation();

  using web::NavigationType;
  struct Case {
    const char* name;
    web::NavigationAction action;
    bool allowed;
    bool toBrowser;
  };
  const std::string other = url("dist/other.html");
  // An address inside the folder is allowed unless it asks for a new window. What remains reaches
  // the browser only as an activated link with a user gesture and an http or https address: the
  // form post fails on its type, the scripted click on its gesture, mailto on its scheme.
  const std::vector<Case> cases = {
      {"a page beside it", {other, NavigationType::kLinkActivated, true}, true, false},
      {"the user's web link", {"https://example.com/help", NavigationType::kLinkActivated, true},
       false, true},
      {"the user's link to a new window",
       {"http://example.com/", NavigationType::kLinkActivated, true, true}, false, true},
      {"a link a script clicked", {"https://example.com/", NavigationType::kLinkActivated, false},
       false, false},
      {"window.location", {"https://example.com/", NavigationType::kOther, false}, false, false},
      {"a form post", {"https://example.com/f", NavigationType::kFormSubmitted, true}, false,
       false},
      {"a dropped file", {"file:///etc/passwd", NavigationType::kOther, true}, false, false},
      {"a file beside the folder", {url("secret.html"), NavigationType::kLinkActivated, true},
       false, false},
      {"a page of its own in a new window", {other, NavigationType::kOther, false, true}, false,
       false},
      {"another scheme", {"mailto:a@example.com", NavigationType::kLinkActivated, true}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t browsers = env_.web().browserURLs().size();
    const size_t opened = env_.web().openedURLs().size();
    EXPECT_EQ(backend.navigate(c.action) == web::NavigationActionPolicy::kAllow, c.allowed);
    // The browser is presented from a task queued on the main queue after the decision, so the
    // counts are right only once that queue has run.
    env_.tasks().runUntilIdle();
    ASSERT_EQ(env_.web().browserURLs().size(), browsers + (c.toBrowser ? 1 : 0));
    if (c.toBrowser) {
      EXPECT_EQ(env_.web().browserURLs().back(), c.action.url);
    }
    EXPECT_EQ(env_.web().openedURLs().size(), opened);
  }
}

// Only the page itself, in its main frame, is answered; a frame inside it or any other address
// the view might show is not, and nothing reaches a page that is not the shipped one.
TEST_F(WebShellViewControllerTest, OnlyThePageItselfInItsMainFrameReachesTheBridge) {
  bundle_.write("dist/index.html", "<html></html>");
  bundle_.write("dist/frame.html", "<html></html>");
  auto shell = showShell();
  web::HeadlessWebViewBackend& backend = page(*shell);
  backend.finishNavigation();
  // The bridge answers this message by evaluating one script in the page, which is how the cases
  // below tell an accepted message from a dropped one.
  const base::Value version = {{"action", 4001}};

  struct Case {
    const char* name;
    web::FrameInfo frame;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"the page", {true, url("dist/index.html")}, true},
      {"the page with a fragment", {true, url("dist/index.html") + "#help-panel"}, true},
      {"a frame showing the page", {false, url("dist/index.html")}, false},
      {"a frame beside it", {false, url("dist/frame.html")}, false},
      {"another page of the folder", {true, url("dist/frame.html")}, false},
      {"a web page", {true, "https://example.com/"}, false},
      {"no address", {true, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t scripts = backend.evaluatedScripts().size();
    // Expected to succeed for dropped messages too, since the handler name is right; the sender is
    // checked later, in didReceiveScriptMessage(), so a drop shows only in the script count.
    ASSERT_TRUE(backend.postMessage("dlc", version, c.frame));
    EXPECT_EQ(backend.evaluatedScripts().size(), scripts + (c.answered ? 1 : 0));
  }

  // Events for the page wait for the page: none reach another address in the view.
  ASSERT_EQ(backend.navigate({url("dist/frame.html"), web::NavigationType::kLinkActivated, true}),
            web::NavigationActionPolicy::kAllow);
  // Counted after the move to frame.html, which is in the folder and therefore allowed, so that
  // the comparison covers the event alone.
  const size_t scripts = backend.evaluatedScripts().size();
  WebBridge::sharedBridge()->sendToH5({{"action", 2000}, {"data", base::Value::object()}});
  EXPECT_EQ(backend.evaluatedScripts().size(), scripts);
}

}  // namespace
}  // namespace farview
