/*
 * Drags a finger across a window and counts how often the recognizer begins, for starts near
 * chosen edges, near another edge and in the middle. The recognizer sits on the window, so the
 * inner view is only something to cross. One recognizer serves the whole table, so a case also
 * relies on the previous gesture having been reset.
 */
#include "ui/event/ScreenEdgePanGestureRecognizer.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/test/TaskEnvironment.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::EventDriver;

TEST(ScreenEdgePanGestureRecognizerTest, BeginsOnlyFromAChosenEdgeMovingInward) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto view = std::make_shared<View>(gfx::Rect{100, 100, 300, 200});  // not at the window's edge
  window->addSubview(view);
  EventDriver driver(window);
  int began = 0;
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::kBegan) ++began;
  });
  edge->setEdges(kRectEdgeLeft | kRectEdgeBottom);
  window->addGestureRecognizer(edge);

  // The edge zone is 20 points wide: x 25 is outside it, while y 295 is 5 from the bottom of the
  // 300 high window.
  struct Case {
    const char* name;
    gfx::Point from, to;
    int expected;
  } cases[] = {
      {"left edge, inward", {5, 150}, {80, 155}, 1},
      {"left edge, along it", {5, 150}, {10, 250}, 0},
      {"left edge, too far in to start", {25, 150}, {120, 150}, 0},
      {"bottom edge, up", {200, 295}, {200, 200}, 1},
      {"right edge is not chosen", {395, 150}, {300, 150}, 0},
      {"middle", {200, 150}, {300, 150}, 0},
      {"left edge over the inner view", {5, 150}, {200, 150}, 1},
  };
  for (auto& c : cases) {
    began = 0;
    driver.drag(c.from, c.to, 5);
    EXPECT_EQ(began, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ui
