#include "kit/ProgressHUD.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/HUDView.h"
#include "ui/view/ImageView.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

class WindowDelegate : public ui::ApplicationDelegate {
 public:
  std::shared_ptr<ui::Window> appWindow;
  std::shared_ptr<ui::Window> window() const override { return appWindow; }
};

// A fade runs on frame ticks; its last one may land just past the nominal end.
constexpr double kFadeOut = ui::HUDView::kAnimationDuration + 0.05;

struct HUDFixture {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  std::shared_ptr<WindowDelegate> delegate = std::make_shared<WindowDelegate>();
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 390, 844});

  HUDFixture() {
    delegate->appWindow = window;
    app.application().setDelegate(delegate);
  }
  std::shared_ptr<ui::HUDView> shown() const { return ui::HUDView::HUDForView(*window); }
  size_t panels() const { return ui::HUDView::allHUDsForView(*window).size(); }
};

TEST(ProgressHUDTest, AMessageIsWhiteSmallTextThatHidesAfterOneAndAHalfSeconds) {
  HUDFixture f;
  ProgressHUD::showMessage("设置已保存");
  auto hud = f.shown();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ui::HUDMode::kText);
  EXPECT_EQ(hud->detailsLabel()->text(), "设置已保存");
  EXPECT_EQ(hud->detailsLabel()->textColor(), gfx::Color::kWhite);
  EXPECT_EQ(hud->detailsLabel()->font().pointSize(), 12);
  EXPECT_FALSE(hud->isSquare());

  f.env.fastForwardBy(1.4);
  EXPECT_TRUE(hud->isShown());
  f.env.fastForwardBy(0.1 + kFadeOut);
  EXPECT_FALSE(hud->isShown());
  EXPECT_EQ(hud->superview(), nullptr) << "removed from the window once hidden";
}

TEST(ProgressHUDTest, AMessageMayStayLonger) {
  HUDFixture f;
  ProgressHUD::showMessage("码率已切换", 3);
  auto hud = f.shown();
  f.env.fastForwardBy(2.9);
  EXPECT_TRUE(hud->isShown());
  f.env.fastForwardBy(0.1 + kFadeOut);
  EXPECT_EQ(f.panels(), 0u);
}

TEST(ProgressHUDTest, ANewNoticeReplacesTheOneShowingAtOnce) {
  HUDFixture f;
  ProgressHUD::showProgress("连接中");
  auto first = f.shown();
  ProgressHUD::showMessage("已连接");
  auto second = f.shown();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->isShown());
  EXPECT_EQ(second->detailsLabel()->text(), "已连接");
  f.env.fastForwardBy(kFadeOut);
  EXPECT_EQ(f.panels(), 1u);
}

TEST(ProgressHUDTest, ASpinnerWithoutTextStaysUntilDismissed) {
  HUDFixture f;
  ProgressHUD::dismiss();  // nothing showing: nothing happens
  EXPECT_EQ(f.panels(), 0u);

  ProgressHUD::showProgress(std::nullopt);
  auto hud = f.shown();
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode(), ui::HUDMode::kIndeterminate);
  EXPECT_EQ(hud->detailsLabel()->text(), "");
  EXPECT_EQ(hud->activityIndicator()->color(), gfx::Color::kWhite);
  f.env.fastForwardBy(60);
  EXPECT_TRUE(hud->isShown());
  ProgressHUD::dismiss();
  f.env.fastForwardBy(kFadeOut);
  EXPECT_EQ(f.panels(), 0u);
}

TEST(ProgressHUDTest, SuccessAndErrorShowAWhiteTemplateIconAndHideThemselves) {
  for (bool success : {true, false}) {
    HUDFixture f;
    success ? ProgressHUD::showSuccess("已保存") : ProgressHUD::showError("保存失败");
    auto hud = f.shown();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->mode(), ui::HUDMode::kCustomView);
    auto icon = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->frame().size, gfx::Size(28, 28));
    ASSERT_TRUE(icon->image());
    EXPECT_EQ(icon->image()->renderingMode(), gfx::RenderingMode::kTemplate);
    EXPECT_EQ(icon->tintColor(), gfx::Color::kWhite);
    EXPECT_EQ(icon->contentMode(), ui::ContentMode::kScaleAspectFill);
    EXPECT_EQ(hud->detailsLabel()->text(), success ? "已保存" : "保存失败");
    f.env.fastForwardBy(1.5 + kFadeOut);
    EXPECT_EQ(f.panels(), 0u);
  }
}

TEST(ProgressHUDTest, WithoutAWindowNothingIsShown) {
  HUDFixture f;
  f.delegate->appWindow = nullptr;
  ProgressHUD::showMessage("无窗口");
  ProgressHUD::showProgress(std::nullopt);
  ProgressHUD::dismiss();
  EXPECT_EQ(f.panels(), 0u);
}

}  // namespace
}  // namespace farview
