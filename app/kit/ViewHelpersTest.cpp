#include "kit/ViewHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview::kit {
namespace {

std::shared_ptr<ui::View> viewWithFrame(const gfx::Rect& frame) {
  auto view = std::make_shared<ui::View>();
  view->setFrame(frame);
  return view;
}

TEST(ViewHelpersTest, VisibleAlphaMultipliesUpToTheWindow) {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 390, 844});
  auto outer = viewWithFrame({0, 0, 100, 100});
  auto inner = viewWithFrame({0, 0, 10, 10});
  outer->addSubview(inner);
  outer->setAlpha(0.5);
  inner->setAlpha(0.5);
  EXPECT_EQ(visibleAlpha(*inner), 0) << "not in a window";
  window->addSubview(outer);
  EXPECT_DOUBLE_EQ(visibleAlpha(*inner), 0.25);
  outer->setHidden(true);
  EXPECT_EQ(visibleAlpha(*inner), 0);
  window->setAlpha(0.8);
  EXPECT_DOUBLE_EQ(visibleAlpha(*window), 0.8);
  window->setHidden(true);
  EXPECT_EQ(visibleAlpha(*window), 0);
}

TEST(ViewHelpersTest, FindsTheOwningControllerOnlyInsideItsHierarchy) {
  auto controller = std::make_shared<ui::ViewController>();
  auto child = viewWithFrame({0, 0, 10, 10});
  controller->view()->addSubview(child);
  EXPECT_EQ(viewController(*controller->view()), controller);
  EXPECT_EQ(belongVC(*controller->view()), controller);
  EXPECT_EQ(viewController(*child), controller);
  EXPECT_EQ(belongVC(*child), controller);
  auto detached = viewWithFrame({0, 0, 10, 10});
  EXPECT_EQ(viewController(*detached), nullptr);
  EXPECT_EQ(belongVC(*detached), nullptr);
}

TEST(ViewHelpersTest, TraversalVisitsDepthFirstWithLevelsAndRemovalEmpties) {
  auto root = viewWithFrame({});
  auto a = viewWithFrame({});
  auto a1 = viewWithFrame({});
  auto b = viewWithFrame({});
  a->addSubview(a1);
  root->addSubview(a);
  root->addSubview(b);
  std::vector<std::pair<ui::View*, int>> visits;
  traversing(*root, [&](ui::View& view, int level) { visits.emplace_back(&view, level); });
  const std::vector<std::pair<ui::View*, int>> expected = {
      {a.get(), 1}, {a1.get(), 2}, {b.get(), 1}};
  EXPECT_EQ(visits, expected);
  removeAllSubviews(*root);
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_EQ(a->superview(), nullptr);

  auto layer = std::make_shared<ui::Layer>();
  layer->addSublayer(std::make_shared<ui::Layer>());
  layer->addSublayer(std::make_shared<ui::Layer>());
  removeAllSublayers(*layer);
  EXPECT_TRUE(layer->sublayers().empty());
}

TEST(ViewHelpersTest, ConversionBetweenWindowsKeepsTheScreenPosition) {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  auto left = std::make_shared<ui::Window>(gfx::Rect{0, 0, 200, 200});
  auto right = std::make_shared<ui::Window>(gfx::Rect{300, 50, 200, 200});
  auto source = viewWithFrame({10, 10, 50, 50});
  auto target = viewWithFrame({20, 30, 50, 50});
  left->addSubview(source);
  right->addSubview(target);
  // (5, 5) in source is (15, 15) in the left window and on the screen; in the right window that
  // is (-285, -35), and in target (-305, -65).
  EXPECT_EQ(convertPointToViewOrWindow(*source, {5, 5}, target.get()), (gfx::Point{-305, -65}));
  EXPECT_EQ(convertPointFromViewOrWindow(*target, {5, 5}, source.get()),
            (gfx::Point{-305, -65}));
  EXPECT_EQ(convertPointToViewOrWindow(*right, {1, 2}, nullptr), (gfx::Point{301, 52}));
  EXPECT_EQ(convertPointFromViewOrWindow(*right, {301, 52}, nullptr), (gfx::Point{1, 2}));
  EXPECT_EQ(convertRectToViewOrWindow(*source, {5, 5, 4, 4}, target.get()),
            (gfx::Rect{-305, -65, 4, 4}));
  EXPECT_EQ(convertPointToViewOrWindow(*source, {5, 5}, nullptr), (gfx::Point{15, 15}));
}

TEST(ViewHelpersTest, ShadowPresetRasterisesAtTheScreenScale) {
  ui::testing::ScopedApplication app;
  ui::Screen::mainScreen()->setScale(3);
  auto view = viewWithFrame({0, 0, 10, 10});
  setLayerShadow(*view, gfx::Color::kBlack, {0, 2}, 4);
  const ui::Layer& layer = *view->layer();
  EXPECT_EQ(layer.shadowOpacity(), 1);
  EXPECT_EQ(layer.shadowOffset(), (gfx::Size{0, 2}));
  EXPECT_EQ(layer.shadowRadius(), 4);
  EXPECT_TRUE(layer.shouldRasterize());
  EXPECT_EQ(layer.rasterizationScale(), 3);
}

}  // namespace
}  // namespace farview::kit
