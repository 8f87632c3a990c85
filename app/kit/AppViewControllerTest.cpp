#include "kit/AppViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "base/NotificationCenter.h"
#include "kit/HexColor.h"
#include "kit/ProgressHUD.h"
#include "kit/testing/ScreenFixture.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/NavigationItem.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/HUDView.h"
#include "ui/view/Label.h"

namespace farview {
namespace {

using testing::ScreenFixture;
using testing::StyledScreen;

const gfx::Color kYellow = *kit::colorWithHexString("#FFBA00");
const gfx::Color kDark = *kit::colorWithHexString("#333333");

bool bandShown(AppViewController& screen) {
  auto band = screen.navBarBackgroundView();
  return band->superview() == screen.view();
}

TEST(AppViewControllerTest, EachBarStyleGivesItsBandBackItemAndTitle) {
  struct Case {
    int style;
    bool band;
    gfx::Rect bandFrame;
    std::optional<gfx::Color> bandColor;
    double shadow;
    bool barHidden;
    gfx::Color title;
  };
  // The bar is 47 (unsafe top) + 44 high; the band spans the screen's width.
  const gfx::Rect full{0, 0, 390, 91};
  const Case cases[] = {
      {1, true, full, kYellow, 0, false, kDark},
      {2, true, full, kYellow, 0, false, kDark},
      {3, true, full, kYellow, 0.2, false, kDark},
      {4, true, {}, gfx::Color::kClear, 0, false, gfx::Color::kWhite},
      {5, true, {}, gfx::Color::kClear, 0, true, kDark},
      // An unknown style keeps the band as it was built (style 1's look) with no frame.
      {9, true, {}, kYellow, 0, false, kDark},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    auto root = std::make_shared<StyledScreen>(1);
    auto screen = std::make_shared<StyledScreen>(c.style);
    auto nav = f.show({root, screen});
    SCOPED_TRACE("style " + std::to_string(c.style));
    EXPECT_EQ(screen->view()->backgroundColor(), kit::colorWithHexString("#F3F5F8"));
    EXPECT_EQ(bandShown(*screen), c.band);
    EXPECT_EQ(screen->navBarBackgroundView()->frame(), c.bandFrame);
    EXPECT_EQ(screen->navBarBackgroundView()->backgroundColor(), c.bandColor);
    EXPECT_EQ(screen->navBarBackgroundView()->layer()->shadowOpacity(), c.shadow);
    EXPECT_EQ(screen->view()->subviews().back(), screen->navBarBackgroundView())
        << "the band stays in front";
    EXPECT_EQ(nav->isNavigationBarHidden(), c.barHidden);
    EXPECT_EQ(nav->navigationBar()->titleTextAttributes().color, c.title);
    EXPECT_EQ(nav->navigationBar()->titleTextAttributes().font->pointSize(), 18);

    auto item = screen->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->image());
    EXPECT_EQ(item->image()->renderingMode(), gfx::RenderingMode::kOriginal);
    // The arrow is dark artwork, painted white for the clear bars.
    gfx::Image image = *item->image();
    bool anyWhite = false, anyDark = false;
    for (int y = 0; y < image.pixelHeight(); ++y) {
      for (int x = 0; x < image.pixelWidth(); ++x) {
        gfx::Color p = image.colorAt(x, y);
        if (p.alpha() < 0.9) continue;
        (p.red() > 0.9 && p.blue() > 0.9 ? anyWhite : anyDark) = true;
      }
    }
    bool white = c.style == 4 || c.style == 5;
    EXPECT_EQ(anyWhite, white);
    EXPECT_EQ(anyDark, !white);
  }
}

TEST(AppViewControllerTest, StyleZeroAndForeignStacksLeaveTheBarAlone) {
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>(1);
  auto plain = std::make_shared<StyledScreen>(0);
  auto nav = f.show({root, plain});
  EXPECT_FALSE(bandShown(*plain));
  EXPECT_FALSE(plain->navigationItem()->leftBarButtonItem());
  EXPECT_NE(nav->interactivePopGestureRecognizer()->delegate().get(),
            static_cast<ui::GestureRecognizerDelegate*>(plain.get()));
}

TEST(AppViewControllerTest, APlatformNavigationControllerIsLeftAlone) {
  ScreenFixture g;
  auto foreign = std::make_shared<ui::NavigationController>();
  auto a = std::make_shared<StyledScreen>(1), b = std::make_shared<StyledScreen>(3);
  foreign->setViewControllers({a, b});
  g.window->setRootViewController(foreign);
  g.window->makeKeyAndVisible();
  g.settle();
  EXPECT_FALSE(bandShown(*b));
  EXPECT_FALSE(b->navigationItem()->leftBarButtonItem());
  EXPECT_FALSE(foreign->interactivePopGestureRecognizer()->delegate());
}

TEST(AppViewControllerTest, ARootScreenGetsOnlyTheCloseItemWhichClosesTheStack) {
  for (int style : {1, 2}) {
    ScreenFixture f;
    auto home = std::make_shared<StyledScreen>(0);
    f.show({home});
    auto root = std::make_shared<StyledScreen>(style);
    auto nav = std::make_shared<AppNavigationController>(root);
    EXPECT_EQ(nav->modalPresentationStyle(), ui::ModalPresentationStyle::kFullScreen);
    home->present(nav, false);
    f.settle();
    auto item = root->navigationItem()->leftBarButtonItem();
    if (style == 1) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    item->sendAction();
    f.settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
  }
}

TEST(AppViewControllerTest, BackActionPopsOnlyFromTheTopScreen) {
  ScreenFixture f;
  auto a = std::make_shared<StyledScreen>(), b = std::make_shared<StyledScreen>(),
       c = std::make_shared<StyledScreen>();
  auto nav = f.show({a, b, c});
  b->navigationBackAction();  // not the top: nothing happens
  f.settle();
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  c->navigationItem()->leftBarButtonItem()->sendAction();
  f.settle();
  EXPECT_EQ(nav->topViewController(), b);
}

TEST(AppViewControllerTest, TheScreensSwipeSwitchIsCopiedWhenItAppears) {
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>();
  auto locked = std::make_shared<StyledScreen>();
  locked->setDisableBackPanGesture(true);
  auto nav = f.show({root, locked});
  EXPECT_TRUE(nav->disableBackPanGesture());
  EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
  f.driver->drag({5, 400}, {300, 400}, 20, 0.3);
  f.settle();
  EXPECT_EQ(nav->topViewController(), locked);
  EXPECT_EQ(locked->panPops, 0);

  // Set after it appeared, the flag waits for the next appearance.
  auto open = std::make_shared<StyledScreen>();
  nav->pushViewController(open, false);
  f.settle();
  EXPECT_FALSE(nav->disableBackPanGesture());
  EXPECT_EQ(open->panPops, 0) << "told only of swipes that start";
  f.driver->drag({5, 400}, {300, 400}, 20, 0.3);
  f.settle();
  EXPECT_EQ(open->panPops, 1);
  EXPECT_EQ(nav->topViewController(), locked);
}

TEST(AppViewControllerTest, ASwipeOnARootScreenNeverStartsAPop) {
  // The screen answers yes to any edge swipe it is asked about; a stack of one must still hold.
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>(2);
  auto nav = f.show({root});
  EXPECT_EQ(nav->interactivePopGestureRecognizer()->delegate().get(),
            static_cast<ui::GestureRecognizerDelegate*>(root.get()));
  f.driver->drag({5, 400}, {300, 400}, 20, 0.3);
  f.settle();
  EXPECT_EQ(root->panPops, 0);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(root->view()->window());
}

TEST(AppViewControllerTest, TheBandIsASheetBarOrTheUnsafeTopPlusABar) {
  ScreenFixture f({20, 0, 0, 0});
  auto screen = std::make_shared<StyledScreen>();
  EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::kFullScreen);
  EXPECT_EQ(screen->getNavBackgroundViewHeight(), 64);
  screen->setModalPresentationStyle(ui::ModalPresentationStyle::kFormSheet);
  EXPECT_EQ(screen->getNavBackgroundViewHeight(), 56);
  screen->setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
  auto nav = std::make_shared<AppNavigationController>(screen);
  nav->setModalPresentationStyle(ui::ModalPresentationStyle::kPageSheet);
  EXPECT_EQ(screen->getNavBackgroundViewHeight(), 56);
}

TEST(AppViewControllerTest, TheNetworkFailureNoticeToastsWhileTheScreenLives) {
  ScreenFixture f;
  auto screen = std::make_shared<StyledScreen>();
  f.show({screen});
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(AppNetworkRecoveredNotification);
  EXPECT_FALSE(ui::HUDView::HUDForView(*f.window));
  center.post(AppNetworkFailureNotification);
  auto hud = ui::HUDView::HUDForView(*f.window);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabel()->text(), "Network disconnected.");
  f.env.fastForwardBy(2);

  // A monitor on its own thread: the toast waits for the main thread.
  ASSERT_FALSE(ui::HUDView::HUDForView(*f.window));
  std::thread([&center] { center.post(AppNetworkFailureNotification); }).join();
  EXPECT_FALSE(ui::HUDView::HUDForView(*f.window)) << "shown off the main thread";
  f.env.runUntilIdle();
  hud = ui::HUDView::HUDForView(*f.window);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabel()->text(), "Network disconnected.");
  f.env.fastForwardBy(2);

  // Posted from a thread just before the screen goes: nothing is left to show it for.
  std::thread([&center] { center.post(AppNetworkFailureNotification); }).join();
  f.window->setRootViewController(nullptr);
  screen.reset();
  f.settle();
  EXPECT_FALSE(ui::HUDView::HUDForView(*f.window));
  center.post(AppNetworkFailureNotification);
  EXPECT_FALSE(ui::HUDView::HUDForView(*f.window));
}

TEST(AppViewControllerTest, TheBandKeepsItsLookForUnknownStyles) {
  NavigationBarBackgroundView band;
  EXPECT_EQ(band.style(), 1);
  EXPECT_EQ(band.layer()->shadowRadius(), 3);
  EXPECT_EQ(band.layer()->shadowOffset(), gfx::Size(0, 1));
  band.setStyle(3);
  band.setStyle(42);
  EXPECT_EQ(band.style(), 42);
  EXPECT_EQ(band.backgroundColor(), kYellow);
  EXPECT_EQ(band.layer()->shadowOpacity(), 0.2);
  band.setStyle(4);
  EXPECT_EQ(band.backgroundColor(), gfx::Color::kClear);
  EXPECT_EQ(band.layer()->shadowOpacity(), 0);
}

TEST(AppViewControllerTest, ABaseScreenWithItsBarAndAChineseToastLooksAsStored) {
  ScreenFixture f;
  auto root = std::make_shared<StyledScreen>();
  root->setTitle("串流设置");
  auto screen = std::make_shared<StyledScreen>();
  screen->setTitle("键盘方案");
  f.show({root, screen});
  auto hint = std::make_shared<ui::Label>();
  hint->setText("按键布局会在下次连接时生效");
  hint->setFrame({24, 120, 342, 24});
  screen->view()->addSubview(hint);
  ProgressHUD::showMessage("设置已保存");
  f.env.fastForwardBy(0.5);  // faded in, not yet hiding

  auto image = f.window->snapshot();
  ASSERT_TRUE(image);
  ui::test::expectMatchesGoldenFile(
      *image, std::filesystem::path(__FILE__).parent_path() / "testdata" / "base-screen-toast.png");
}

}  // namespace
}  // namespace farview
