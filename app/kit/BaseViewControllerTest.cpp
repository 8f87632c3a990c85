#include "kit/BaseViewController.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/BaseView.h"
#include "kit/testing/ScreenFixture.h"

namespace farview {
namespace {

TEST(BaseViewControllerTest, SafeAreaFactsComeFromTheAppsWindow) {
  struct Case {
    gfx::EdgeInsets insets;
    bool phoneX;
  };
  for (const Case& c : {Case{{47, 0, 34, 0}, true}, Case{{20, 0, 0, 0}, false}}) {
    testing::ScreenFixture f(c.insets);
    auto screen = std::make_shared<BaseViewController>();
    BaseView view;
    EXPECT_EQ(screen->view()->backgroundColor(), gfx::Color::kWhite);
    EXPECT_EQ(screen->isPhoneX(), c.phoneX);
    EXPECT_EQ(view.isPhoneX(), c.phoneX);
    EXPECT_EQ(screen->safeAreaTopHeight(), c.insets.top);
    EXPECT_EQ(view.safeAreaTopHeight(), c.insets.top);
    EXPECT_EQ(screen->safeAreaBottomHeight(), c.insets.bottom);
    EXPECT_EQ(view.safeAreaBottomHeight(), c.insets.bottom);

    // Before the app has a window there is nothing unsafe to report.
    f.delegate->appWindow = nullptr;
    EXPECT_FALSE(screen->isPhoneX());
    EXPECT_EQ(view.safeAreaTopHeight(), 0);
  }
}

}  // namespace
}  // namespace farview
