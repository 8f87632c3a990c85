#include "ui/app/KeyboardManager.h"

#include <gtest/gtest.h>

#include "base/test/TaskEnvironment.h"
#include "ui/control/Button.h"
#include "ui/control/TextField.h"
#include "ui/event/EventDispatcher.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

struct KeyboardFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  std::shared_ptr<View> root = std::make_shared<View>(gfx::Rect{0, 0, 400, 300});
  std::shared_ptr<TextField> field = std::make_shared<TextField>(gfx::Rect{10, 10, 200, 30});
  std::shared_ptr<TextField> low = std::make_shared<TextField>(gfx::Rect{10, 250, 200, 30});
  std::shared_ptr<Button> button =
      std::make_shared<Button>(ButtonType::kCustom, gfx::Rect{250, 10, 100, 30});
  std::shared_ptr<EventDispatcher> dispatcher = std::make_shared<EventDispatcher>(window);
  testing::EventDriver driver{dispatcher};
  KeyboardManager manager;
  int buttonTaps = 0;

  KeyboardFixture() {
    window->addSubview(root);
    root->addSubview(field);
    root->addSubview(low);
    root->addSubview(button);
    button->addAction([this](Control&, const Event*) { ++buttonTaps; }, kControlEventTouchUpInside);
    driver.setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
    dispatcher->setHardwareKeyboardAttached(true);
    manager.setEventDispatcher(dispatcher);
    manager.setEnabled(true);
    manager.setEnableAutoToolbar(false);
    manager.setShouldResignOnTouchOutside(true);
  }
  // Taps apart in time, so that none counts as a repeat of the last.
  void tap(gfx::Point p) {
    driver.tap(p);
    env.fastForwardBy(1);
  }
};

TEST(KeyboardManagerTest, TapOutsideTheFieldEndsEditingButControlsKeepTheirTaps) {
  KeyboardFixture f;
  f.tap({50, 25});
  ASSERT_TRUE(f.field->isEditing());
  EXPECT_EQ(f.manager.activeTextField(), f.field);

  // A button outside works and leaves the field editing.
  f.tap({300, 25});
  EXPECT_EQ(f.buttonTaps, 1);
  EXPECT_TRUE(f.field->isEditing());

  // Another field takes over on its own.
  f.tap({50, 265});
  EXPECT_FALSE(f.field->isEditing());
  EXPECT_TRUE(f.low->isEditing());
  EXPECT_EQ(f.manager.activeTextField(), f.low);

  // Empty space ends editing, and the outside tap goes away with it.
  f.tap({300, 150});
  EXPECT_FALSE(f.low->isEditing());
  EXPECT_EQ(f.window->firstResponder(), nullptr);
  EXPECT_EQ(f.manager.activeTextField(), nullptr);
  EXPECT_TRUE(f.window->gestureRecognizers().empty());
}

TEST(KeyboardManagerTest, TargetsOfTheResignTapStayAcrossEditingSessions) {
  KeyboardFixture f;
  int hidden = 0;
  f.manager.resignFirstResponderGesture()->addTarget([&](GestureRecognizer& r) {
    if (r.state() == GestureRecognizerState::kRecognized) ++hidden;
  });
  for (int round = 0; round < 2; ++round) {
    f.tap({50, 25});
    ASSERT_TRUE(f.field->isEditing());
    f.tap({300, 150});
    EXPECT_FALSE(f.field->isEditing());
    EXPECT_EQ(hidden, round + 1);
  }
  // Off the window while nothing edits: no tap reaches it.
  f.tap({300, 150});
  EXPECT_EQ(hidden, 2);
}

TEST(KeyboardManagerTest, WithoutTheSettingOrSwitchedOffTapsOutsideDoNothing) {
  KeyboardFixture f;
  f.manager.setShouldResignOnTouchOutside(false);
  f.tap({50, 25});
  f.tap({300, 150});
  EXPECT_TRUE(f.field->isEditing());

  f.manager.setShouldResignOnTouchOutside(true);
  f.manager.setEnabled(false);
  f.tap({300, 150});
  EXPECT_TRUE(f.field->isEditing());
  EXPECT_TRUE(f.window->gestureRecognizers().empty());

  // Switched on while a field edits, it follows that field.
  f.manager.setEnabled(true);
  f.tap({300, 150});
  EXPECT_FALSE(f.field->isEditing());
}

TEST(KeyboardManagerTest, LiftsTheRootViewOnlyWhileAnOnScreenKeyboardWouldShow) {
  KeyboardFixture f;
  f.manager.setKeyboardHeight(100);
  // A hardware keyboard is attached: nothing covers the window.
  f.tap({50, 265});
  ASSERT_TRUE(f.low->isEditing());
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, 0, 400, 300}));

  // Without one, the field's bottom (280) plus the 10-point gap must clear the keyboard's top
  // (200).
  f.dispatcher->setHardwareKeyboardAttached(false);
  f.manager.reloadLayoutIfNeeded();
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, -90, 400, 300}));
  f.manager.reloadLayoutIfNeeded();
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, -90, 400, 300}));

  // A field already clear of the keyboard needs no lift.
  f.low->resignFirstResponder();
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, 0, 400, 300}));
  f.field->becomeFirstResponder();
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, 0, 400, 300}));

  // The keyboard going away puts the root view back while editing goes on.
  f.low->becomeFirstResponder();
  EXPECT_EQ(f.root->frame().minY(), -90);
  f.dispatcher->setHardwareKeyboardAttached(true);
  f.manager.reloadLayoutIfNeeded();
  EXPECT_EQ(f.root->frame(), (gfx::Rect{0, 0, 400, 300}));
  EXPECT_TRUE(f.low->isEditing());
}

}  // namespace
}  // namespace ui
