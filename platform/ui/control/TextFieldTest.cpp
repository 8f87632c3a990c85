/*
 * Drives a text field by direct calls and by simulated taps and keys, then checks what came back:
 * the delegate's log, the control events, the field's state and, in the last test, drawn pixels. A
 * fixture holds one field in a window and wires the delegate and event recorder to it. Most tests
 * set text, call startEditing(), which also empties both logs, and then compare exact logs, so an
 * extra or missing call fails as well as a wrong one. Ranges are counted in UTF-16 units, not in
 * bytes or characters.
 */
#include "ui/control/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/test/TaskEnvironment.h"
#include "ui/control/Button.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// Writes down each question before answering it, so a refused request still shows in the log. The
// answers come from the flags, which a test may flip between two calls on the same field.
class RecordingDelegate : public TextFieldDelegate {
 public:
  std::vector<std::string> log;
  bool allowChanges = true;
  bool allowBegin = true;
  bool allowEnd = true;
  bool allowClear = true;

  bool textFieldShouldBeginEditing(TextField&) override {
    log.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
  // The range refers to the text before the edit. Removing one unit at offset 3 is logged as
  // "change 3,1 ''", and inserting b there as "change 3,0 'b'".
  bool shouldChangeCharactersInRange(TextField&, TextRange range,
                                     const std::string& replacement) override {
    log.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) +
                  " '" + replacement + "'");
    return allowChanges;
  }
  bool textFieldShouldClear(TextField&) override {
    log.push_back("shouldClear");
    return allowClear;
  }
  bool textFieldShouldReturn(TextField&) override {
    log.push_back("shouldReturn");
    return true;
  }
};

// Members are built in the order they are declared: the window must exist before the driver that
// takes it, and both logs before the constructor body wires them up.
struct FieldFixture {
  base::test::TaskEnvironment env;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  std::shared_ptr<TextField> field = std::make_shared<TextField>(gfx::Rect{10, 10, 200, 30});
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  testing::EventDriver driver{window};
  std::vector<std::string> events;

  FieldFixture() {
    window->addSubview(field);
    field->setDelegate(delegate);
    // Makes one handler per event name. The handlers hold a pointer to this fixture, so it must
    // stay where it was built; the names are string literals and need no copy.
    auto record = [this](const char* name) {
      return [this, name](Control&, const Event*) { events.push_back(name); };
    };
    field->addAction(record("began"), kControlEventEditingDidBegin);
    field->addAction(record("changed"), kControlEventEditingChanged);
    field->addAction(record("ended"), kControlEventEditingDidEnd);
    field->addAction(record("exit"), kControlEventEditingDidEndOnExit);
  }
  // Starts editing without a tap and drops what that logged, so that later comparisons begin from
  // empty. A failed ASSERT_TRUE returns from this helper alone; the calling test carries on.
  void startEditing() {
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->log.clear();
    events.clear();
  }
};

TEST(TextFieldTest, EditsReachTheDelegateAsUtf16RangesAndEmojiGoWhole) {
  FieldFixture f;
  f.field->setText("a😀");  // 'a' is one unit, the emoji a surrogate pair
  f.startEditing();
  // The caret starts at the end: one unit for 'a' plus two for the emoji makes 3.
  EXPECT_EQ(f.field->selectedRange(), (TextRange{3, 0}));

  f.field->insertText("b");
  EXPECT_EQ(f.field->text(), "a😀b");
  f.field->deleteBackward();
  // The first deletion took the b at 3,1. This one stands after the emoji and must take both its
  // units, 1,2, since half a surrogate pair is not valid text.
  f.field->deleteBackward();
  EXPECT_EQ(f.field->text(), "a");
  // A flag is two regional indicators, four units, and one character.
  f.field->insertText("🇨🇳");
  f.field->deleteBackward();
  EXPECT_EQ(f.delegate->log,
            (std::vector<std::string>{"change 3,0 'b'", "change 3,1 ''", "change 1,2 ''",
                                      "change 1,0 '🇨🇳'", "change 1,4 ''"}));
  // Five edits, five events: the b, its deletion, the emoji's deletion, the flag and the flag's
  // deletion.
  EXPECT_EQ(f.events, std::vector<std::string>(5, "changed"));
  EXPECT_EQ(f.field->text(), "a");

  // A caret placed inside the pair moves back before it; typing there inserts before the emoji.
  f.field->setText("a😀");
  // The emoji covers units 1 and 2, so offset 2 falls between its halves and is moved to 1.
  f.field->setSelectedRange({2, 0});
  EXPECT_EQ(f.field->selectedRange(), (TextRange{1, 0}));
  f.field->insertText("x");
  EXPECT_EQ(f.field->text(), "ax😀");
  // In "ax😀" the emoji starts at unit 2, so a selection ending at 3 would cut it. The end moves
  // back and the length becomes 2.
  f.field->setSelectedRange({0, 3});
  EXPECT_EQ(f.field->selectedRange(), (TextRange{0, 2}));
}

// A refusal must leave text, caret and events alone, for insertion and deletion alike.
TEST(TextFieldTest, RefusedEditsChangeNothing) {
  FieldFixture f;
  f.field->setText("abc");
  f.startEditing();
  f.delegate->allowChanges = false;
  f.field->insertText("d");
  f.field->deleteBackward();
  EXPECT_EQ(f.field->text(), "abc");
  EXPECT_EQ(f.field->selectedRange(), (TextRange{3, 0}));
  EXPECT_TRUE(f.events.empty());

  // At the start there is nothing to delete and nothing to ask.
  f.field->setSelectedRange({0, 0});
  // Drops the questions logged by the refused edits, so the empty log below speaks for the
  // deletion at offset 0 alone.
  f.delegate->log.clear();
  f.field->deleteBackward();
  EXPECT_TRUE(f.delegate->log.empty());
}

// Follows one field through a series of compositions; the text each step leaves is the starting
// point of the next, so the steps cannot be reordered freely.
TEST(TextFieldTest, CompositionIsShownButCommittedOnlyWhenTheInputMethodChooses) {
  FieldFixture f;
  f.field->setText("我");
  f.startEditing();

  // Each call replaces the whole composition rather than adding to it. The range is the caret
  // inside the marked text, not inside the field's text.
  f.field->setMarkedText("n", {1, 0});
  f.field->setMarkedText("ni", {2, 0});
  f.field->setMarkedText("ni h", {4, 0});
  EXPECT_TRUE(f.field->hasMarkedText());
  EXPECT_EQ(f.field->text(), "我");
  EXPECT_EQ(f.field->markedText(), "ni h");
  // The location is where the composition would go, after the one unit of "我". The length is 0
  // because nothing in the committed text is being replaced.
  EXPECT_EQ(f.field->markedTextRange(), (TextRange{1, 0}));
  // Backspace edits the composition, not the text.
  f.field->deleteBackward();
  EXPECT_EQ(f.field->markedText(), "ni ");
  EXPECT_EQ(f.field->text(), "我");
  EXPECT_TRUE(f.delegate->log.empty());
  EXPECT_TRUE(f.events.empty());

  // The input method's choice replaces the composition.
  f.field->insertText("你好");
  EXPECT_FALSE(f.field->hasMarkedText());
  EXPECT_EQ(f.field->text(), "我你好");
  // One unit that was there plus two inserted puts the caret at 3.
  EXPECT_EQ(f.field->selectedRange(), (TextRange{3, 0}));

  // Composing over a selection replaces the selection when committed as it stands.
  f.field->setSelectedRange({1, 2});
  f.field->setMarkedText("ta", {2, 0});
  f.field->unmarkText();
  EXPECT_EQ(f.field->text(), "我ta");

  // Refused, the composition is dropped and the text stays.
  f.delegate->allowChanges = false;
  f.field->setMarkedText("zzz", {3, 0});
  f.field->insertText("在");
  EXPECT_FALSE(f.field->hasMarkedText());
  EXPECT_EQ(f.field->text(), "我ta");
  // Three commits, three questions. Neither "zzz" nor the intermediate compositions appear,
  // because the delegate is asked about the text to be committed.
  EXPECT_EQ(f.delegate->log,
            (std::vector<std::string>{"change 1,0 '你好'", "change 1,2 'ta'", "change 3,0 '在'"}));

  // Empty marked text cancels; ending editing commits what is being composed.
  f.delegate->allowChanges = true;
  f.field->setMarkedText("x", {1, 0});
  f.field->setMarkedText("", {});
  EXPECT_FALSE(f.field->hasMarkedText());
  f.field->setMarkedText("kept", {4, 0});
  f.field->resignFirstResponder();
  EXPECT_EQ(f.field->text(), "我takept");
}

// Guards against a shortcut that returns early when the new text equals the old: the selection
// must still collapse to the end and the composition must still go.
TEST(TextFieldTest, SettingTheSameTextStillEndsCompositionAndSelection) {
  FieldFixture f;
  f.field->setText("abc");
  f.startEditing();
  f.field->setSelectedRange({1, 1});
  f.field->setText("abc");
  EXPECT_EQ(f.field->selectedRange(), (TextRange{3, 0}));
  f.field->setMarkedText("x", {1, 0});
  f.field->setText("abc");
  EXPECT_FALSE(f.field->hasMarkedText());
  EXPECT_EQ(f.field->text(), "abc");
  EXPECT_EQ(f.field->selectedRange(), (TextRange{3, 0}));
}

// Bullets count characters while caret positions count units, so the two have to be mapped onto
// each other. "pw😀" is four units but three characters.
TEST(TextFieldTest, SecureEntryShowsOneBulletPerCharacter) {
  FieldFixture f;
  f.field->setSecureTextEntry(true);
  f.field->setText("pw😀");
  EXPECT_EQ(f.field->text(), "pw😀");
  EXPECT_EQ(f.field->displayedText(), "•••");
  // The caret after the emoji sits after the third bullet, not the fourth unit.
  f.startEditing();
  // Position 4 is the end of the text, after 1 + 1 + 2 units; position 2 is just before the emoji.
  gfx::Rect atEnd = f.field->caretRectForPosition(4);
  gfx::Rect beforeEmoji = f.field->caretRectForPosition(2);
  // Plain text of three bullets serves as the ruler. Its positions 3 and 2 are where the carets of
  // the secure text at 4 and 2 should have been drawn.
  f.field->setSecureTextEntry(false);
  f.field->setText("•••");
  EXPECT_DOUBLE_EQ(f.field->caretRectForPosition(3).minX(), atEnd.minX());
  EXPECT_DOUBLE_EQ(f.field->caretRectForPosition(2).minX(), beforeEmoji.minX());
}

// Goes through the event driver and not the field's own methods, so hit testing, focus and key
// delivery are covered too. The tap at 50,25 lies within the field's frame, which spans 10 to 210
// across and 10 to 40 down.
TEST(TextFieldTest, TappingBeginsEditingAndReturnEndsIt) {
  FieldFixture f;
  f.driver.tap({50, 25});
  EXPECT_TRUE(f.field->isFirstResponder());
  EXPECT_TRUE(f.field->isEditing());
  EXPECT_TRUE(f.driver.dispatcher().isTextInputActive());
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"shouldBegin", "didBegin"}));
  EXPECT_EQ(f.events, (std::vector<std::string>{"began"}));

  // Keys and text from the host land in the field; Backspace removes one character.
  f.driver.typeText("hi😀");
  f.driver.pressKey(testing::EventDriver::keyForUsage(hid::kKeyboardDeleteOrBackspace));
  EXPECT_EQ(f.field->text(), "hi");

  // Return with an on-exit target resigns.
  f.delegate->log.clear();
  f.events.clear();
  // The fixture's "exit" handler is the on-exit target here. Its event comes before "ended", and
  // the delegate is asked about Return before it is asked about ending.
  f.driver.pressKey(testing::EventDriver::keyForUsage(hid::kKeyboardReturn));
  EXPECT_FALSE(f.field->isEditing());
  EXPECT_FALSE(f.field->isFirstResponder());
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"shouldReturn", "shouldEnd", "didEnd"}));
  EXPECT_EQ(f.events, (std::vector<std::string>{"exit", "ended"}));
}

// Covers both refusals and the case that overrides them. The fixture's field and a second one
// compete for focus in the same window.
TEST(TextFieldTest, TheDelegateCanRefuseToBeginOrEnd) {
  FieldFixture f;
  f.delegate->allowBegin = false;
  f.driver.tap({50, 25});
  EXPECT_FALSE(f.field->isEditing());

  f.delegate->allowBegin = true;
  f.driver.tap({50, 25});
  ASSERT_TRUE(f.field->isEditing());
  // Another field cannot take over while this one refuses to end.
  auto other = std::make_shared<TextField>(gfx::Rect{10, 100, 200, 30});
  f.window->addSubview(other);
  f.delegate->allowEnd = false;
  // The second field spans 100 to 130 down, so this tap hits it. It stays out of editing because
  // the first field may not end.
  f.driver.tap({50, 115});
  EXPECT_TRUE(f.field->isFirstResponder());
  EXPECT_FALSE(other->isEditing());
  f.delegate->allowEnd = true;
  f.driver.tap({50, 115});
  EXPECT_TRUE(other->isEditing());
  EXPECT_FALSE(f.field->isEditing());

  // Leaving the window ends editing whatever the delegate says.
  other->setDelegate(f.delegate);
  f.delegate->allowEnd = false;
  other->removeFromSuperview();
  EXPECT_FALSE(other->isEditing());
  EXPECT_EQ(f.window->firstResponder(), nullptr);
}

// Visibility depends on both editing and text, so it is checked before editing, during it and
// after clearing, with a layout pass before each look.
TEST(TextFieldTest, ClearButtonShowsWithTextAndAsksTheDelegate) {
  FieldFixture f;
  f.field->setClearButtonMode(TextFieldViewMode::kWhileEditing);
  f.field->setText("abc");
  f.field->layoutIfNeeded();
  EXPECT_TRUE(f.field->clearButton()->isHidden());
  f.startEditing();
  f.field->layoutIfNeeded();
  ASSERT_FALSE(f.field->clearButton()->isHidden());
  // The button's frame is in the field's coordinates, while the driver taps in the window's.
  gfx::Point center = f.field->convertPoint(f.field->clearButton()->frame().center(), nullptr);

  f.delegate->allowClear = false;
  f.driver.tap(center);
  EXPECT_EQ(f.field->text(), "abc");
  f.delegate->allowClear = true;
  // Apart in time, so that no tap filter of the buttons can take the second for a repeat.
  f.env.fastForwardBy(1);
  f.driver.tap(center);
  EXPECT_EQ(f.field->text(), "");
  // One event for two taps: the refused clear must not report a change.
  EXPECT_EQ(f.events, (std::vector<std::string>{"changed"}));
  f.field->layoutIfNeeded();
  EXPECT_TRUE(f.field->clearButton()->isHidden());
}

// Observes this field alone and compares the names in order: begin, change, end. The vector is
// declared before the token, so it is still alive when the token goes out of scope.
TEST(TextFieldTest, EditingIsAnnouncedOnTheDefaultCenter) {
  FieldFixture f;
  std::vector<std::string> names;
  auto token = base::NotificationCenter::defaultCenter().addObserver(
      "", f.field.get(), [&](const base::Notification& n) { names.push_back(n.name); });
  f.field->becomeFirstResponder();
  f.field->insertText("x");
  f.field->resignFirstResponder();
  EXPECT_EQ(names, (std::vector<std::string>{TextField::kTextDidBeginEditingNotification,
                                             TextField::kTextDidChangeNotification,
                                             TextField::kTextDidEndEditingNotification}));
}

TEST(TextFieldTest, DrawsTheCaretAfterWhatIsShown) {
  FieldFixture f;
  // At scale 1 a point is a pixel, so view coordinates can be used directly to look up colours in
  // the snapshot.
  f.window->setScale(1);
  f.window->setBackgroundColor(gfx::Color::kWhite);
  f.field->setTintColor(gfx::Color::kRed);
  f.field->setPlaceholder("输入方案名称");
  f.startEditing();
  auto empty = f.window->snapshot();
  // With no text the caret stands at the field's left edge, x 10; y 25 is halfway down the field.
  // The placeholder must not push it along.
  test::expectColor(empty->colorAt(10, 25), gfx::Color::kRed);

  // Composed text pushes the caret along: it sits where the marked text ends.
  f.field->setMarkedText("你好", {2, 0});
  auto composing = f.window->snapshot();
  EXPECT_NE(composing->colorAt(10, 25), gfx::Color::kRed.toRGB());
  f.field->unmarkText();
  // Once committed, "你好" is ordinary text of two units, so position 2 gives the caret's place at
  // its end. The snapshot taken while composing must show red at that same x.
  gfx::Rect caret = f.field->convertRect(f.field->caretRectForPosition(2), nullptr);
  test::expectColor(composing->colorAt(static_cast<int>(caret.midX()), 25), gfx::Color::kRed);
}

}  // namespace
}  // namespace ui
