#include "web/BrowserViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "web/HeadlessBrowserBackend.h"
#include "web/testing/ScopedWebBackend.h"

namespace web {
namespace {

TEST(BrowserViewControllerTest, StaysAliveWhilePresentedAndGoesWhenClosed) {
  testing::ScopedWebBackend<> backend;
  struct Case {
    const char* what;
    bool byUser;
  };
  for (const Case c : {Case{"dismissed", false}, Case{"closed by the user", true}}) {
    SCOPED_TRACE(c.what);
    auto browser = BrowserViewController::create("HTTPS://example.com/help");
    auto* window = dynamic_cast<HeadlessBrowserBackend*>(&browser->backend());
    ASSERT_NE(window, nullptr);
    browser->present();
    browser->present();
    EXPECT_TRUE(window->isShown());
    EXPECT_EQ(window->url(), "HTTPS://example.com/help");

    // The presenter does not have to keep it.
    std::weak_ptr<BrowserViewController> weak = browser;
    browser.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isPresented());

    if (c.byUser) {
      window->closeByUser();
    } else {
      weak.lock()->dismiss();
    }
    EXPECT_TRUE(weak.expired());
  }
  EXPECT_EQ(backend->browserURLs(),
            (std::vector<std::string>{"HTTPS://example.com/help", "HTTPS://example.com/help"}));
}

TEST(BrowserViewControllerTest, DismissedBrowserIsHiddenAndCanBePresentedAgain) {
  testing::ScopedWebBackend<> backend;
  auto browser = BrowserViewController::create("https://example.com/");
  auto* window = dynamic_cast<HeadlessBrowserBackend*>(&browser->backend());
  browser->dismiss();  // never presented: nothing happens
  browser->present();
  browser->dismiss();
  EXPECT_FALSE(browser->isPresented());
  EXPECT_FALSE(window->isShown());
  browser->present();
  EXPECT_TRUE(window->isShown());
  browser->dismiss();
  EXPECT_EQ(backend->browserURLs().size(), 2u);
}

}  // namespace
}  // namespace web
