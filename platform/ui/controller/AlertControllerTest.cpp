/*
 * Drives alerts and action sheets with simulated taps and keys, then checks which action ran, how
 * the buttons are laid out and who holds the keyboard. The fixture puts a plain root controller in
 * a window; a test presents an alert, moves the task environment's clock past the fade, and sends
 * events through the driver. Handlers run only once the dismissal is over, so the clock has to
 * move again before a result is read. Tests that loop over cases reuse one presenter, so a case
 * must leave it with nothing presented before the next begins. Two small recorders, a view and a
 * controller, log the presses that reach the screen behind an alert.
 */
#include "ui/controller/AlertController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/control/TextField.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Label.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

using testing::EventDriver;

// Holds the environment, window and root controller that the tests share. GoogleTest builds a
// fresh fixture for each test, so an alert still showing at the end of one test does not reach the
// next.
class AlertControllerTest : public ::testing::Test {
 protected:
  AlertControllerTest() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  // Presents from the root, lets the fade finish on the test clock, then forces layout so that
  // button frames are final before a test taps or compares them. Tests whose alert comes from
  // another controller repeat these steps themselves.
  void present(const std::shared_ptr<AlertController>& alert) {
    root->present(alert, true);
    env.fastForwardBy(1);
    window->layoutIfNeeded();
  }
  // Gives the view's centre in the coordinates that the driver's taps use. Call it after layout,
  // since it reads the current bounds.
  gfx::Point centreOf(const std::shared_ptr<View>& view) {
    return view->convertPoint(view->bounds().center(), nullptr);
  }
  // Converts to the same space as centreOf(), so frames can be compared even when the views have
  // different parents, such as a sheet's choices and its separate cancel button.
  gfx::Rect frameOf(const std::shared_ptr<View>& view) {
    return view->convertRect(view->bounds(), nullptr);
  }
  // Relies on an action's view having its title label as the first subview. The cast is unchecked,
  // so putting another subview in front of the label means changing this helper too.
  static Label& labelOf(const std::shared_ptr<View>& view) {
    return static_cast<Label&>(*view->subviews().front());
  }

  // Declaration order matters here: members are built from top to bottom and destroyed in reverse,
  // so the task environment and the application exist before the controller, window and driver and
  // outlive them.
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  // The size matters to tests that tap at fixed points or cover the whole window with a 400 by 800
  // view.
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
  EventDriver driver{window};
};

TEST_F(AlertControllerTest, ChoosingAnActionDismissesTheAlertThenRunsItsHandlerOnce) {
  auto alert = std::make_shared<AlertController>("导入失败", "无法读取方案文件",
                                                 AlertControllerStyle::kAlert);
  int runs = 0;
  // Both flags start as true, so the checks at the end pass only if the handler ran and found the
  // alert no longer presented and its view off the window.
  bool presentingWhenRun = true;
  bool shownWhenRun = true;
  // The handler captures the alert by reference. Capturing the shared pointer by value would form
  // a cycle, because the alert owns the action and the action owns its handler.
  auto ok = std::make_shared<AlertAction>("好", AlertActionStyle::kDefault, [&](AlertAction&) {
    ++runs;
    presentingWhenRun = root->presentedViewController() != nullptr;
    shownWhenRun = alert->view()->window() != nullptr;
  });
  alert->addAction(ok);
  present(alert);
  EXPECT_EQ(root->presentedViewController(), alert);
  EXPECT_TRUE(root->view()->window()) << "the presenter stays under the alert";

  auto button = alert->viewForAction(*ok);
  driver.tap(centreOf(button));
  // The second tap comes before the clock has moved, while the dismissal is still under way. It
  // must not choose the action again, which is why the final count is 1 and not 2.
  driver.tap(centreOf(button));
  EXPECT_EQ(runs, 0) << "not before the alert has gone";
  env.fastForwardBy(1);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(presentingWhenRun);
  EXPECT_FALSE(shownWhenRun);
}

TEST_F(AlertControllerTest, TheCancelActionGoesApartAndTheBoldOneIsPreferredElseCancel) {
  // One layout to check. All indices refer to positions in `actions`, the order in which they are
  // added: in the first case {1, 0} means that the cancel action, added second, shows to the left
  // of the confirm action, added first.
  struct Case {
    const char* name;
    AlertControllerStyle style;
    std::vector<std::pair<const char*, AlertActionStyle>> actions;
    int preferred;  // index, or -1
    // Actions by index in the order they show: left to right, then top to bottom.
    std::vector<int> shownOrder;
    // Index of the one action drawn in bold. The other labels are checked as well, so a second
    // bold button fails the case.
    int bold;
    bool sideBySide;
  } cases[] = {
      {"two side by side, cancel on the left",
       AlertControllerStyle::kAlert,
       {{"确定", AlertActionStyle::kDefault}, {"取消", AlertActionStyle::kCancel}},
       -1,
       {1, 0},
       1,
       true},
      {"three stacked, cancel last, preferred bold",
       AlertControllerStyle::kAlert,
       {{"取消", AlertActionStyle::kCancel},
        {"删除", AlertActionStyle::kDestructive},
        {"保存", AlertActionStyle::kDefault}},
       2,
       {1, 2, 0},
       2,
       false},
      {"sheet: cancel in its own panel at the bottom",
       AlertControllerStyle::kActionSheet,
       {{"取消", AlertActionStyle::kCancel},
        {"恢复默认", AlertActionStyle::kDestructive},
        {"导出", AlertActionStyle::kDefault}},
       -1,
       {1, 2, 0},
       0,
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto alert = std::make_shared<AlertController>("标题", "", c.style);
    std::vector<std::shared_ptr<AlertAction>> actions;
    for (auto& [title, style] : c.actions) {
      actions.push_back(std::make_shared<AlertAction>(title, style));
      alert->addAction(actions.back());
    }
    if (c.preferred >= 0) alert->setPreferredAction(actions[c.preferred]);
    present(alert);
    // Compares each action with the next one shown. Writing the bound as i + 1 < size() keeps the
    // last index in range and avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < c.shownOrder.size(); ++i) {
      gfx::Rect a = frameOf(alert->viewForAction(*actions[c.shownOrder[i]]));
      gfx::Rect b = frameOf(alert->viewForAction(*actions[c.shownOrder[i + 1]]));
      if (c.sideBySide) {
        EXPECT_EQ(a.minY(), b.minY());
        EXPECT_LT(a.minX(), b.minX());
      } else {
        // The extra 1 lets neighbours share an edge or overlap by a fraction through rounding.
        // With a.maxY() at 100, a next row starting at 100 passes (100 < 101), while one starting
        // at 99 fails (100 < 100).
        EXPECT_LT(a.maxY(), b.minY() + 1);
      }
    }
    for (size_t i = 0; i < actions.size(); ++i) {
      Label& label = labelOf(alert->viewForAction(*actions[i]));
      // Comparing two booleans checks both directions: the expected label must be semibold and the
      // rest must not be.
      EXPECT_EQ(label.font().weight() == gfx::FontWeight::kSemibold, int(i) == c.bold) << i;
      bool destructive = c.actions[i].second == AlertActionStyle::kDestructive;
      // Red is recognised by thresholds instead of an exact colour, so the shade can change a
      // little without breaking the test. The comparison also requires that actions of the other
      // styles are not red.
      EXPECT_EQ(label.textColor().red() > 0.9 && label.textColor().green() < 0.5, destructive);
    }
    // Nothing was chosen, so the alert is still up. It is dismissed without animation and pending
    // tasks are run, so that the root can present the next case.
    alert->dismiss(false);
    env.runUntilIdle();
  }
}

TEST_F(AlertControllerTest, OneCancelActionOnlyAndDisabledActionsCannotBeChosen) {
  auto alert =
      std::make_shared<AlertController>("", "确认删除“方案”？", AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel));
  // This second cancel action is refused, so three calls to addAction() leave two actions.
  alert->addAction(std::make_shared<AlertAction>("算了", AlertActionStyle::kCancel));
  int deletes = 0;
  auto remove = std::make_shared<AlertAction>("删除", AlertActionStyle::kDestructive,
                                              [&](AlertAction&) { ++deletes; });
  alert->addAction(remove);
  EXPECT_EQ(alert->actions().size(), 2u);
  // The action was never added to this alert, so the preferred action stays null instead of
  // pointing at something that has no button.
  alert->setPreferredAction(std::make_shared<AlertAction>("别的", AlertActionStyle::kDefault));
  EXPECT_EQ(alert->preferredAction(), nullptr) << "not one of its actions";

  // Disabled before the view is loaded and enabled again while it is showing, so both the initial
  // state of the button and its response to a later change are covered.
  remove->setEnabled(false);
  present(alert);
  driver.tap(centreOf(alert->viewForAction(*remove)));
  env.fastForwardBy(1);
  EXPECT_EQ(deletes, 0);
  // A tap on a disabled action must not dismiss the alert either; merely skipping the handler
  // would not be enough.
  EXPECT_EQ(root->presentedViewController(), alert);
  remove->setEnabled(true);
  driver.tap(centreOf(alert->viewForAction(*remove)));
  env.fastForwardBy(1);
  EXPECT_EQ(deletes, 1);
}

TEST_F(AlertControllerTest, TappingOutsideAnActionSheetCancelsButOutsideAnAlertDoesNothing) {
  for (auto style : {AlertControllerStyle::kAlert, AlertControllerStyle::kActionSheet}) {
    SCOPED_TRACE(static_cast<int>(style));
    auto alert = std::make_shared<AlertController>("导出", "", style);
    int cancels = 0;
    alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel,
                                                   [&](AlertAction&) { ++cancels; }));
    alert->addAction(std::make_shared<AlertAction>("导出", AlertActionStyle::kDefault));
    present(alert);
    // Centred across the 400 wide window and close to its top, so the point lies above both the
    // centred panel of an alert and a sheet at the bottom.
    driver.tap({200, 20});
    env.fastForwardBy(1);
    bool sheet = style == AlertControllerStyle::kActionSheet;
    EXPECT_EQ(cancels, sheet ? 1 : 0);
    EXPECT_EQ(root->presentedViewController() == nullptr, sheet);
    // The alert ignored the tap and is still presented, so it has to be taken down by hand before
    // the sheet's turn. The sheet has already dismissed itself.
    if (!sheet) {
      alert->dismiss(false);
      env.runUntilIdle();
    }
  }
}

TEST_F(AlertControllerTest, TextFieldsAreConfiguredAtOnceTakeTheKeyboardAndAreReadInHandlers) {
  auto alert = std::make_shared<AlertController>("新建方案", "", AlertControllerStyle::kAlert);
  // The callback runs inside addTextField(), which is why the placeholder can be checked below
  // before the alert has been presented.
  alert->addTextField([](TextField& field) {
    field.setPlaceholder("方案名称");
    field.setClearButtonMode(TextFieldViewMode::kWhileEditing);
  });
  ASSERT_EQ(alert->textFields().size(), 1u);
  auto field = alert->textFields().front();
  EXPECT_EQ(field->placeholder(), "方案名称");
  std::string saved;
  // The text is read when the handler runs, after the alert has gone, so the field must keep its
  // content through the dismissal.
  auto save = std::make_shared<AlertAction>("保存", AlertActionStyle::kDefault,
                                            [&](AlertAction&) { saved = field->text(); });
  alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel));
  alert->addAction(save);
  present(alert);
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_LE(frameOf(field).maxY(), frameOf(alert->viewForAction(*save)).minY());
  // The upper limit is the top edge of the first subview of the alert's view, so this check
  // depends on the order in which that view adds its subviews.
  EXPECT_GE(frameOf(field).minY(), frameOf(alert->view()->subviews().front()).minY());

  // No tap on the field comes first: the text arrives only because the field became first
  // responder when the alert appeared.
  driver.typeText("我的方案");
  driver.tap(centreOf(alert->viewForAction(*save)));
  env.fastForwardBy(1);
  EXPECT_EQ(saved, "我的方案");
  EXPECT_FALSE(field->isFirstResponder());

  auto sheet = std::make_shared<AlertController>("", "", AlertControllerStyle::kActionSheet);
  // The sheet is never presented, as the refusal takes effect in the call itself. Passing no
  // callback uses the null default.
  sheet->addTextField();
  EXPECT_TRUE(sheet->textFields().empty()) << "an action sheet takes no text";
}

// Keys a user expects of a prompt: Return in its field confirms what was typed (the preferred
// action, else the only one that is not a cancel); without a field it takes the bold button (the
// preferred action, else the cancel); Escape cancels; Ctrl+A in the field selects its text, so
// that typing replaces it.
TEST_F(AlertControllerTest, ReturnChoosesTheDefaultActionAndEscapeCancels) {
  struct Case {
    const char* what;
    // Whether the alert has a text field, whether the save action is set as preferred, and whether
    // Escape is pressed in place of Return.
    bool field, preferred, escape;
    const char* chosen;  // null: nothing
  };
  const Case cases[] = {
      {"Return in the field, a preferred action", true, true, false, "保存"},
      {"Return in the field, one other action", true, false, false, "保存"},
      {"Return with no field, a preferred action", false, true, false, "保存"},
      {"Return with no field, none preferred: the bold cancel", false, false, false, "取消"},
      {"Escape in the field", true, true, true, "取消"},
      {"Escape with no field", false, false, true, "取消"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto alert = std::make_shared<AlertController>("保存方案", "", AlertControllerStyle::kAlert);
    if (c.field) alert->addTextField([](TextField& field) { field.setText("旧名字"); });
    std::vector<std::string> chosen;
    std::string text;
    // Notes which action ran and, for a prompt, what its field held at that moment. Both actions
    // share it, so an unexpected choice shows up by its title, and a double run as a second entry.
    auto record = [&](AlertAction& action) {
      chosen.push_back(action.title());
      if (c.field) text = alert->textFields().front()->text();
    };
    alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel, record));
    auto save = std::make_shared<AlertAction>("保存", AlertActionStyle::kDefault, record);
    alert->addAction(save);
    if (c.preferred) alert->setPreferredAction(save);
    present(alert);
    if (c.field) {
      ASSERT_TRUE(alert->textFields().front()->isFirstResponder());
      // Selects the prefilled name so that typing replaces it. If the shortcut did not reach the
      // field, the old name would remain in the text next to the new one.
      driver.pressKey(EventDriver::keyForCharacter('a', kKeyModifierControl));
      driver.typeText("新名字");
    }
    driver.pressKey(EventDriver::keyForUsage(c.escape ? hid::kKeyboardEscape
                                                      : hid::kKeyboardReturn));
    env.fastForwardBy(1);
    EXPECT_EQ(chosen, std::vector<std::string>{c.chosen});
    EXPECT_FALSE(root->presentedViewController());
    if (c.field) {
      EXPECT_EQ(text, "新名字") << "Ctrl+A selected the old name";
    }
  }

  // Two actions besides the cancel and none preferred: Return has no default to choose.
  auto alert = std::make_shared<AlertController>("导出", "", AlertControllerStyle::kAlert);
  // One counter serves both actions, so choosing either of them by mistake is caught.
  int runs = 0;
  for (const char* title : {"甲", "乙"}) {
    alert->addAction(std::make_shared<AlertAction>(title, AlertActionStyle::kDefault,
                                                   [&](AlertAction&) { ++runs; }));
  }
  present(alert);
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardReturn));
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardEscape));
  env.fastForwardBy(1);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(root->presentedViewController(), alert);
}

// A view of the covered screen that holds the keyboard (a stream, a form).
class KeyboardOwner : public View {
 public:
  // Log of the presses in order of arrival. The overrides do not call the base class, so a key
  // that reaches this view is recorded and goes no further. Cancelled presses are not logged and
  // would show as a "began" with no "ended".
  std::vector<std::string> presses;
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const Presses&, const PressesEvent&) override { presses.push_back("began"); }
  void pressesEnded(const Presses&, const PressesEvent&) override { presses.push_back("ended"); }
};

// An alert over a screen whose view holds the keyboard: Return and Escape (and any other key) are
// the alert's, never the covered view's. Escape on an alert without a cancel action takes its
// only action, and with several actions does nothing unless one is a cancel.
TEST_F(AlertControllerTest, ReturnAndEscapeAreTheAlertsOverAViewThatHoldsTheKeyboard) {
  auto owner = std::make_shared<KeyboardOwner>();
  owner->setFrame({0, 0, 400, 800});
  root->view()->addSubview(owner);
  // The view must hold the keyboard before the first alert appears; otherwise the empty log
  // checked below would prove nothing.
  ASSERT_TRUE(owner->becomeFirstResponder());
  using Actions = std::vector<std::pair<const char*, AlertActionStyle>>;
  struct Case {
    const char* what;
    Actions actions;
    uint16_t key;
    const char* chosen;  // null: nothing, and the alert stays
  };
  const Actions one = {{"知道了", AlertActionStyle::kDefault}};
  const Actions withCancel = {{"删除", AlertActionStyle::kDestructive},
                              {"取消", AlertActionStyle::kCancel}};
  const Actions two = {{"甲", AlertActionStyle::kDefault}, {"乙", AlertActionStyle::kDefault}};
  const Case cases[] = {
      {"one action, Return", one, hid::kKeyboardReturn, "知道了"},
      {"one action, Escape", one, hid::kKeyboardEscape, "知道了"},
      {"an action and a cancel, Return: the bold cancel", withCancel, hid::kKeyboardReturn,
       "取消"},
      {"an action and a cancel, Escape", withCancel, hid::kKeyboardEscape, "取消"},
      {"two actions, Return", two, hid::kKeyboardReturn, nullptr},
      {"two actions, Escape", two, hid::kKeyboardEscape, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto alert = std::make_shared<AlertController>("导入成功", "已导入 1 个方案",
                                                   AlertControllerStyle::kAlert);
    std::vector<std::string> chosen;
    for (const auto& [title, style] : c.actions) {
      alert->addAction(std::make_shared<AlertAction>(
          title, style, [&](AlertAction& action) { chosen.push_back(action.title()); }));
    }
    present(alert);
    // An ordinary key that chooses nothing. It must still stop at the alert instead of reaching
    // the view that holds the keyboard.
    driver.typeKey('x');
    driver.pressKey(EventDriver::keyForUsage(c.key));
    env.fastForwardBy(1);
    EXPECT_EQ(chosen, c.chosen ? std::vector<std::string>{c.chosen} : std::vector<std::string>{});
    EXPECT_EQ(root->presentedViewController() == alert, c.chosen == nullptr);
    // The log is not cleared between cases, so a key that gets through fails this case and the
    // ones after it.
    EXPECT_TRUE(owner->presses.empty()) << "the covered view had a key";
    // With two plain actions neither key chooses anything, so the alert is still up and must be
    // removed before the next case.
    if (root->presentedViewController()) root->dismiss(false);
    env.fastForwardBy(1);
  }

  // A key held on the covered view when the alert came up still comes up there; with the alert
  // gone the view has the keyboard again.
  const Key a = EventDriver::keyForCharacter('a');
  // The press begins on the covered view and is released only after the alert is up. The release
  // has to follow its press, or the view would be left believing that the key is still down.
  driver.keyDown(a);
  auto alert = std::make_shared<AlertController>("导入成功", "", AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<AlertAction>("知道了", AlertActionStyle::kDefault));
  present(alert);
  driver.keyUp(a);
  EXPECT_EQ(owner->presses, (std::vector<std::string>{"began", "ended"}));
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardEscape));
  env.fastForwardBy(1);
  EXPECT_FALSE(root->presentedViewController());
  driver.pressKey(a);
  // The log has grown by just one pair. The Escape that closed the alert was not delivered here,
  // and the later key was, which shows that the view has the keyboard again.
  EXPECT_EQ(owner->presses, (std::vector<std::string>{"began", "ended", "began", "ended"}));
}

// A screen that keeps every key for itself (an overlay that closes on Escape and ignores the
// rest): an alert it presents still answers Return with its bold button and Escape with its
// cancel, and the screen sees neither.
class KeyKeepingController : public ViewController {
 public:
  // Key codes in the order pressed. The override does not call the base class, so a press that
  // gets here passes no further up the responder chain.
  std::vector<uint16_t> presses;
  bool canBecomeFirstResponder() const override { return true; }
  void pressesBegan(const Presses& p, const PressesEvent&) override {
    for (const auto& press : p) presses.push_back(press->key()->keyCode());
  }
};

TEST_F(AlertControllerTest, ReturnAndEscapeAreTheAlertsOverAScreenThatKeepsItsKeys) {
  auto screen = std::make_shared<KeyKeepingController>();
  screen->setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
  root->present(screen, false);
  env.fastForwardBy(1);
  // Makes the screen itself the first responder, so that without the alert's own handling the keys
  // would go to it and be kept.
  ASSERT_TRUE(screen->becomeFirstResponder());
  for (uint16_t key : {hid::kKeyboardReturn, hid::kKeyboardEscape}) {
    SCOPED_TRACE(key == hid::kKeyboardReturn ? "Return" : "Escape");
    auto alert = std::make_shared<AlertController>("关机", "确认关闭远端设备？",
                                                   AlertControllerStyle::kAlert);
    std::vector<std::string> chosen;
    auto record = [&](AlertAction& action) { chosen.push_back(action.title()); };
    alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel, record));
    alert->addAction(std::make_shared<AlertAction>("确认", AlertActionStyle::kDestructive, record));
    // Presented by the screen and not by the root, so that the controller that swallows keys is
    // the alert's direct presenter.
    screen->present(alert, true);
    env.fastForwardBy(1);
    driver.pressKey(EventDriver::keyForUsage(key));
    env.fastForwardBy(1);
    // Both keys give the same answer for different reasons: Return takes the bold button, which is
    // the cancel action since none is preferred, and Escape takes the cancel action as such.
    EXPECT_EQ(chosen, std::vector<std::string>{"取消"});
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(screen->presses.empty()) << "the screen behind had the key";
  }
  // With the alert gone the screen has its keys again.
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardEscape));
  // Exactly one entry shows both that the screen receives keys again and that neither of the keys
  // meant for the alerts was recorded late.
  EXPECT_EQ(screen->presses, std::vector<uint16_t>{hid::kKeyboardEscape});
}

// A prompt's field takes the keyboard from the view that held it, and lets it go as the prompt
// leaves: however the prompt ends, the view has the keyboard back, also when a full-screen
// screen it was presented over (which took the view off the window) goes with it.
TEST_F(AlertControllerTest, AfterAPromptTheViewThatHeldTheKeyboardHasItBack) {
  auto owner = std::make_shared<KeyboardOwner>();
  owner->setFrame({0, 0, 400, 800});
  root->view()->addSubview(owner);
  enum class End { kReturn, kEscape, kTap, kCoveringScreenDismissed };
  const std::pair<const char*, End> cases[] = {
      {"saved with Return", End::kReturn},
      {"cancelled with Escape", End::kEscape},
      {"saved with its button", End::kTap},
      {"over a full-screen screen, both dismissed", End::kCoveringScreenDismissed},
  };
  for (const auto& [what, end] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(owner->becomeFirstResponder());
    // Drops the "began" and "ended" left by the previous case, so that the comparison at the end
    // counts only this one.
    owner->presses.clear();
    std::shared_ptr<ViewController> presenter = root;
    if (end == End::kCoveringScreenDismissed) {
      presenter = std::make_shared<ViewController>();
      presenter->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
      root->present(presenter, true);
      env.fastForwardBy(1);
      // Confirms the setup of the hardest case: the view is already off the window when the prompt
      // appears, so its claim to the keyboard must survive being removed and put back.
      ASSERT_FALSE(owner->window()) << "the screen did not cover the view";
    }
    auto alert = std::make_shared<AlertController>("保存方案", "", AlertControllerStyle::kAlert);
    alert->addTextField();
    alert->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel));
    auto save = std::make_shared<AlertAction>("保存", AlertActionStyle::kDefault);
    alert->addAction(save);
    presenter->present(alert, true);
    env.fastForwardBy(1);
    // The button's centre is needed for the tap case, so layout must be up to date.
    window->layoutIfNeeded();
    ASSERT_TRUE(alert->textFields().front()->isFirstResponder());
    driver.typeText("名字");
    switch (end) {
      case End::kReturn:
        driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardReturn));
        break;
      case End::kEscape:
        driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardEscape));
        break;
      case End::kTap:
        driver.tap(centreOf(alert->viewForAction(*save)));
        break;
      case End::kCoveringScreenDismissed:
        // Dismissing from the root removes the covering screen and the prompt above it together,
        // with no action chosen.
        root->dismiss(true);
        break;
    }
    env.fastForwardBy(1);
    ASSERT_FALSE(root->presentedViewController());
    EXPECT_TRUE(owner->isFirstResponder());
    // Sends a real key as well, since being first responder is of use only if presses are
    // delivered to the view again.
    driver.pressKey(EventDriver::keyForCharacter('a'));
    EXPECT_EQ(owner->presses, (std::vector<std::string>{"began", "ended"}));
  }

  // Something else took the keyboard while an alert was up: it keeps it.
  auto other = std::make_shared<KeyboardOwner>();
  root->view()->addSubview(other);
  ASSERT_TRUE(owner->becomeFirstResponder());
  auto alert = std::make_shared<AlertController>("导入成功", "", AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<AlertAction>("知道了", AlertActionStyle::kDefault));
  present(alert);
  // Moves the keyboard to another covered view while the alert is still showing. The Return that
  // follows is still the alert's, and closing the alert must not hand the keyboard back to the
  // earlier owner.
  ASSERT_TRUE(other->becomeFirstResponder());
  driver.pressKey(EventDriver::keyForUsage(hid::kKeyboardReturn));
  env.fastForwardBy(1);
  ASSERT_FALSE(root->presentedViewController());
  EXPECT_TRUE(other->isFirstResponder());
}

}  // namespace
}  // namespace ui
