#include "kit/GradientHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/layer/GradientLayer.h"
#include "ui/layer/ShapeLayer.h"
#include "ui/view/Label.h"
#include "ui/view/ViewAnimation.h"
#include "ui/view/Window.h"

namespace farview::kit {
namespace {

const gfx::Color kGreen = gfx::Color::fromRGBA(0, 1, 0);

ui::GradientLayer& gradientOf(ui::View& view) {
  return dynamic_cast<ui::GradientLayer&>(*view.layer());
}

TEST(GradientHelpersTest, StateIsKeptWithTheViewAndReachesItsGradientLayer) {
  auto label = dy_gradientViewWithColors<ui::Label>({gfx::Color::kRed, kGreen}, {0.25, 0.75},
                                                    {0, 0.5}, {1, 0.5});
  EXPECT_EQ(label->dy_colors(), (std::vector<gfx::Color>{gfx::Color::kRed, kGreen}));
  EXPECT_EQ(label->dy_locations(), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(label->dy_startPoint(), (gfx::Point{0, 0.5}));
  EXPECT_EQ(label->dy_endPoint(), (gfx::Point{1, 0.5}));
  ui::GradientLayer& layer = gradientOf(*label);
  EXPECT_EQ(layer.colors(), (std::vector<gfx::Color>{gfx::Color::kRed, kGreen}));
  EXPECT_EQ(layer.locations(), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(layer.startPoint(), (gfx::Point{0, 0.5}));
  EXPECT_EQ(layer.endPoint(), (gfx::Point{1, 0.5}));

  // A red background becomes the only colour.
  label->setBackgroundColor(gfx::Color::kRed);
  removeGradientLayer(*label);
  EXPECT_EQ(layer.colors(), std::vector<gfx::Color>{gfx::Color::kRed});
  EXPECT_TRUE(layer.locations().empty());
  EXPECT_FALSE(label->dy_locations());
  EXPECT_EQ(layer.startPoint(), (gfx::Point{0, 0}));
  EXPECT_EQ(layer.endPoint(), (gfx::Point{1, 1}));
  EXPECT_EQ(label->dy_endPoint(), (gfx::Point{1, 1}));

  // No background: no colours at all.
  ui::View plain;
  removeGradientLayer(plain);
  EXPECT_EQ(plain.dy_colors(), std::vector<gfx::Color>{});
  EXPECT_TRUE(gradientOf(plain).colors().empty());
}

TEST(GradientHelpersTest, AViewWithAnotherLayerOnlyKeepsTheState) {
  ui::View shaped({}, std::make_shared<ui::ShapeLayer>());
  EXPECT_FALSE(shaped.dy_colors());
  EXPECT_EQ(shaped.dy_startPoint(), (gfx::Point{0, 0}));
  dy_addGradientLayerWithColors(shaped, {kGreen}, {}, {0.5, 0}, {0.5, 1});
  EXPECT_EQ(shaped.dy_colors(), std::vector<gfx::Color>{kGreen});
  EXPECT_EQ(shaped.dy_endPoint(), (gfx::Point{0.5, 1}));

  // Each view keeps its own.
  ui::View other;
  EXPECT_FALSE(other.dy_colors());
  shaped.setDy_colors(std::nullopt);
  EXPECT_FALSE(shaped.dy_colors());
}

struct LayoutScene {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 300, 100});
  std::shared_ptr<ui::View> box = std::make_shared<ui::View>(gfx::Rect{0, 0, 20, 20});
  std::shared_ptr<ui::View> other = std::make_shared<ui::View>(gfx::Rect{0, 50, 20, 20});
  std::shared_ptr<ui::layout::ViewConstraint> left;
  std::vector<bool> done;

  LayoutScene() {
    window->addSubview(box);
    window->addSubview(other);
    box->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      left = make.left.equalTo(window);
      make.top.equalTo(window);
      make.size.equalTo(gfx::Size{20, 20});
    });
    window->layoutIfNeeded();
  }
  LayoutCompletion record() {
    return [this](bool finished) { done.push_back(finished); };
  }
};

TEST(GradientHelpersTest, LayoutSpringIsDoneAtSixtyFiveHundredths) {
  LayoutScene s;
  s.left->setOffset(200);
  animateLayoutIfNeededWithBounce(
      *s.window, true, ui::kAnimationOptionCurveLinear, [&] { s.other->setX(100); }, s.record());
  // The layout and the caller's changes are final at once and move on screen together.
  EXPECT_EQ(s.box->frame().minX(), 200);
  EXPECT_EQ(s.other->frame().minX(), 100);
  EXPECT_TRUE(ui::ViewAnimation::isAnimating(*s.box->layer()));
  EXPECT_TRUE(ui::ViewAnimation::isAnimating(*s.other->layer()));
  s.env.fastForwardBy(0.1);
  EXPECT_GT(s.box->layer()->presentationFrame().minX(), 0);
  EXPECT_LT(s.box->layer()->presentationFrame().minX(), 200);
  s.env.fastForwardBy(0.5);
  EXPECT_TRUE(s.done.empty()) << "still moving at 0.6 s";
  s.env.fastForwardBy(0.06);
  EXPECT_EQ(s.done, std::vector<bool>{true});
  EXPECT_EQ(s.box->layer()->presentationFrame().minX(), 200);
}

TEST(GradientHelpersTest, LayoutWithoutBounceTakesAFifthOfASecond) {
  LayoutScene s;
  s.left->setOffset(100);
  animateLayoutIfNeededWithBounce(*s.window, false, ui::kAnimationOptionCurveLinear, nullptr,
                                  s.record());
  s.env.fastForwardBy(0.1);
  EXPECT_NEAR(s.box->layer()->presentationFrame().minX(), 50, 1);
  s.env.fastForwardBy(0.11);
  EXPECT_EQ(s.done, std::vector<bool>{true});

  // A duration of one's own, and a spring that bounces past its end on the way.
  s.left->setOffset(0);
  double furthest = 100;
  animateLayoutIfNeededWithDuration(*s.window, 1, true, 0, nullptr, s.record());
  for (int i = 0; i < 100; ++i) {
    s.env.fastForwardBy(0.01);
    furthest = std::min(furthest, s.box->layer()->presentationFrame().minX());
  }
  EXPECT_LT(furthest, 0) << "damping 0.7 overshoots";
  s.env.fastForwardBy(0.01);
  EXPECT_EQ(s.done, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace farview::kit
