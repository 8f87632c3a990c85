/*
 * Moves a simulated pointer over a window and checks that hovering consults the interaction's
 * delegate and that the window ends up with the resulting style. The delegate logs the points it
 * is asked about, which shows both when it was consulted and in whose coordinates. A separate test
 * covers a view that refuses gesture recognizers by name, using taps.
 */
#include "ui/event/PointerInteraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::EventDriver;

// Hides the pointer over the left half of its view and has no region elsewhere.
class HalfHidden : public PointerInteractionDelegate {
 public:
  std::optional<PointerRegion> regionForRequest(PointerInteraction& interaction,
                                                gfx::Point location,
                                                const PointerRegion& defaultRegion) override {
    // Logged before the region test, so a point that gets no region counts as asked too.
    asked.push_back(location);
    gfx::Rect left = defaultRegion.rect;
    // For the 200 wide view below this keeps x from 0 to 100, so the window point {250, 150},
    // which is {150, 50} in the view, gets no region.
    left.size.width /= 2;
    if (!left.contains(location)) return std::nullopt;
    return PointerRegion{left, "left"};
  }
  PointerStyle styleForRegion(PointerInteraction&, const PointerRegion& region) override {
    return region.identifier == "left" ? PointerStyle::kHidden : PointerStyle::kDefault;
  }
  std::vector<gfx::Point> asked;
};

TEST(PointerInteractionTest, HoverAsksTheViewsInteractionAndSetsTheWindowsStyle) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  auto view = std::make_shared<View>(gfx::Rect{100, 100, 200, 200});
  auto child = std::make_shared<View>(gfx::Rect{10, 10, 50, 50});
  window->addSubview(view);
  view->addSubview(child);
  auto delegate = std::make_shared<HalfHidden>();
  auto interaction = std::make_shared<PointerInteraction>(delegate);
  view->addInteraction(interaction);
  EXPECT_EQ(interaction->view(), view);
  EventDriver driver(window);

  struct Step {
    gfx::Point at;
    PointerStyle style;
  };
  const Step steps[] = {
      {{50, 50}, PointerStyle::kDefault},    // outside the view
      {{150, 150}, PointerStyle::kHidden},   // its left half
      {{115, 115}, PointerStyle::kHidden},   // over a subview, still asked
      {{250, 150}, PointerStyle::kDefault},  // its right half: no region
      {{120, 200}, PointerStyle::kHidden},
  };
  for (const Step& step : steps) {
    driver.pointerMove(step.at);
    EXPECT_EQ(window->pointerStyle(), step.style) << step.at.x << "," << step.at.y;
  }
  ASSERT_EQ(delegate->asked.size(), 4u);
  EXPECT_EQ(delegate->asked[0], (gfx::Point{50, 50}));  // in the view's coordinates
  // This is {115, 115} less the view's origin {100, 100}; the subview's own coordinates would give
  // {5, 5}.
  EXPECT_EQ(delegate->asked[1], (gfx::Point{15, 15}));

  // Leaving the window, and focus loss, bring the pointer back.
  driver.pointerExit();
  EXPECT_EQ(window->pointerStyle(), PointerStyle::kDefault);
  // Hides the pointer again, so that cancelAll() has something to undo.
  driver.pointerMove({150, 150});
  driver.cancelAll();
  EXPECT_EQ(window->pointerStyle(), PointerStyle::kDefault);

  // Switched off or removed, the interaction is not asked.
  interaction->setEnabled(false);
  driver.pointerMove({150, 160});
  EXPECT_EQ(window->pointerStyle(), PointerStyle::kDefault);
  interaction->setEnabled(true);
  view->removeInteraction(interaction);
  EXPECT_EQ(interaction->view(), nullptr);
  driver.pointerMove({150, 170});
  EXPECT_EQ(window->pointerStyle(), PointerStyle::kDefault);
  // Four of the steps were inside the view and the return before cancelAll() makes five; the moves
  // made while the interaction was off or removed add none.
  EXPECT_EQ(delegate->asked.size(), 5u);
}

class VetoingView : public View {
 public:
  using View::View;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "blocked.tap" gives 0 and is refused, "tap" gives npos and may begin.
    return recognizer.name().rfind("blocked.", 0) != 0;
  }
};

TEST(PointerInteractionTest, AViewVetoesItsRecognizersByName) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  auto view = std::make_shared<VetoingView>(gfx::Rect{0, 0, 400, 400});
  window->addSubview(view);
  int blocked = 0, allowed = 0;
  auto a = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++blocked; });
  a->setName("blocked.tap");
  auto b = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++allowed; });
  b->setName("tap");
  // Both take the same default tap on the same view, so the name alone decides which one fires.
  view->addGestureRecognizer(a);
  view->addGestureRecognizer(b);
  EventDriver driver(window);
  driver.tap({100, 100});
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(a->state(), GestureRecognizerState::kPossible);  // failed, then reset
}

}  // namespace
}  // namespace ui
