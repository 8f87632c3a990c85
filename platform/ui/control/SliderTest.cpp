#include "ui/control/Slider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/ScrollView.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

TEST(SliderTest, ValueStaysInTheRange) {
  auto slider = std::make_shared<Slider>();
  slider->setMaximumValue(10);
  struct Step {
    std::string name;
    std::function<void(Slider&)> apply;
    float min, max, value;
  };
  const std::vector<Step> steps = {
      {"below the minimum", [](Slider& s) { s.setValue(-3); }, 0, 10, 0},
      {"above the maximum", [](Slider& s) { s.setValue(12); }, 0, 10, 10},
      {"not a number", [](Slider& s) { s.setValue(NAN); }, 0, 10, 0},
      {"inside", [](Slider& s) { s.setValue(4.5f); }, 0, 10, 4.5f},
      {"a minimum above the value raises it", [](Slider& s) { s.setMinimumValue(6); }, 6, 10, 6},
      {"a maximum below the minimum lowers both", [](Slider& s) { s.setMaximumValue(2); }, 2, 2, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply(*slider);
    EXPECT_EQ(slider->minimumValue(), step.min);
    EXPECT_EQ(slider->maximumValue(), step.max);
    EXPECT_EQ(slider->value(), step.value);
  }
}

struct SliderFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 100});
  // Track from x 2 to 202; the 28-point thumb's centre travels from 16 to 188.
  std::shared_ptr<Slider> slider = std::make_shared<Slider>(gfx::Rect{0, 0, 204, 31});
  testing::EventDriver driver{window};
  std::vector<std::string> events;
  std::vector<float> reported;

  SliderFixture() {
    window->addSubview(slider);
    slider->setMaximumValue(100);
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
    auto record = [this](const char* name) {
      return [this, name](Control& c, const Event*) {
        events.push_back(name);
        if (std::string(name) == "changed") reported.push_back(static_cast<Slider&>(c).value());
      };
    };
    slider->addAction(record("down"), kControlEventTouchDown);
    slider->addAction(record("changed"), kControlEventValueChanged);
    slider->addAction(record("up inside"), kControlEventTouchUpInside);
    slider->addAction(record("up outside"), kControlEventTouchUpOutside);
  }
  size_t count(const std::string& name) const {
    return std::count(events.begin(), events.end(), name);
  }
};

TEST(SliderTest, DraggingTheThumbFollowsTheFingerAndReportsAsItGoes) {
  SliderFixture f;
  // Held 4 points right of the thumb's centre: the grip is kept, so the value is 50 when the
  // centre reaches 102.
  f.driver.drag({20, 15}, {106, 15}, 4);
  EXPECT_FLOAT_EQ(f.slider->value(), 50);
  EXPECT_EQ(f.events.front(), "down");
  EXPECT_EQ(f.events.back(), "up inside");
  EXPECT_EQ(f.count("changed"), 4u);
  EXPECT_TRUE(std::is_sorted(f.reported.begin(), f.reported.end()));
  EXPECT_FLOAT_EQ(f.reported.back(), 50);

  // Past the end the value stops at the maximum, even where the finger is off the control.
  f.events.clear();
  f.driver.drag({102, 15}, {390, 90}, 3);
  EXPECT_FLOAT_EQ(f.slider->value(), 100);
  EXPECT_EQ(f.events.back(), "up outside");
  // The value reached its maximum before the last move, which then changes nothing.
  EXPECT_FLOAT_EQ(f.reported.back(), 100);
}

TEST(SliderTest, NonContinuousSliderReportsOnceOnLift) {
  SliderFixture f;
  f.slider->setContinuous(false);
  f.driver.drag({16, 15}, {188, 15}, 5);
  EXPECT_FLOAT_EQ(f.slider->value(), 100);
  EXPECT_EQ(f.events, (std::vector<std::string>{"down", "changed", "up inside"}));
}

TEST(SliderTest, OnlyTheThumbCanBeDraggedAndCodeReportsNothing) {
  SliderFixture f;
  f.slider->setValue(25);
  // The thumb's centre sits at 59; a touch on the far track leaves the value alone.
  f.driver.drag({160, 15}, {190, 15}, 3);
  EXPECT_FLOAT_EQ(f.slider->value(), 25);
  EXPECT_EQ(f.events, (std::vector<std::string>{"down", "up inside"}));

  // A drag that ends where it began changes nothing and reports no change.
  f.events.clear();
  f.driver.drag({59, 15}, {59, 15}, 2);
  EXPECT_EQ(f.count("changed"), 0u);
}

// A slider whose hit area reaches beyond its bounds: a touch there beside the thumb drags it.
TEST(SliderTest, TouchesOutsideTheBoundsThatTheSliderTakesCanHoldTheThumb) {
  class WideSlider : public Slider {
   public:
    using Slider::Slider;
    bool pointInside(gfx::Point p, const Event*) override {
      return bounds().insetBy(-18, -14).contains(p);
    }
  };
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 100});
  auto slider = std::make_shared<WideSlider>(gfx::Rect{20, 40, 204, 31});
  slider->setMaximumValue(100);
  window->addSubview(slider);
  testing::EventDriver driver(window);
  driver.drag({36, 28}, {122, 28}, 2);
  EXPECT_FLOAT_EQ(slider->value(), 50);
}

// Inside a scroll view that scrolls vertically (as a settings list does), a sideways drag on the
// thumb moves the slider and not the list; a drag across the track, or one that starts off the
// thumb, is the list's. (Scroll views that delay their content's touches: ScrollViewTest.)
TEST(SliderTest, KeepsItsSidewaysDragsInsideAScrollView) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto scroll = std::make_shared<ScrollView>(gfx::Rect{0, 0, 400, 300});
  scroll->setContentSize({400, 900});
  window->addSubview(scroll);
  // The thumb's centre travels from 16 to 188 (in the scroll view, 36 to 208) at y 115.
  auto slider = std::make_shared<Slider>(gfx::Rect{20, 100, 204, 31});
  slider->setMaximumValue(100);
  scroll->addSubview(slider);
  testing::EventDriver driver(window);
  driver.setTimeAdvancer([&](double s) { env.fastForwardBy(s); });
  int changes = 0;
  slider->addAction([&](Control&, const Event*) { ++changes; }, kControlEventValueChanged);

  // A hand's drag wavers a little up and down.
  driver.drag({36, 115}, {122, 121}, 8);
  EXPECT_FLOAT_EQ(slider->value(), 50);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(scroll->contentOffset(), (gfx::Point{0, 0}));
  driver.drag({122, 115}, {400, 104}, 3);
  EXPECT_FLOAT_EQ(slider->value(), 100) << "past the end, off the slider";

  env.fastForwardBy(2);
  driver.drag({208, 115}, {214, 15}, 5);
  EXPECT_FLOAT_EQ(slider->value(), 100) << "a drag across the thumb scrolls";
  EXPECT_GT(scroll->contentOffset().y, 50);

  scroll->setContentOffset({0, 0});
  env.fastForwardBy(2);
  driver.drag({60, 115}, {20, 112}, 5);
  EXPECT_FLOAT_EQ(slider->value(), 100) << "the track away from the thumb moves nothing";
  driver.drag({60, 180}, {60, 120}, 5);
  EXPECT_GT(scroll->contentOffset().y, 30) << "the list still scrolls";
}

TEST(SliderTest, ThumbImageSetsTheThumbGeometry) {
  auto slider = std::make_shared<Slider>(gfx::Rect{0, 0, 104, 40});
  auto image = gfx::Image::fromPixels(20, 20, std::vector<uint8_t>(20 * 20 * 4, 255), 80, 1);
  ASSERT_TRUE(image);
  slider->setThumbImage(*image);
  slider->setValue(1);
  gfx::Rect track = slider->trackRectForBounds(slider->bounds());
  EXPECT_EQ(track, (gfx::Rect{2, 18, 100, 4}));
  EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, 1), (gfx::Rect{82, 10, 20, 20}));
  EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, 0), (gfx::Rect{2, 10, 20, 20}));
  EXPECT_EQ(slider->intrinsicContentSize().height, 31);
}

TEST(SliderTest, DrawsTheTrackInItsTwoTintsAroundTheThumb) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 204, 31});
  window->setScale(1);
  window->setBackgroundColor(gfx::Color::kWhite);
  auto slider = std::make_shared<Slider>(gfx::Rect{0, 0, 204, 31});
  slider->setMinimumTrackTintColor(gfx::Color::kRed);
  slider->setMaximumTrackTintColor(gfx::Color::kBlue);
  slider->setValue(0.5f);
  window->addSubview(slider);
  auto image = window->snapshot();
  test::expectColor(image->colorAt(4, 15), gfx::Color::kRed);
  test::expectColor(image->colorAt(199, 15), gfx::Color::kBlue);
  test::expectColor(image->colorAt(102, 5), gfx::Color::kWhite);  // the thumb
}

}  // namespace
}  // namespace ui
