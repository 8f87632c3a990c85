/*
 * Checks fades between a layer's old and new picture, and the keys under which transitions are
 * stored. One test draws a window at set times while a subview disappears; the other adds and
 * removes entries and looks at what each key holds. Time moves only when the task environment is
 * told to, which makes the halfway colours predictable.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "ui/layer/Layer.h"
#include "ui/layer/Transition.h"
#include "ui/test/GoldenImage.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using gfx::Color;

Transition fade(double seconds) {
  Transition t(Transition::Type::kFade);
  t.setDuration(seconds);
  return t;
}

TEST(LayerTransitionTest, TheOldPictureHoldsSublayersAndTheFadeEndsByItself) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 40, 40});
  auto box = std::make_shared<View>(gfx::Rect{0, 0, 40, 40});
  auto child = std::make_shared<View>(gfx::Rect{0, 0, 20, 40});
  child->setBackgroundColor(Color::kRed);
  box->addSubview(child);
  window->addSubview(box);
  test::expectColor(window->snapshot()->colorAt(5, 5), Color::kRed);

  // The transition is added before the child goes, so the old picture still contains it.
  box->layer()->addTransition(fade(0.5), "swap");
  child->removeFromSuperview();
  // Half way the removed child is half there; the new picture (nothing) fills the rest.
  env.fastForwardBy(0.25);
  test::expectColor(window->snapshot()->colorAt(5, 5), Color::kRed.withAlpha(0.5), 0.02);
  // The child is 20 points wide, so at x = 30 neither picture has anything to draw.
  EXPECT_EQ(window->snapshot()->colorAt(30, 5).alpha(), 0);
  // In all 0.55 seconds have passed, more than the fade's 0.5, so it has ended and left its key.
  env.fastForwardBy(0.3);
  EXPECT_EQ(window->snapshot()->colorAt(5, 5).alpha(), 0);
  EXPECT_EQ(box->layer()->transitionForKey("swap"), nullptr);
}

TEST(LayerTransitionTest, TransitionsAndAnimationsShareKeys) {
  base::test::TaskEnvironment env;
  auto layer = std::make_shared<Layer>();
  layer->setBounds({0, 0, 4, 4});
  layer->addTransition(fade(1), "k");
  EXPECT_NE(layer->transitionForKey("k"), nullptr);
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"k"});

  BasicAnimation widen(BasicAnimation::kBorderWidth);
  widen.setToValue(3.0);
  // The animation takes over the key, and the transition stored there is gone.
  layer->addAnimation(widen, "k");
  EXPECT_EQ(layer->transitionForKey("k"), nullptr);
  EXPECT_NE(layer->animationForKey("k"), nullptr);

  layer->addTransition(fade(1), "k");
  EXPECT_EQ(layer->animationForKey("k"), nullptr);
  layer->addTransition(fade(1), "other");
  // Despite its name this removes a transition as well, since both kinds share the keys.
  layer->removeAnimationForKey("k");
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"other"});
  layer->removeAllKeyedAnimations();
  EXPECT_TRUE(layer->animationKeys().empty());

  // A transition of no duration only clears its key.
  layer->addTransition(fade(1), "k");
  layer->addTransition(fade(0), "k");
  EXPECT_TRUE(layer->animationKeys().empty());
}

}  // namespace
}  // namespace ui
