#include "kit/AppNavigationController.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/HexColor.h"
#include "kit/testing/ScreenFixture.h"

namespace farview {
namespace {

using testing::ScreenFixture;
using testing::StyledScreen;

TEST(AppNavigationControllerTest, TheBarIsClearWithoutAHairlineAndADarkSemiboldTitle) {
  ScreenFixture f;
  auto nav = f.show({std::make_shared<StyledScreen>(0)});
  const auto& bar = nav->navigationBar();
  EXPECT_TRUE(bar->isTranslucent());
  ASSERT_TRUE(bar->backgroundImage());
  ASSERT_TRUE(bar->shadowImage());
  EXPECT_EQ(bar->backgroundImage()->colorAt(0, 0).alpha(), 0);
  EXPECT_EQ(bar->shadowImage()->colorAt(0, 0).alpha(), 0);
  EXPECT_EQ(bar->titleTextAttributes().color, kit::colorWithHexString("#222333"));
  EXPECT_EQ(bar->titleTextAttributes().font, gfx::Font::system(18, gfx::FontWeight::kSemibold));
  // With no screen taking it over, the navigation controller decides the back swipe itself.
  EXPECT_EQ(nav->interactivePopGestureRecognizer()->delegate().get(),
            static_cast<ui::GestureRecognizerDelegate*>(nav.get()));
}

TEST(AppNavigationControllerTest, OnlyAControllerPushedOntoASingleScreenHidesTheBottomBar) {
  ScreenFixture f;
  auto nav = f.show({});
  auto first = std::make_shared<StyledScreen>(0), second = std::make_shared<StyledScreen>(0),
       third = std::make_shared<StyledScreen>(0);
  first->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(first, false);
  EXPECT_TRUE(first->hidesBottomBarWhenPushed()) << "onto an empty stack: as the caller set it";
  nav->pushViewController(second, false);
  EXPECT_TRUE(second->hidesBottomBarWhenPushed());
  third->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(third, false);
  EXPECT_FALSE(third->hidesBottomBarWhenPushed());
  // Through the platform type the rule still applies.
  auto fourth = std::make_shared<StyledScreen>(0);
  fourth->setHidesBottomBarWhenPushed(true);
  std::static_pointer_cast<ui::NavigationController>(nav)->pushViewController(fourth, false);
  EXPECT_FALSE(fourth->hidesBottomBarWhenPushed());
}

TEST(AppNavigationControllerTest, TheBackSwipeNeedsTwoScreensAndNoSwitchOff) {
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>(0);
  auto nav = f.show({root});
  auto& swipe = *nav->interactivePopGestureRecognizer();
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(swipe));
  nav->pushViewController(std::make_shared<StyledScreen>(0), false);
  f.settle();
  EXPECT_TRUE(nav->gestureRecognizerShouldBegin(swipe));
  nav->setDisableBackPanGesture(true);
  EXPECT_FALSE(nav->gestureRecognizerShouldBegin(swipe));
  EXPECT_FALSE(swipe.isEnabled());
  nav->setDisableBackPanGesture(false);
  EXPECT_TRUE(swipe.isEnabled());
}

TEST(AppNavigationControllerTest, TheTopScreenDecidesTheStatusBar) {
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>(0), top = std::make_shared<StyledScreen>(0);
  top->statusBarStyle = ui::StatusBarStyle::kLightContent;
  auto nav = f.show({root});
  EXPECT_EQ(nav->preferredStatusBarStyle(), ui::StatusBarStyle::kDefault);
  nav->pushViewController(top, false);
  f.settle();
  EXPECT_EQ(nav->preferredStatusBarStyle(), ui::StatusBarStyle::kLightContent);
  EXPECT_EQ(f.window->systemPreferences().statusBarStyle, ui::StatusBarStyle::kLightContent);
  EXPECT_EQ(std::make_shared<AppNavigationController>()->preferredStatusBarStyle(),
            ui::StatusBarStyle::kDefault);
}

}  // namespace
}  // namespace farview
