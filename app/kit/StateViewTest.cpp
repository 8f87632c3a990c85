#include "kit/StateView.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/EmptyStateView.h"
#include "kit/HexColor.h"
#include "kit/NetworkFailureView.h"

namespace farview {
namespace {

TEST(StateViewTest, APictureNearTheTopWithGreyTextUnderIt) {
  auto view = std::make_shared<EmptyStateView>(gfx::Rect{0, 0, 390, 600});
  view->layoutIfNeeded();
  EXPECT_EQ(view->imageView()->frame(), (gfx::Rect{145, 120, 100, 125}));
  ASSERT_TRUE(view->imageView()->image());
  EXPECT_EQ(view->imageView()->contentMode(), ui::ContentMode::kScaleAspectFill);
  gfx::Rect label = view->label()->frame();
  EXPECT_EQ(label.minY(), 265);
  EXPECT_NEAR(label.midX(), 195, 0.5);
  EXPECT_GT(label.width(), 0);
  EXPECT_EQ(view->label()->text(), "暂无内容");
  EXPECT_EQ(view->label()->textColor(), kit::colorWithHexString("#D5D5D5"));
  EXPECT_EQ(view->label()->font().pointSize(), 14);
  EXPECT_EQ(view->backgroundColor(), gfx::Color::kClear);
}

TEST(StateViewTest, OnlyTheEmptyStateShowsItsTitle) {
  auto empty = std::make_shared<EmptyStateView>();
  empty->setTitle("没有方案");
  EXPECT_EQ(empty->label()->text(), "没有方案");
  empty->setTitle(std::nullopt);
  EXPECT_EQ(empty->label()->text(), "");
  EXPECT_EQ(empty->title(), std::nullopt);

  auto failure = std::make_shared<NetworkFailureView>();
  EXPECT_EQ(failure->backgroundColor(), gfx::Color::kWhite);
  ASSERT_TRUE(failure->imageView()->image());
  failure->setTitle("加载失败");
  EXPECT_EQ(failure->title(), "加载失败");
  EXPECT_EQ(failure->label()->text(), "web失败");
}

}  // namespace
}  // namespace farview
