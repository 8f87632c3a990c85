/*
 * Checks key commands on their own and then the whole route of a key press. The routing fixture
 * builds a chain of field, container, the container's controller and window, in which the first
 * three write to one shared log, so the order of entries shows the path a press took. A press
 * climbs that chain until someone handles it; if nobody does, the chain's key commands are tried
 * from the first responder up. The value keyDown() returns tells whether either step used the key.
 */
#include "ui/event/KeyCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/app/Application.h"
#include "ui/app/ApplicationDelegate.h"
#include "ui/event/KeyCommandProvider.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testing::EventDriver;
using ::testing::IsEmpty;

TEST(KeyCommandTest, MatchesInputAndExactModifiers) {
  constexpr unsigned kShift = kKeyModifierShift, kCtrl = kKeyModifierControl;
  // Text is compared without modifiers, so "1" with Shift matches the key that types "!". Return
  // is reached here through its text "\r", not through the named input. The last case has empty
  // text on both sides and must still not match.
  struct Case {
    const char* input;
    unsigned flags;
    Key key;
    bool matches;
  } cases[] = {
      {"a", 0, EventDriver::keyForCharacter('a'), true},
      {"a", 0, EventDriver::keyForCharacter('A'), false},      // Shift held
      {"a", kShift, EventDriver::keyForCharacter('A'), true},  // letters in either case
      {"A", kShift, EventDriver::keyForCharacter('A'), true},
      {"1", kShift, EventDriver::keyForCharacter('!'), true},
      {"a", 0, EventDriver::keyForCharacter('a', kKeyModifierAlphaShift), true},
      {"a", kCtrl, EventDriver::keyForCharacter('a', kCtrl | kShift), false},
      {"a", kCtrl | kShift, EventDriver::keyForCharacter('a', kCtrl | kShift), true},
      {"b", 0, EventDriver::keyForCharacter('a'), false},
      {KeyCommand::kInputEscape, 0, EventDriver::keyForUsage(hid::kKeyboardEscape), true},
      {KeyCommand::kInputUpArrow, kShift, EventDriver::keyForUsage(hid::kKeyboardUpArrow, kShift),
       true},
      {KeyCommand::kInputUpArrow, 0, EventDriver::keyForUsage(hid::kKeyboardDownArrow), false},
      {"\r", 0, EventDriver::keyForUsage(hid::kKeyboardReturn), true},
      {"\b", kCtrl, EventDriver::keyForUsage(hid::kKeyboardDeleteOrBackspace, kCtrl), true},
      {"", 0, Key(0, 0, "", ""), false},
  };
  for (auto& c : cases) {
    // A null action is enough, as matching never performs the command.
    KeyCommand command(c.input, c.flags, nullptr);
    EXPECT_EQ(command.matches(c.key), c.matches)
        << c.input << " " << c.flags << " vs " << c.key.keyCode() << " " << c.key.modifierFlags();
  }
}

// A view that handles the keys it is told to and passes on the rest; it may offer key commands.
class CommandKeyView : public View, public KeyCommandProvider {
 public:
  CommandKeyView(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  // Key codes this view consumes; a press with any other code is handed to View's own handler and
  // climbs on.
  std::vector<uint16_t> handles;
  std::vector<std::string> commandInputs;
  bool first = false;

  bool canBecomeFirstResponder() const override { return first; }
  void pressesBegan(const Presses& presses, const PressesEvent& event) override {
    // Logged before the decision, so a press that merely passes through leaves an entry too.
    note("began", presses, event);
    if (!handled(presses)) View::pressesBegan(presses, event);
  }
  void pressesEnded(const Presses& presses, const PressesEvent& event) override {
    note("ended", presses, event);
    if (!handled(presses)) View::pressesEnded(presses, event);
  }
  std::vector<KeyCommand> keyCommands() override {
    std::vector<KeyCommand> commands;
    for (auto& input : commandInputs) {
      // Commands are built anew at each request with no modifiers, and their actions use this
      // view, so they must not be performed after it is gone.
      commands.emplace_back(input, 0, [this](const KeyCommand& c) {
        log_->push_back(name_ + " command " + c.input());
      });
    }
    return commands;
  }

 private:
  bool handled(const Presses& presses) const {
    // Looks at the first press only and relies on the list being non-empty and that press having a
    // key.
    auto code = presses.front()->key()->keyCode();
    return std::find(handles.begin(), handles.end(), code) != handles.end();
  }
  void note(const char* phase, const Presses& presses, const PressesEvent& event) {
    // The " +" suffix marks an event that carries more than one press, as in "field began y +"
    // while x is still held.
    log_->push_back(name_ + " " + phase + " " +
                    presses.front()->key()->charactersIgnoringModifiers() +
                    (event.allPresses().size() > 1 ? " +" : ""));
  }
  std::string name_;
  std::vector<std::string>* log_;
};

// Stands between a root view and its superview in the chain.
class Controller : public Responder {
 public:
  // The view is held weakly because it has the controller attached to it; a strong pointer back
  // could keep both alive for good.
  Controller(std::weak_ptr<View> view, std::vector<std::string>* log) : view_(view), log_(log) {}
  std::shared_ptr<Responder> nextResponder() const override {
    auto view = view_.lock();
    // Leads past the view to its superview, since the view itself has already been asked. Once the
    // view is gone the chain ends here.
    return view ? view->superview() : nullptr;
  }
  void pressesBegan(const Presses& presses, const PressesEvent& event) override {
    log_->push_back("controller began");
    Responder::pressesBegan(presses, event);
  }

 private:
  std::weak_ptr<View> view_;
  std::vector<std::string>* log_;
};

class KeyRoutingTest : public ::testing::Test {
 protected:
  KeyRoutingTest() {
    window->addSubview(container);
    container->addSubview(field);
    container->setViewController(controller);
    field->first = true;
    // Only x is handled by anyone. Both views offer z, so the test can tell which one wins, and y
    // is left to the container alone.
    field->handles = {EventDriver::keyForCharacter('x').keyCode()};
    container->commandInputs = {"y", "z"};
    field->commandInputs = {"z"};
  }

  base::test::TaskEnvironment env;
  std::vector<std::string> log;
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::shared_ptr<CommandKeyView> container = std::make_shared<CommandKeyView>("container", &log);
  std::shared_ptr<CommandKeyView> field = std::make_shared<CommandKeyView>("field", &log);
  std::shared_ptr<Controller> controller = std::make_shared<Controller>(container, &log);
  EventDriver driver{window};
};

TEST_F(KeyRoutingTest, PressesClimbFromTheFirstResponderAndUnhandledOnesTryKeyCommands) {
  ASSERT_TRUE(field->becomeFirstResponder());
  Key x = EventDriver::keyForCharacter('x');
  Key y = EventDriver::keyForCharacter('y');
  Key z = EventDriver::keyForCharacter('z');
  Key q = EventDriver::keyForCharacter('q');

  // The field handles x, so neither the container nor the controller hears of it.
  EXPECT_TRUE(driver.keyDown(x));
  EXPECT_THAT(log, ElementsAre("field began x"));

  // Another key while x is held: the event carries both. Nobody handles y: after the chain, the
  // chain's key commands are tried from the first responder up.
  log.clear();
  EXPECT_TRUE(driver.keyDown(y));
  EXPECT_THAT(log, ElementsAre("field began y +", "container began y +", "controller began",
                               "container command y"));

  // The nearest responder's command wins.
  log.clear();
  EXPECT_TRUE(driver.keyDown(z));
  EXPECT_THAT(log, ElementsAre("field began z +", "container began z +", "controller began",
                               "field command z"));

  // Nothing anywhere: the host learns the key went unused.
  log.clear();
  // No view handles q and no command matches it, so the press climbs the whole chain and the last
  // entry is the controller's, with no command after it.
  EXPECT_FALSE(driver.keyDown(q));
  EXPECT_THAT(log.back(), "controller began");

  // A key's release goes where its press went, even after the first responder changed; a
  // repeat makes no new press.
  log.clear();
  field->resignFirstResponder();
  // The second argument marks a repeat of the held x: it returns false and adds nothing to the
  // log.
  EXPECT_FALSE(driver.dispatcher().keyDown(x, true));
  EXPECT_TRUE(driver.keyUp(x));
  EXPECT_THAT(log, ElementsAre("field ended x +"));
  // x is up again, while y, z and q were pressed and never released, which is also why its release
  // was logged with " +".
  EXPECT_EQ(driver.dispatcher().pressedKeyCount(), 3u);

  // With no first responder, presses start at the window.
  log.clear();
  driver.pressKey(EventDriver::keyForCharacter('w'));
  // The window writes no log, so an empty one shows that neither view nor the controller was
  // asked.
  EXPECT_THAT(log, IsEmpty());
}

// Past the window the chain goes on to the application and its delegate; a press the delegate
// takes is handled, one it passes on is not.
TEST_F(KeyRoutingTest, PressesReachTheApplicationDelegateAfterTheWindow) {
  // Being a Responder as well as an ApplicationDelegate is what lets this object take presses as
  // the last link of the chain.
  class Delegate : public ApplicationDelegate, public Responder {
   public:
    explicit Delegate(std::vector<std::string>* log) : log_(log) {}
    void pressesBegan(const Presses& presses, const PressesEvent& event) override {
      log_->push_back("delegate began");
      if (presses.front()->key()->characters() != "q") Responder::pressesBegan(presses, event);
    }

   private:
    std::vector<std::string>* log_;
  };
  testing::ScopedApplication app;
  auto delegate = std::make_shared<Delegate>(&log);
  app.application().setDelegate(delegate);
  ASSERT_TRUE(field->becomeFirstResponder());

  EXPECT_TRUE(driver.keyDown(EventDriver::keyForCharacter('q')));
  // The field, container and controller log the press on its way, so only the last entry is
  // compared. Both keys get this far; the return value alone tells q, which the delegate keeps,
  // from w, which it passes on.
  EXPECT_EQ(log.back(), "delegate began");
  log.clear();
  EXPECT_FALSE(driver.keyDown(EventDriver::keyForCharacter('w')));
  EXPECT_EQ(log.back(), "delegate began");
}

}  // namespace
}  // namespace ui
