/*
 * Runs one spinner on a simulated clock and checks that its step, visibility and repaint area
 * follow starting and stopping. The window is rendered once before the animation, so the later
 * repaint area comes from the spinner's changes alone.
 */
#include "ui/view/ActivityIndicatorView.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

TEST(ActivityIndicatorViewTest, StepsOnTheRunLoopWhileAnimating) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::kLarge);
  window->addSubview(spinner);
  EXPECT_EQ(spinner->frame().size, gfx::Size(37, 37));
  EXPECT_TRUE(spinner->isHidden());
  window->render();

  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  // Half a second at twelve steps a second is six steps.
  env.fastForwardBy(0.5);
  EXPECT_EQ(spinner->step(), ActivityIndicatorView::kSpokes / 2);
  // Each step repaints the spinner alone.
  EXPECT_TRUE(window->needsRender());
  window->render();
  EXPECT_EQ(window->lastRepaintArea(), 37 * 37);

  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  // With the timer gone, time passes without moving the step.
  env.fastForwardBy(1);
  EXPECT_EQ(spinner->step(), ActivityIndicatorView::kSpokes / 2);

  // Changing the flag on a stopped spinner shows it at once.
  spinner->setHidesWhenStopped(false);
  EXPECT_FALSE(spinner->isHidden());
  spinner->startAnimating();
  env.fastForwardBy(1);
  EXPECT_EQ(spinner->step(), ActivityIndicatorView::kSpokes / 2);  // a whole turn later
  spinner->stopAnimating();
  EXPECT_FALSE(spinner->isHidden());
}

}  // namespace
}  // namespace ui
