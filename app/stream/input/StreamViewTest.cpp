#include "stream/input/StreamView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "hid/Mouse.h"
#include "stream/input/testing/StreamInputFixture.h"
#include "ui/app/KeyboardManager.h"
#include "ui/event/KeyCommand.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StreamInputFixture;

class StreamViewTest : public ::testing::Test {
 protected:
  StreamInputFixture f;
};

TEST_F(StreamViewTest, VideoRegionKeepsTheStreamsShapeUnlessStretched) {
  struct Row {
    gfx::Size bounds;
    gfx::Size stream;  // 0 x 0: never reported
    int64_t mode;
    gfx::Rect region;
  };
  const Row rows[] = {
      {{1000, 1000}, {0, 0}, 4002, {0, 218.75, 1000, 562.5}},  // 16:9 by default
      {{1000, 1000}, {1920, 1080}, 9999, {0, 218.75, 1000, 562.5}},
      {{2000, 1000}, {1000, 1000}, 4002, {500, 0, 1000, 1000}},
      {{1000, 1000}, {1920, 1080}, 4001, {0, 0, 1000, 1000}},
      {{1000, 1000}, {0, 1080}, 4002, {0, 218.75, 1000, 562.5}},  // a zero size is ignored
      {{0, 0}, {1920, 1080}, 4002, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    auto view = std::make_shared<StreamView>(gfx::Rect{{0, 0}, row.bounds});
    view->setupStreamView(nullptr, nullptr, nullptr);
    view->updateDisplaySize(row.stream);
    view->applyDisplayMode(row.mode);
    EXPECT_EQ(view->displayMode(), row.mode == 4001 ? 4001 : 4002);
    const gfx::Rect r = view->currentVideoRegion();
    EXPECT_NEAR(r.minX(), row.region.minX(), 1e-3);
    EXPECT_NEAR(r.minY(), row.region.minY(), 1e-3);
    EXPECT_NEAR(r.width(), row.region.width(), 1e-3);
    EXPECT_NEAR(r.height(), row.region.height(), 1e-3);
  }
}

TEST_F(StreamViewTest, PointerButtonsSendTheirChangesInEitherOrder) {
  f.driver->pointerMove({100, 100});
  f.take();
  // Secondary alone; then left held while right goes down and up; then lifts in the other order.
  f.driver->pointerDown(2);
  f.driver->pointerUp(2);
  f.driver->pointerDown(1);
  f.driver->pointerDown(2);
  f.driver->pointerUp(2);
  f.driver->pointerUp(1);
  f.driver->pointerDown(3);
  f.driver->pointerDown(1);
  f.driver->pointerUp(3);
  f.driver->pointerUp(1);
  EXPECT_THAT(f.take(),
              ElementsAre("button 7,3", "button 8,3", "button 7,1", "button 7,3", "button 8,3",
                          "button 8,1", "button 7,2", "button 7,1", "button 8,2", "button 8,1"));
  // Dragging with a button held places the cursor absolutely.
  f.driver->pointerDown(1);
  f.driver->pointerMove({200, 150});
  f.driver->pointerUp(1);
  EXPECT_THAT(f.take(), ElementsAre("button 7,1", "abs 199,149,1280,720", "button 8,1"));
  EXPECT_TRUE(f.held().empty());
}

TEST_F(StreamViewTest, ButtonsHeldOverAnotherViewAreNotTheStreams) {
  // A panel above the stream takes the left button; the stream sees only the right one.
  auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 200, 200});
  f.window->addSubview(panel);
  f.driver->pointerMove({100, 100});
  f.driver->pointerDown(1);
  f.driver->pointerMove({600, 300});
  f.driver->pointerDown(2);
  f.driver->pointerUp(2);
  f.driver->pointerMove({100, 100});
  f.driver->pointerUp(1);
  EXPECT_THAT(f.take(), ElementsAre("button 7,3", "button 8,3"));
  EXPECT_TRUE(f.held().empty()) << f.held().describe();
  // Hover moves the host cursor again straight away.
  f.driver->pointerMove({600, 300});
  f.driver->pointerMove({700, 300});
  EXPECT_THAT(f.take(), ElementsAre("abs 701,299,1280,720"));
}

TEST_F(StreamViewTest, HoverPlacesTheCursorAndHidesThePointerOverThePictureOnly) {
  f.view->updateDisplaySize({1000, 1000});  // a square picture in the middle: 280..1000
  f.view->applyDisplayMode(4002);
  f.driver->pointerMove({600, 300});  // only sets the base
  EXPECT_THAT(f.take(), IsEmpty());
  EXPECT_EQ(f.window->pointerStyle(), ui::PointerStyle::kHidden);
  f.driver->pointerMove({700, 300});
  f.driver->pointerMove({700, 300});      // the same point again: nothing
  f.driver->pointerMove({700.2, 300.1});  // the same point once truncated is still sent
  EXPECT_THAT(f.take(), ElementsAre("abs 421,299,720,720", "abs 421,299,720,720"));
  // Beside the picture the pointer shows, and the cursor sits at the picture's edge.
  f.driver->pointerMove({100, 300});
  EXPECT_EQ(f.window->pointerStyle(), ui::PointerStyle::kDefault);
  EXPECT_THAT(f.take(), ElementsAre("abs 0,299,720,720"));
  f.driver->pointerMove({300, 300});
  EXPECT_EQ(f.window->pointerStyle(), ui::PointerStyle::kHidden);
  f.driver->pointerExit();
  EXPECT_EQ(f.window->pointerStyle(), ui::PointerStyle::kDefault);

  // A new display mode starts over: the first hover sets the base again.
  f.take();
  f.view->applyDisplayMode(4002);
  f.driver->pointerMove({500, 500});
  f.driver->pointerMove({510, 500});
  EXPECT_THAT(f.take(), ElementsAre("abs 229,501,720,720"));

  // A controller mouse takes the pointer: no region, nothing sent.
  auto mouse = hid::Mouse::connect();
  f.driver->pointerMove({600, 500});
  f.driver->click({600, 500});
  EXPECT_THAT(f.take(), IsEmpty());
  EXPECT_EQ(f.window->pointerStyle(), ui::PointerStyle::kDefault);
  mouse->disconnect();
}

TEST_F(StreamViewTest, FingerPlacementsAreNeverDeduplicatedAndAnnounceThePrediction) {
  std::vector<base::Value> infos;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      StreamLocalCursorPredictionDidChangeNotification, f.view.get(),
      [&](const base::Notification& n) { infos.push_back(n.userInfo); });
  f.view->updateCursorLocation({300, 200}, false);
  f.view->updateCursorLocation({300, 200}, false);
  EXPECT_THAT(f.take(), ElementsAre("abs 299,199,1280,720", "abs 299,199,1280,720"));
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0][StreamLocalCursorViewPointUserInfoKey]["x"], 299.0);
  EXPECT_EQ(infos[0][StreamLocalCursorVideoPointUserInfoKey]["y"], 199.0);
  // The mouse never posts it.
  f.view->updateCursorLocation({900, 600}, true);
  f.view->updateCursorLocation({901, 600}, true);
  EXPECT_EQ(infos.size(), 2u);
}

TEST_F(StreamViewTest, WheelNotchesAreClicksAndTrackpadScrollsAreScaledToTheHeight) {
  f.driver->scrollWheel({100, 100}, 3);
  f.driver->scrollWheel({100, 100}, -2);
  EXPECT_THAT(f.take(), ElementsAre("clicks 1", "clicks 1", "clicks 1", "clicks -1", "clicks -1"));
  // A quarter of the height in one step: 30 units of 20.
  f.driver->scrollContinuous({100, 100}, {0, 180});
  EXPECT_THAT(f.take(), ElementsAre("amount 600"));
  // Under one unit (6 points) nothing goes, and the base stays: two make one unit.
  f.driver->scrollContinuous({100, 100}, {0, 3.5});
  EXPECT_THAT(f.take(), IsEmpty());
  f.driver->scrollContinuous({100, 100}, {0, 3});
  f.driver->scrollContinuous({100, 100}, {0, -9});
  EXPECT_THAT(f.take(), ElementsAre("amount 20", "amount -20"));
}

TEST_F(StreamViewTest, HardwareKeysReachTheHostAndUnmappedOnesFallToKeyCommands) {
  f.driver->keyDown(ui::testing::EventDriver::keyForUsage(225, ui::kKeyModifierShift));
  f.driver->keyDown(ui::testing::EventDriver::keyForCharacter('A', ui::kKeyModifierShift));
  f.driver->keyUp(ui::testing::EventDriver::keyForCharacter('A', ui::kKeyModifierShift));
  f.driver->keyUp(ui::testing::EventDriver::keyForUsage(225, 0));
  EXPECT_THAT(f.take(),
              ElementsAre("key -32608,3,1", "key -32703,3,1", "key -32703,4,1", "key -32608,4,0"));
  // A key with no code of its own (the non-US hash key typing "'") is matched by its text.
  const ui::Key unmapped(50, 0, "'", "'");
  f.driver->keyDown(unmapped);
  f.driver->keyUp(unmapped);
  f.env.fastForwardBy(1);
  EXPECT_THAT(f.take(), ElementsAre("key 222,3,0", "key 222,4,0"));
  // With Control it carries Control; an arrow command from a special input has its own code.
  const auto commands = f.view->keyCommands();
  auto perform = [&](const std::string& input, unsigned flags) {
    for (const ui::KeyCommand& command : commands) {
      if (command.input() == input && command.modifierFlags() == flags) {
        command.perform();
        return;
      }
    }
    ADD_FAILURE() << "no command " << input;
  };
  perform("'", ui::kKeyModifierControl);
  // Combined modifiers go out bare; a character without a key sends nothing.
  perform(ui::KeyCommand::kInputLeftArrow, ui::kKeyModifierShift | ui::kKeyModifierAlternate);
  perform("ñ", 0);
  f.env.fastForwardBy(1);
  EXPECT_THAT(f.take(), ElementsAre("key 17,3,2", "key 222,3,2", "key 222,4,2", "key 17,4,2",
                                    "key 37,3,0", "key 37,4,0"));
  EXPECT_EQ(f.view->keyCommands().size(), 61u * 4 + 7u * 7);
  // The taps' holds were waited out on the tap queue, not on the main thread.
  EXPECT_THAT(f.env.mainThreadSleeps(), IsEmpty());
}

TEST_F(StreamViewTest, SoftKeyboardTapsTextInOrderPastesTheRestAndSendsBackspaceAndReturn) {
  f.view->showKeyboard();
  ASSERT_TRUE(f.view->isInputingText());
  ASSERT_TRUE(f.view->keyInputField()->isFirstResponder());
  EXPECT_EQ(f.view->keyInputField()->text(), "0");
  f.driver->typeText("ab");
  f.driver->typeText("\xC3\xA9");                  // é
  f.driver->typeText("\xE4\xB8\xAD\xE6\x96\x87");  // an input method's commit
  f.driver->typeText("c");
  f.driver->pressKey(ui::testing::EventDriver::keyForUsage(42));  // Backspace on the guard
  f.driver->pressKey(ui::testing::EventDriver::keyForUsage(40));  // Return
  EXPECT_EQ(f.view->keyInputField()->text(), "0");
  f.env.fastForwardBy(2);
  EXPECT_THAT(f.take(),
              ElementsAre("key 65,3,0", "key 65,4,0", "key 66,3,0", "key 66,4,0", "paste \xC3\xA9",
                          "paste \xE4\xB8\xAD\xE6\x96\x87", "key 67,3,0", "key 67,4,0", "key 8,3,0",
                          "key 8,4,0", "key 13,3,0", "key 13,4,0"));
  // None of it waited on the main thread.
  EXPECT_THAT(f.env.mainThreadSleeps(), IsEmpty());

  // Closing gives the keys back to the stream.
  f.view->toggleKeyboard();
  EXPECT_FALSE(f.view->isInputingText());
  EXPECT_TRUE(f.view->isFirstResponder());
  f.driver->typeKey('x');
  EXPECT_THAT(f.take(), ElementsAre("key -32680,3,0", "key -32680,4,0"));
}

TEST_F(StreamViewTest, KeyTapsKeepTheirOrderAndHoldEachKeyFiftyMilliseconds) {
  f.view->showKeyboard();
  f.driver->typeText("xy");
  f.driver->pressKey(ui::testing::EventDriver::keyForUsage(40));
  f.env.fastForwardBy(1);
  const auto calls = f.transport.calls("vivuv_send_keyboard_event");
  ASSERT_EQ(calls.size(), 6u);
  for (size_t i = 0; i + 1 < calls.size(); i += 2) {
    EXPECT_NEAR(calls[i + 1].timestamp - calls[i].timestamp, 0.05, 1e-9);
    EXPECT_NE(calls[i].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(calls[4].args[0], 13);
}

TEST_F(StreamViewTest, ATapOutsideTheFieldClosesTheKeyboard) {
  auto& manager = ui::KeyboardManager::shared();
  manager.setEventDispatcher(f.dispatcher);
  manager.setEnabled(true);
  manager.setShouldResignOnTouchOutside(true);
  f.view->showKeyboard();
  f.driver->tap({400, 300});
  f.env.fastForwardBy(1);
  EXPECT_FALSE(f.view->isInputingText());
  EXPECT_TRUE(f.view->isFirstResponder());
  manager.setEnabled(false);
}

TEST_F(StreamViewTest, InteractionWatchBeginsReArmsAndEnds) {
  auto finger = f.driver->touchDown({100, 100});
  EXPECT_THAT(f.interaction->log, ElementsAre("began"));
  f.env.fastForwardBy(1.5);
  f.driver->touchMove(finger, {120, 100});
  f.env.fastForwardBy(1);  // expired with motion seen: re-armed, no second "began"
  EXPECT_THAT(f.interaction->log, ElementsAre("began"));
  f.driver->touchUp(finger);
  f.env.fastForwardBy(1.9);
  EXPECT_THAT(f.interaction->log, ElementsAre("began"));
  f.env.fastForwardBy(0.2);  // the re-armed period saw the lift: once more
  EXPECT_THAT(f.interaction->log, ElementsAre("began"));
  f.env.fastForwardBy(2);
  EXPECT_THAT(f.interaction->log, ElementsAre("began", "ended"));
}

TEST_F(StreamViewTest, BluetoothMouseAccumulatesMotionAndMapsItsButtons) {
  for (int i = 0; i < 3; ++i) f.view->mouseDidMoveWithIdentifier("m", 1, -1);
  EXPECT_THAT(f.take(), ElementsAre("rel 1,-1"));
  f.view->mouseDidMoveWithIdentifier("m", 2, 0);  // 0.2 + 0.8 carried: one more
  EXPECT_THAT(f.take(), ElementsAre("rel 1,0"));
  for (unsigned b : {0u, 1u, 2u, 3u}) {
    f.view->mouseDownWithIdentifier("m", b);
    f.view->mouseUpWithIdentifier("m", b);
  }
  f.view->wheelDidScrollWithIdentifier("m", -3);
  EXPECT_THAT(f.take(), ElementsAre("button 7,1", "button 8,1", "button 7,3", "button 8,3",
                                    "button 7,2", "button 8,2", "clicks -3"));
}

TEST_F(StreamViewTest, SystemProductivityGesturesMayNotBegin) {
  ui::TapGestureRecognizer blocked, allowed;
  blocked.setName("kbProductivity.undo");
  allowed.setName("productivity");
  EXPECT_FALSE(f.view->gestureRecognizerShouldBegin(blocked));
  EXPECT_TRUE(f.view->gestureRecognizerShouldBegin(allowed));
}

}  // namespace
}  // namespace farview
