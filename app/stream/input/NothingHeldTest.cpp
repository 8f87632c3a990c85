// Whatever the stream view sends down comes up when the user leaves: focus lost, the touch mode
// changed, the view taken out of its window, or the screen letting go before it stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/InputTranslator.h"
#include "stream/input/testing/StreamInputFixture.h"

namespace farview {
namespace {

using ::testing::IsEmpty;
using testing::StreamInputFixture;

struct Hold {
  const char* name;
  int64_t mode;
  // Puts something down; returns how to lift it afterwards as the user would.
  std::function<std::function<void(StreamInputFixture&)>(StreamInputFixture&)> press;
  bool holdsOnHost;  // a direct-mode finger holds nothing on the host
  bool isTouch;
};

std::vector<Hold> holds() {
  using Lift = std::function<void(StreamInputFixture&)>;
  return {
      {"hardware key", StreamTouchModePad,
       [](StreamInputFixture& f) -> Lift {
         const ui::Key key = ui::testing::EventDriver::keyForUsage(225, ui::kKeyModifierShift);
         f.driver->keyDown(key);
         return [key](StreamInputFixture& f) { f.driver->keyUp(key); };
       },
       true, false},
      {"mouse button", StreamTouchModePad,
       [](StreamInputFixture& f) -> Lift {
         f.driver->pointerMove({300, 300});
         f.driver->pointerDown(2);
         f.driver->pointerDown(1);
         return [](StreamInputFixture& f) {
           f.driver->pointerUp(1);
           f.driver->pointerUp(2);
         };
       },
       true, false},
      {"mouse buttons over two views", StreamTouchModePad,
       [](StreamInputFixture& f) -> Lift {
         // The left button goes to a panel above the stream, the right one to the stream.
         auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 200, 200});
         f.window->addSubview(panel);
         f.driver->pointerMove({100, 100});
         f.driver->pointerDown(1);
         f.driver->pointerMove({300, 300});
         f.driver->pointerDown(2);
         EXPECT_EQ(f.held().mouseButtons, std::set<int>{3});
         return [](StreamInputFixture& f) {
           f.driver->pointerUp(2);
           f.driver->pointerUp(1);
         };
       },
       true, false},
      {"direct touch", StreamTouchModeTouch,
       [](StreamInputFixture& f) -> Lift {
         auto finger = f.driver->touchDown({300, 300});
         return [finger](StreamInputFixture& f) { f.driver->touchUp(finger); };
       },
       false, true},
      {"native touches", StreamTouchModeNativeTouch,
       [](StreamInputFixture& f) -> Lift {
         auto fingers = f.driver->touchesDown({{300, 300}, {400, 300}});
         return [fingers](StreamInputFixture& f) { f.driver->touchesUp(fingers); };
       },
       true, true},
      {"trackpad drag", StreamTouchModePad,
       [](StreamInputFixture& f) -> Lift {
         auto finger = f.driver->touchDown({300, 300});
         f.env.fastForwardBy(0.7);
         f.driver->touchMove(finger, {340, 300});
         return [finger](StreamInputFixture& f) { f.driver->touchUp(finger); };
       },
       true, true},
  };
}

struct Interruption {
  const char* name;
  std::function<void(StreamInputFixture&)> interrupt;
  // A touch-mode change ends the fingers' sequence only: keys and buttons the user still holds
  // come up when they are let go.
  bool touchesOnly = false;
};

std::vector<Interruption> interruptions() {
  return {
      {"window focus lost",
       [](StreamInputFixture& f) {
         desktop::InputTranslator translator(f.dispatcher);
         SDL_Event e{};
         e.type = SDL_WINDOWEVENT;
         e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
         translator.handleEvent(e);
       }},
      {"touch mode changed",
       [](StreamInputFixture& f) {
         const auto current = Settings::getStoredSettings()->touchMode();
         f.switchTouchMode(current == StreamTouchModePad ? StreamTouchModeTouch
                                                         : StreamTouchModePad);
       },
       true},
      {"view removed from its window",
       [](StreamInputFixture& f) { f.view->removeFromSuperview(); }},
      {"released before the session stops",
       [](StreamInputFixture& f) { f.view->releaseAllInput(); }},
  };
}

TEST(NothingHeldTest, EveryInterruptionLetsGoOfWhatIsHeld) {
  for (const Hold& hold : holds()) {
    for (const Interruption& interruption : interruptions()) {
      SCOPED_TRACE(std::string(hold.name) + " / " + interruption.name);
      StreamInputFixture f(hold.mode);
      auto lift = hold.press(f);
      f.env.runUntilIdle();
      EXPECT_EQ(f.held().empty(), !hold.holdsOnHost) << f.held().describe();
      interruption.interrupt(f);
      f.env.runUntilIdle();
      if (hold.isTouch || !interruption.touchesOnly) {
        EXPECT_TRUE(f.held().empty()) << f.held().describe();
      }
      // Lifting afterwards, and carrying on, leaves nothing down.
      lift(f);
      f.env.fastForwardBy(1);
      EXPECT_TRUE(f.held().empty()) << f.held().describe();
    }
  }
}

TEST(NothingHeldTest, FingersDownAcrossAModeChangeReachNoHandlerUntilTheyLift) {
  StreamInputFixture f(StreamTouchModeNativeTouch);
  auto finger = f.driver->touchDown({300, 300});
  f.take();
  f.switchTouchMode(StreamTouchModeNativeTouch);  // a fresh native handler: ids start over
  EXPECT_THAT(f.take(), ::testing::ElementsAre("touch 1:4@0.234375,0.416667"));
  f.driver->touchMove(finger, {310, 300});
  f.driver->touchUp(finger);
  EXPECT_THAT(f.take(), IsEmpty());
  // The next finger is the new handler's first.
  finger = f.driver->touchDown({300, 300});
  f.driver->touchUp(finger);
  EXPECT_THAT(f.take(),
              ::testing::ElementsAre("touch 1:2@0.234375,0.416667", "touch 1:4@0.234375,0.416667"));
}

}  // namespace
}  // namespace farview
