#include "ui/event/HoverGestureRecognizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using State = GestureRecognizerState;

TEST(HoverGestureRecognizerTest, FollowsThePointerOverItsViewWhileNoButtonIsHeld) {
  base::test::TaskEnvironment env;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  auto outer = std::make_shared<View>(gfx::Rect{0, 0, 200, 200});
  auto inner = std::make_shared<View>(gfx::Rect{50, 50, 100, 100});
  window->addSubview(outer);
  outer->addSubview(inner);
  EventDriver driver(window);
  std::vector<std::string> log;
  auto watch = [&](const std::string& name, const std::shared_ptr<View>& view) {
    View* v = view.get();  // not the shared pointer: the view owns the recognizer
    auto hover = std::make_shared<HoverGestureRecognizer>([&log, name, v](GestureRecognizer& r) {
      static const char* kStates[] = {"possible", "began",     "changed",
                                      "ended",    "cancelled", "failed"};
      gfx::Point p = r.locationInView(v);
      log.push_back(name + " " + kStates[int(r.state())] + " " + std::to_string(int(p.x)) + "," +
                    std::to_string(int(p.y)));
    });
    view->addGestureRecognizer(hover);
    return hover;
  };
  watch("outer", outer);
  watch("inner", inner);
  // A pan on the same view does not stop hovering, nor does hovering stop it.
  auto pan = std::make_shared<PanGestureRecognizer>();
  inner->addGestureRecognizer(pan);

  driver.pointerMove({10, 10});
  driver.pointerMove({60, 70});   // into the inner view: both hover
  driver.pointerMove({170, 70});  // out of the inner view
  driver.pointerMove({180, 80});
  driver.pointerMove({300, 300});  // out of both
  // The deepest view hears first, as with touches.
  EXPECT_THAT(log, ElementsAre("outer began 10,10", "inner began 10,20", "outer changed 60,70",
                               "inner ended 120,20", "outer changed 170,70", "outer changed 180,80",
                               "outer ended 300,300"));

  log.clear();
  driver.pointerMove({60, 70});
  driver.pointerDown();  // pressing ends hovering
  driver.pointerMove({70, 70});
  driver.pointerUp();
  driver.pointerMove({71, 70});  // and it comes back with the next motion
  driver.pointerExit();
  EXPECT_THAT(log, ElementsAre("inner began 10,20", "outer began 60,70", "inner ended 10,20",
                               "outer ended 60,70", "inner began 21,20", "outer began 71,70",
                               "inner ended 21,20", "outer ended 71,70"));
}

}  // namespace
}  // namespace ui
