#include "kit/FadeHelpers.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace farview::kit {
namespace {

using gfx::Color;

void expectColor(const Color& actual, const Color& expected, double tolerance = 3.0 / 255) {
  EXPECT_NEAR(actual.red(), expected.red(), tolerance);
  EXPECT_NEAR(actual.green(), expected.green(), tolerance);
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
  EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

class FadeHelpersTest : public ::testing::Test {
 protected:
  FadeHelpersTest() {
    window->addSubview(box);
    box->setBackgroundColor(Color::kRed);
  }
  Color shown() { return window->snapshot()->colorAt(10, 10); }

  base::test::TaskEnvironment env;
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 20, 20});
  std::shared_ptr<ui::View> box = std::make_shared<ui::View>(gfx::Rect{0, 0, 20, 20});
};

TEST_F(FadeHelpersTest, OldPictureCrossFadesIntoTheNewOne) {
  expectColor(shown(), Color::kRed);
  addFadeAnimationWithDuration(*box->layer(), 1, 3);
  box->setBackgroundColor(Color::kBlue);
  expectColor(shown(), Color::kRed);
  env.fastForwardBy(0.5);
  // Linear: half of each, still opaque.
  expectColor(shown(), Color::fromRGBA(0.5, 0, 0.5));
  env.fastForwardBy(0.6);
  expectColor(shown(), Color::kBlue);
  EXPECT_TRUE(box->layer()->animationKeys().empty());
}

TEST_F(FadeHelpersTest, ANewFadeReplacesTheOldOneFromWhereItWas) {
  addFadeAnimationWithDuration(*box->layer(), 1, 3);
  box->setBackgroundColor(Color::kBlue);
  env.fastForwardBy(0.5);
  addFadeAnimationWithDuration(*box->layer(), 1, 3);
  box->setBackgroundColor(Color::kGreen);
  EXPECT_EQ(box->layer()->animationKeys(), std::vector<std::string>{kFadeAnimationKey});
  // No jump: the half-way picture is the new fade's old picture.
  expectColor(shown(), Color::fromRGBA(0.5, 0, 0.5));
  env.fastForwardBy(0.5);
  expectColor(shown(), Color::fromRGBA(0.25, 0.5, 0.25));
  // The first fade's end passes unnoticed; removing the fade shows the new picture at once.
  env.fastForwardBy(0.25);
  expectColor(shown(), Color::fromRGBA(0.125, 0.75, 0.125));
  removePreviousFadeAnimation(*box->layer());
  expectColor(shown(), Color::kGreen);
}

TEST_F(FadeHelpersTest, CurvesAndDurations) {
  addFadeAnimationWithDuration(*box->layer(), 0, 0);
  addFadeAnimationWithDuration(*box->layer(), -1, 0);
  EXPECT_TRUE(box->layer()->animationKeys().empty());

  const struct {
    long curve;
    ui::TimingFunction expected;
  } cases[] = {
      {0, ui::TimingFunction::easeInEaseOut()}, {1, ui::TimingFunction::easeIn()},
      {2, ui::TimingFunction::easeOut()},       {3, ui::TimingFunction::linear()},
      {7, ui::TimingFunction::linear()},
  };
  for (const auto& c : cases) {
    addFadeAnimationWithDuration(*box->layer(), 0.4, c.curve);
    const ui::Transition* fade = box->layer()->transitionForKey(kFadeAnimationKey);
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration(), 0.4);
    for (double t : {0.2, 0.5, 0.8}) {
      EXPECT_DOUBLE_EQ(fade->timingFunction().progress(t), c.expected.progress(t)) << c.curve;
    }
  }
  // An ease-in fade is behind the linear one half way.
  addFadeAnimationWithDuration(*box->layer(), 0.4, 1);
  box->setBackgroundColor(Color::kBlue);
  env.fastForwardBy(0.2);
  EXPECT_GT(shown().red(), 0.5);
}

}  // namespace
}  // namespace farview::kit
