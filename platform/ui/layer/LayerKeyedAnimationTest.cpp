/*
 * Checks how animations stored under a key change what a layer presents while its model values
 * stay as set. The tests add an animation, move the clock of the task environment forward and then
 * read the presented values, in one test also the window's pixels. What remains after the end
 * depends on the fill mode and on whether the animation is removed on completion.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "ui/layer/BasicAnimation.h"
#include "ui/layer/Layer.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using gfx::Color;

// Sets no end value, so the animation runs towards whatever the model holds. Keeping it takes both
// settings: one leaves it on the layer after the end, the other lets it go on applying there.
BasicAnimation borderColorFrom(const Color& from, bool keep) {
  BasicAnimation animation(BasicAnimation::kBorderColor);
  animation.setFromValue(from);
  animation.setDuration(0.25);
  animation.setFillMode(keep ? AnimationFillMode::kForwards : AnimationFillMode::kRemoved);
  animation.setRemovedOnCompletion(!keep);
  return animation;
}

TEST(LayerKeyedAnimationTest, BorderColourMovesFromThePresentValueToTheModelAndStays) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 40, 40});
  auto box = std::make_shared<View>(gfx::Rect{0, 0, 40, 40});
  window->addSubview(box);
  auto layer = box->layer();
  layer->setBorderWidth(4);
  layer->setBorderColor(Color::kRed);

  // The start colour is read before the model changes. After the next line red is the start and
  // blue, the new model colour, the end.
  layer->addAnimation(borderColorFrom(layer->presentedBorderColor(), true), "border");
  layer->setBorderColor(Color::kBlue);
  EXPECT_EQ(layer->borderColor(), Color::kBlue);
  test::expectColor(layer->presentedBorderColor(), Color::kRed);
  // The point (1, 20) lies inside the 4-point border on the left edge.
  test::expectColor(window->snapshot()->colorAt(1, 20), Color::kRed);

  env.fastForwardBy(0.125);
  // Half of the 0.25 seconds has passed, so the colour is midway between red and blue, within a
  // tolerance.
  test::expectColor(layer->presentedBorderColor(), Color::fromRGBA(0.5, 0, 0.5), 0.05);

  env.fastForwardBy(0.2);
  // Finished, kept (not removed on completion) and drawing the model's colour.
  ASSERT_NE(layer->animationForKey("border"), nullptr);
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"border"});
  test::expectColor(window->snapshot()->colorAt(1, 20), Color::kBlue);

  // A kept animation without a to value follows the model.
  layer->setBorderColor(Color::kGreen);
  test::expectColor(layer->presentedBorderColor(), Color::kGreen);
  layer->removeAnimationForKey("border");
  EXPECT_EQ(layer->animationForKey("border"), nullptr);
}

TEST(LayerKeyedAnimationTest, FillModeAndRemovalDecideWhatIsDrawnAfterTheEnd) {
  base::test::TaskEnvironment env;
  auto layer = std::make_shared<Layer>();
  layer->setBorderWidth(1);

  BasicAnimation widen(BasicAnimation::kBorderWidth);
  // Only the end is given here, so the start comes from the model's width of 1.
  widen.setToValue(4.0);
  widen.setDuration(0.25);
  widen.setRemovedOnCompletion(false);
  widen.setFillMode(AnimationFillMode::kForwards);
  layer->addAnimation(widen, "width");
  EXPECT_DOUBLE_EQ(layer->presentedBorderWidth(), 1);  // from the model value at the start
  env.fastForwardBy(1);
  EXPECT_DOUBLE_EQ(layer->presentedBorderWidth(), 4);
  EXPECT_DOUBLE_EQ(layer->borderWidth(), 1);

  // The same key replaces it; without fill forwards the end shows the model again.
  widen.setFillMode(AnimationFillMode::kRemoved);
  layer->addAnimation(widen, "width");
  env.fastForwardBy(1);
  EXPECT_NE(layer->animationForKey("width"), nullptr);
  EXPECT_DOUBLE_EQ(layer->presentedBorderWidth(), 1);

  // Removed on completion: gone after the end.
  layer->addAnimation(borderColorFrom(Color::kRed, false), "colour");
  env.fastForwardBy(1);
  EXPECT_EQ(layer->animationForKey("colour"), nullptr);
  EXPECT_EQ(layer->presentedBorderColor(), layer->borderColor());
}

}  // namespace
}  // namespace ui
