/*
 * Checks how key events divide between text editing and presses, depending on which responder is
 * first when a key goes down, and when the system keyboard shows. The tests drive a window holding
 * a parent view with a text field inside it. The field collects its text in a string, and both
 * views log the presses that reach them. Because the field forwards a press after logging it, one
 * press shows up in both logs.
 */
#include "ui/event/KeyInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using ::testing::IsEmpty;

// Records presses that reach it.
class PressLog : public View {
 public:
  std::vector<std::string> presses;
  // Does not call View::pressesBegan(), so a press stops at this view unless a subclass passes it
  // on.
  void pressesBegan(const Presses& p, const PressesEvent& e) override {
    presses.push_back("began " + p.front()->key()->charactersIgnoringModifiers());
  }
  void pressesEnded(const Presses& p, const PressesEvent& e) override {
    presses.push_back("ended " + p.front()->key()->charactersIgnoringModifiers());
  }
};

class Field : public PressLog, public KeyInput {
 public:
  std::string text;
  bool canBecomeFirstResponder() const override { return true; }
  bool hasText() const override { return !text.empty(); }
  void insertText(const std::string& t) override { text += t; }
  // Removes the last UTF-8 character.
  void deleteBackward() override {
    // Continuation bytes have the form 10xxxxxx and follow the lead byte, so they go first: 好 is
    // E5 A5 BD, the loop drops BD and A5, and the statement after it drops E5. Empty text passes
    // both checks unchanged.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
      text.pop_back();
    }
    if (!text.empty()) text.pop_back();
  }
  void pressesBegan(const Presses& p, const PressesEvent& e) override {
    PressLog::pressesBegan(p, e);
    View::pressesBegan(p, e);  // and on to the parent
  }
  void pressesEnded(const Presses& p, const PressesEvent& e) override {
    PressLog::pressesEnded(p, e);
    View::pressesEnded(p, e);
  }
};

class KeyInputTest : public ::testing::Test {
 protected:
  KeyInputTest() {
    window->addSubview(parent);
    parent->addSubview(field);
  }

  // Declared first, so it exists before the window and the driver and is destroyed after them.
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::shared_ptr<PressLog> parent = std::make_shared<PressLog>();
  std::shared_ptr<Field> field = std::make_shared<Field>();
  EventDriver driver{window};
};

TEST_F(KeyInputTest, TextAndEditingKeysReachTheFirstResponderInsteadOfPresses) {
  EXPECT_FALSE(driver.typeText("lost"));  // nobody takes text yet
  ASSERT_TRUE(field->becomeFirstResponder());

  driver.typeKey('H', kKeyModifierShift);
  driver.typeKey('i');
  EXPECT_TRUE(driver.typeText("，你好"));
  Key backspace = EventDriver::keyForUsage(hid::kKeyboardDeleteOrBackspace);
  driver.keyDown(backspace);
  driver.dispatcher().keyDown(backspace, true);  // held: repeats delete too
  driver.keyUp(backspace);
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardReturn));
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardLeftArrow));
  // The text had grown to "Hi，你好"; the first delete takes 好, the repeat takes 你, and Return adds
  // the newline. The left arrow changes nothing, yet is not logged as a press either.
  EXPECT_EQ(field->text, "Hi，\n");
  EXPECT_THAT(field->presses, IsEmpty());
  EXPECT_THAT(parent->presses, IsEmpty());

  // Shortcuts and keys that type nothing stay presses.
  driver.typeKey('c', kKeyModifierControl);
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardEscape));
  EXPECT_THAT(field->presses, ElementsAre("began c", "ended c", "began \x1b", "ended \x1b"));
  EXPECT_THAT(parent->presses, ElementsAre("began c", "ended c", "began \x1b", "ended \x1b"));
  EXPECT_EQ(field->text, "Hi，\n");
}

TEST_F(KeyInputTest, AKeyKeepsTheRoleItStartedWithAcrossAFocusChange) {
  Key a = EventDriver::keyForCharacter('a');
  Key b = EventDriver::keyForCharacter('b');
  driver.keyDown(a);  // a press (to the window: nobody is first)
  ASSERT_TRUE(field->becomeFirstResponder());
  driver.keyDown(b);  // text editing
  field->resignFirstResponder();
  EXPECT_TRUE(driver.keyUp(b));  // swallowed with its down
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(driver.keyUp(a));  // still a press, ended where it began
  // The field was first for b's down and for a's up, yet it logs neither.
  EXPECT_THAT(field->presses, IsEmpty());
  // Both keys must leave the count, even b, whose text target had resigned before it came up.
  EXPECT_EQ(driver.dispatcher().pressedKeyCount(), 0u);
}

TEST_F(KeyInputTest, TheSystemKeyboardShowsForTextWithoutAHardwareKeyboard) {
  auto plain = std::make_shared<PressLog>();
  struct Case {
    // Only the first row expects the keyboard. The second differs from it in the hardware alone,
    // the third in the focus alone.
    bool textFirst, hardware, shown;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (auto& c : cases) {
    driver.dispatcher().setHardwareKeyboardAttached(c.hardware);
    if (c.textFirst) {
      // In the second row the field is still first from the row before, so asking again must also
      // succeed.
      ASSERT_TRUE(field->becomeFirstResponder());
    } else {
      field->resignFirstResponder();
    }
    EXPECT_EQ(driver.dispatcher().isTextInputActive(), c.textFirst);
    EXPECT_EQ(driver.dispatcher().isSystemKeyboardShown(), c.shown) << c.textFirst << c.hardware;
  }
}

}  // namespace
}  // namespace ui
