// The plan library: its rules without a window, then the screen over a real store in a temporary
// container, with the key editor driven only through its hand-off.
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>

#include "base/AtomicFile.h"
#include "base/Container.h"
#include "base/KeyValueStore.h"
#include "base/Bundle.h"
#include "base/test/TaskEnvironment.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"
#include "ui/app/FileChooser.h"
#include "ui/controller/ActivityViewController.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/EventDriver.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

namespace fs = std::filesystem;
using Library = VirtualControlLayoutLibraryViewController;
using Card = VirtualControlLayoutPlanCardCell;
using Store = VirtualControlLayoutStore;
using Alert = Library::AlertText;

// Two built-in plans, with "asset_joystick" first. The tests count on both facts: a store with no
// stored choice makes "asset_joystick" current, and an even number of built-ins means an odd
// number of custom plans leaves one card alone in the last row.
constexpr char kLibraryBuiltIns[] = R"([
  {"planInfo": {"planId": "asset_joystick", "planName": "Joystick"}},
  {"planInfo": {"planId": "asset_keys", "planName": "键位"},
   "virtualKeys": [{"keyId": "key_esc", "keyType": "keyboard_key",
                    "binding": {"androidKeyCode": 111}}]}
])";

// The identifier matches neither built-in plan, so importing this adds a card instead of replacing
// a layout.
constexpr char kOneImportedPlan[] =
    R"({"schemaVersion": 1, "planInfo": {"planId": "imported-one", "planName": "导入的"}})";

TEST(PlanLibraryRulesTest, CardSizeFollowsTheGridWidth) {
  // The widths sit on both sides of each rule. Widths under 320 still give a 320 card, so an
  // unlaid grid of width 0 gets a usable size. In one column the width is rounded down, so 819.6
  // gives 819 and does not reach the two-column rule. From 820 a 16 gap comes off first: (820 -
  // 16) / 2 = 402 and (1232 - 16) / 2 = 608.
  struct {
    double width;
    gfx::Size size;
  } cases[] = {{0, {320, 96}},    {300, {320, 96}},   {320, {320, 96}},  {819, {819, 96}},
               {819.6, {819, 96}}, {820, {402, 96}}, {1232, {608, 96}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const gfx::Size size = Library::cardSizeForCollectionWidth(c.width);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
  }
}

TEST(PlanLibraryRulesTest, ExportFileNamesHoldOnlySafeCharacters) {
  std::string cjk;
  for (int i = 0; i < 300; ++i) cjk += "键";
  // Each unsafe character becomes one underscore, so the seven between a and b give seven. Spaces
  // and underscores are then trimmed from both ends, and a name with nothing left, such as "//",
  // becomes "plan". The embedded NUL needs the explicit length 5, or the string would end after
  // "a". In the last row 119 bytes are followed by a letter and its two-byte mark, 122 in all.
  // Keeping the letter alone would fit in 120 but change the character, so both go.
  struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"a/b:c", "keyboard-plan-a_b_c.json"},
      {"  ", "keyboard-plan-plan.json"},
      {"//", "keyboard-plan-plan.json"},
      {"_x_", "keyboard-plan-x.json"},
      {"", "keyboard-plan-plan.json"},
      {"a\\*?\"<>|b", "keyboard-plan-a_______b.json"},
      {"line\nbreak", "keyboard-plan-line_break.json"},
      {std::string("a\0b\tc", 5), "keyboard-plan-a_b_c.json"},
      {" 我的 方案 ", "keyboard-plan-我的 方案.json"},
      // 40 characters of three bytes each fill the 120 bytes.
      {cjk, "keyboard-plan-" + cjk.substr(0, 120) + ".json"},
      // A character with its combining mark is not split at the cap.
      {std::string(119, 'e') + "e\xCC\x81", "keyboard-plan-" + std::string(119, 'e') + ".json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Library::exportFileNameForPlanName(c.name), c.file);
  }
}

TEST(PlanLibraryRulesTest, ImportOutcomesBecomeAlertTexts) {
  // The import call below works on the store, so a scoped library has to be in place even though
  // this test opens no window.
  testing::ScopedPlanLibrary library(kLibraryBuiltIns);
  base::Error parseError;
  // The document is cut off after a key, so parsing fails: the count is 0 and the error is filled
  // in. That same error is used below to check that the parser's own message reaches the user
  // unchanged.
  EXPECT_EQ(Store::importPlansFromJSONString("{\n  \"planInfo\": ", &parseError), 0);
  ASSERT_EQ(parseError.domain, Store::kJsonErrorDomain);
  EXPECT_TRUE(std::regex_search(parseError.message, std::regex("[0-9]")))
      << "the line and column: " << parseError.message;

  EXPECT_EQ(Library::importResultAlert(1, std::nullopt), (Alert{"导入成功", "已导入 1 个方案"}));
  EXPECT_EQ(Library::importResultAlert(3, std::nullopt), (Alert{"导入成功", "已导入 3 个方案"}));
  // Replaced built-in names go on a second line of the message, each in quotation marks and joined
  // by "、". With no names, as in the two calls above, there is no second line.
  EXPECT_EQ(Library::importResultAlert(3, std::nullopt, {"Joystick", "键位"}),
            (Alert{"导入成功",
                   "已导入 3 个方案\n已替换内置方案“Joystick”、“键位”，可用“恢复默认”还原"}));
  EXPECT_EQ(Library::importResultAlert(0, parseError), (Alert{"导入失败", parseError.message}));
  // A count of 0 without an error is still a failure for the user, so it has its own text and
  // never reads as a success with 0 plans.
  EXPECT_EQ(Library::importResultAlert(0, std::nullopt),
            (Alert{"导入失败", "没有识别到可导入的方案"}));
  EXPECT_EQ(Library::importReadFailureAlert(std::nullopt), (Alert{"导入失败", "无法读取方案文件"}));
  // An error that carries no message must not produce an empty alert; it falls back to the same
  // text as having no error at all.
  EXPECT_EQ(Library::importReadFailureAlert(base::Error{}), (Alert{"导入失败", "无法读取方案文件"}));
}

TEST(PlanLibraryRulesTest, CardStateShowsBadgeOrUseAndAlwaysDelete) {
  VirtualControlLayoutPlan plan;
  plan.setName("");
  // The state is worked out from the plan and the selected flag alone, so it can be checked
  // without making a cell. Badge and use button exclude each other, while the delete button is
  // there in both states.
  const Card::State selected = Card::stateForPlan(plan, true);
  const Card::State other = Card::stateForPlan(plan, false);
  EXPECT_EQ(selected.nameText, "未命名方案");
  EXPECT_TRUE(selected.showsBadge && !selected.showsUseButton && selected.showsDeleteButton);
  EXPECT_TRUE(!other.showsBadge && other.showsUseButton && other.showsDeleteButton);
  EXPECT_NE(selected.borderColor, other.borderColor);
  plan.setName("方案");
  EXPECT_EQ(Card::stateForPlan(plan, false).nameText, "方案");
}

// A window with a stand-in stream screen that presents the library the way the stream screen
// does, over a fresh plan library.
class PlanLibraryScreenTest : public ::testing::Test {
 protected:
  // The default member initialisers have already run when this body starts, so the environment,
  // the application, the plan library and `root` exist before the window is built on them.
  PlanLibraryScreenTest() { useWindow({0, 0, 1280, 720}); }
  // Can be called again in a test to change the window size. `root` is kept and moves to the new
  // window, while the event driver is made anew because it is tied to one window.
  void useWindow(gfx::Rect frame) {
    ui::Screen::mainScreen()->setBounds(frame);
    window = std::make_shared<ui::Window>(frame);
    window->setSafeAreaInsets({});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    driver = std::make_unique<ui::testing::EventDriver>(window);
    // Time that passes inside a gesture goes through the test environment's clock, so touches,
    // timers and animations all see the same time and nothing really waits.
    driver->setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }
  ~PlanLibraryScreenTest() override {
    // The file chooser's settings are static and would outlive the test. A handler may capture a
    // test's local variables by reference, so leaving it set would let a later test call into
    // variables that are gone.
    ui::FileChooser::setHandler(nullptr);
    ui::FileChooser::setHeadlessFile(std::nullopt);
    ui::FileChooser::setHeadlessFolder(std::nullopt);
  }

  // Makes a new library on each call and presents it in its own navigation controller, already
  // settled on return. The handlers only record what they receive. Neither record is cleared here,
  // so a test that opens the library several times has to clear `applied` itself if it checks it
  // on each pass.
  std::shared_ptr<Library> open() {
    library = std::make_shared<Library>();
    library->setPlanAppliedHandler([this](std::shared_ptr<VirtualControlLayoutPlan> plan) {
      // A null plan is written down as "(null)" so that such a call shows up as a wrong entry in
      // the comparison instead of crashing the test.
      applied.push_back(plan ? plan->identifier() : "(null)");
    });
    library->setLayoutEditorVisibilityHandler([this](bool visible) { visibility.push_back(visible); });
    auto navigation = std::make_shared<ui::NavigationController>(library);
    navigation->setNavigationBarHidden(true);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
    root->present(navigation, true);
    settle();
    return library;
  }
  void settle() {
    // One second of test time lets pending tasks and the present or dismiss animations finish. The
    // layout comes afterwards because that work can change the views whose frames the tests then
    // read.
    env.fastForwardBy(1);
    window->layoutIfNeeded();
  }
  // A finger tap on the middle of `view`, far enough from the last one for the buttons'
  // double-tap guard.
  void tap(const std::shared_ptr<ui::View>& view) {
    // A fatal assertion leaves only this helper, and the calling test carries on. Tests that go on
    // to use what a tap should have opened therefore assert on it themselves.
    ASSERT_TRUE(view);
    env.fastForwardBy(0.6);
    // The layout has to be current before the centre is converted to window coordinates, or the
    // tap could land where the view used to be.
    window->layoutIfNeeded();
    driver->tap(view->convertPoint(view->bounds().center(), nullptr));
    settle();
  }
  // Returns the card showing the plan, or null when the library does not list it. An item's index
  // in the grid equals the plan's index in plans(). The plan is scrolled into view first, because
  // a grid has cells only for items near its visible part. Look the card up again after a change
  // instead of keeping the old pointer, since cells are reused.
  std::shared_ptr<Card> cardFor(const std::string& identifier) {
    const auto& plans = library->plans();
    for (size_t i = 0; i < plans.size(); ++i) {
      if (plans[i]->identifier() != identifier) continue;
      const ui::IndexPath path = ui::IndexPath::forItem(i, 0);
      library->collectionView()->scrollToItem(path, ui::kCollectionViewScrollPositionTop, false);
      window->layoutIfNeeded();
      return std::static_pointer_cast<Card>(library->collectionView()->cellForItem(path));
    }
    return nullptr;
  }
  std::shared_ptr<ui::AlertController> alert() {
    // Null both when nothing is presented and when something other than an alert is, such as the
    // key editor. EXPECT_FALSE(alert()) therefore does not by itself prove that the library is
    // uncovered.
    return std::dynamic_pointer_cast<ui::AlertController>(library->presentedViewController());
  }
  // Taps the alert's action titled `title`.
  void choose(const std::string& title) {
    auto shown = alert();
    ASSERT_TRUE(shown);
    // The button is found by its visible title, not its position, so the test also fails when the
    // wording is not the expected one. The tap goes through the real view, which makes the alert
    // dismiss itself as it would for a user.
    for (const auto& action : shown->actions()) {
      if (action->title() == title) return tap(shown->viewForAction(*action));
    }
    FAIL() << "no action " << title;
  }
  std::shared_ptr<StreamKeyboardLayoutEditorViewController> editor() {
    // The library presents the key editor as the first controller of a separate navigation
    // controller, so both layers are unwrapped here. Null when nothing or an alert is presented.
    auto navigation =
        std::dynamic_pointer_cast<ui::NavigationController>(library->presentedViewController());
    return navigation ? std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
                            navigation->viewControllers().front())
                      : nullptr;
  }
  std::shared_ptr<VirtualControlLayoutPlan> customPlan(const std::string& identifier,
                                                      const std::string& name) {
    // Builds the plan in memory only; it reaches the store when a test passes it to
    // storeCustomPlans or upsertPlan.
    auto plan = std::make_shared<VirtualControlLayoutPlan>();
    plan->setIdentifier(identifier);
    plan->setName(name);
    return plan;
  }

  // Declaration order matters. The environment comes first so that it outlives everything after
  // it: members are destroyed in reverse, so the library, driver, window and root controller go
  // while the clock, the application and the scoped plan library still exist.
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  testing::ScopedPlanLibrary plans{kLibraryBuiltIns};
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::testing::EventDriver> driver;
  std::shared_ptr<Library> library;
  std::vector<std::string> applied;
  std::vector<bool> visibility;
};

TEST_F(PlanLibraryScreenTest, EveryCardShowsBadgeOrUseAndADeleteButton) {
  // Stored as an older program may have left it: without a name.
  ASSERT_TRUE(Store::storeCustomPlans({customPlan("mine", "")}));
  // The choice is stored before the library opens, so this checks what the first load shows and
  // not the result of a tap.
  Store::selectPlanIdentifier("asset_keys");
  open();
  ASSERT_EQ(library->plans().size(), 3u);
  EXPECT_EQ(library->selectedPlanIdentifier(), "asset_keys");
  for (const auto& plan : library->plans()) {
    SCOPED_TRACE(plan->identifier());
    auto card = cardFor(plan->identifier());
    ASSERT_TRUE(card);
    const bool current = plan->identifier() == "asset_keys";
    EXPECT_EQ(card->currentBadgeLabel()->isHidden(), !current);
    EXPECT_EQ(card->useButton()->isHidden(), current);
    EXPECT_FALSE(card->deleteButton()->isHidden());
    EXPECT_EQ(card->nameLabel()->text(), plan->name().empty() ? "未命名方案" : plan->name());
  }
  // Two columns at this width.
  EXPECT_EQ(cardFor("asset_joystick")->frame().width(),
            std::floor((library->collectionView()->bounds().width() - 16) / 2));
}

// A short last row of cards keeps to the grid's columns: a lone card sits under the first one,
// not in the middle.
TEST_F(PlanLibraryScreenTest, ALoneLastCardSitsInTheFirstColumn) {
  // With the two built-ins these give 3 and 5 cards, so the last row holds one card after one full
  // row and after two.
  for (const int customs : {1, 3}) {
    SCOPED_TRACE(customs);
    std::vector<std::shared_ptr<VirtualControlLayoutPlan>> stored;
    for (int i = 0; i < customs; ++i) {
      stored.push_back(customPlan("mine-" + std::to_string(i), "我的 " + std::to_string(i)));
    }
    ASSERT_TRUE(Store::storeCustomPlans(stored));
    open();
    const auto& all = library->plans();
    ASSERT_EQ(all.size() % 2, 1u);
    auto first = cardFor(all.front()->identifier());
    auto second = cardFor(all[1]->identifier());
    auto last = cardFor(all.back()->identifier());
    ASSERT_TRUE(first && second && last);
    // Cards are compared in window coordinates. All rectangles are read after the last scroll made
    // by cardFor, so they share one scroll offset and their relative positions hold.
    auto inWindow = [this](const std::shared_ptr<Card>& card) {
      return card->superview()->convertRect(card->frame(), window.get());
    };
    EXPECT_GT(inWindow(second).minX(), inWindow(first).maxX()) << "two columns";
    EXPECT_EQ(inWindow(last).minX(), inWindow(first).minX());
    EXPECT_EQ(inWindow(last).width(), inWindow(first).width());
    EXPECT_GT(inWindow(last).minY(), inWindow(second).maxY()) << "a row of its own";
    // The library has to leave `root` before the next pass presents another one from it.
    library->dismiss(false);
    settle();
  }
}

TEST_F(PlanLibraryScreenTest, AStaleSelectionMarksTheCurrentPlan) {
  // A selection naming a plan that is gone (deleted while another service was current).
  Store::selectPlanIdentifier("gone-plan");
  open();
  // The marked identifier comes from the plan the store really resolves to, not from the stored
  // choice. Otherwise no card would carry the badge and every card would offer to be used.
  EXPECT_EQ(library->selectedPlanIdentifier(), Store::currentPlan()->identifier());
  EXPECT_FALSE(cardFor(Store::currentPlan()->identifier())->currentBadgeLabel()->isHidden());
}

TEST_F(PlanLibraryScreenTest, UseAppliesThePlanAndTheLibraryStays) {
  open();
  // Nothing has been chosen yet, so the first built-in plan is current. This makes the tap below a
  // real change.
  ASSERT_EQ(library->selectedPlanIdentifier(), "asset_joystick");
  tap(cardFor("asset_keys")->useButton());
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_keys");
  EXPECT_EQ(applied, std::vector<std::string>{"asset_keys"});
  // `root` still presents the same navigation controller, which shows that applying a plan does
  // not close the library.
  EXPECT_EQ(root->presentedViewController(), library->navigationController());
  EXPECT_FALSE(cardFor("asset_keys")->currentBadgeLabel()->isHidden());
  EXPECT_FALSE(cardFor("asset_joystick")->useButton()->isHidden());
  // The card's face does the same.
  tap(cardFor("asset_joystick")->cardButton());
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_joystick");
  EXPECT_EQ(applied.size(), 2u);
}

// On a full disk "使用" stores no choice: the cards stay as stored, nothing is applied, and
// "保存失败" says why. A delete the store refuses leaves its card and says so too.
TEST_F(PlanLibraryScreenTest, AChoiceOrDeleteTheStoreRefusesKeepsTheCardsAndSaysWhy) {
  ASSERT_TRUE(Store::storeCustomPlans({customPlan("mine", "我的")}));
  open();
  ASSERT_EQ(library->selectedPlanIdentifier(), "asset_joystick");
  const auto before = plans.snapshot();
  // The switch is static, so it is reset by a destructor. That also covers a failed assertion,
  // which returns early and would otherwise leave the disk full for later tests.
  struct FullDisk {
    FullDisk() { base::KeyValueStore::setDiskFullForTesting(true); }
    ~FullDisk() { base::KeyValueStore::setDiskFullForTesting(false); }
  } fullDisk;

  tap(cardFor("asset_keys")->useButton());
  ASSERT_TRUE(alert());
  // The message has two lines: what the store could not save, then the system's reason.
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"保存失败", "设置未能保存\nNo space left on device"}));
  choose("知道了");
  EXPECT_EQ(Store::currentPlan()->identifier(), "asset_joystick");
  // The handler must stay silent after a refused choice; otherwise the stream would switch to a
  // plan that the store does not have as current.
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(library->selectedPlanIdentifier(), "asset_joystick");
  EXPECT_FALSE(cardFor("asset_joystick")->currentBadgeLabel()->isHidden());
  EXPECT_TRUE(cardFor("asset_keys")->currentBadgeLabel()->isHidden());
  EXPECT_FALSE(cardFor("asset_keys")->useButton()->isHidden());

  tap(cardFor("mine")->deleteButton());
  // The confirmation goes away and the failure alert takes its place. The two have different
  // titles, so the check below cannot pass on the confirmation still being there.
  choose("删除");
  ASSERT_TRUE(alert());
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"保存失败", "保存方案失败\nNo space left on device"}));
  choose("知道了");
  EXPECT_TRUE(library->planForIdentifier("mine"));
  EXPECT_TRUE(cardFor("mine"));
  EXPECT_TRUE(applied.empty());
  // Compares with the snapshot taken before either attempt, so neither refused change may leave a
  // partial write behind.
  EXPECT_EQ(plans.snapshot(), before);
}

TEST_F(PlanLibraryScreenTest, DeleteAndRestoreAskFirst) {
  struct Case {
    const char* name;
    // Runs inside the loop, once the case's own library is in place; done while the table is
    // built, it would write to the wrong one.
    std::function<void()> prepare;
    std::string identifier;
    Alert expected;
    std::string confirm;
    std::string selectedAfter;
    bool listedAfter;
  } cases[] = {
      {"a selected custom plan with an empty name",
       [this] {
         // The card would show "未命名方案" for this plan, but the question quotes the stored name, so
         // the quotation marks are empty.
         ASSERT_TRUE(Store::storeCustomPlans({customPlan("mine", "")}));
         Store::selectPlanIdentifier("mine");
       },
       "mine", {"删除方案", "确认删除“”？"}, "删除", "asset_joystick", false},
      {"a built-in plan's override",
       [] {
         // Saving a changed copy under a built-in identifier creates an override. Deleting it only
         // removes the override, so the card stays listed and the plan stays selected.
         auto plan = Store::builtInPlanForIdentifier("asset_keys");
         plan->setButtonAlpha(0.5);
         ASSERT_TRUE(Store::upsertPlan(plan.get(), true));
         ASSERT_TRUE(Store::hasBuiltInOverrideForIdentifier("asset_keys"));
       },
       "asset_keys", {"恢复默认方案", "确认恢复“键位”的内置布局？"}, "恢复默认", "asset_keys", true},
      {"a name that looks like a format",
       [this] { ASSERT_TRUE(Store::upsertPlan(customPlan("fmt", "%@ %s %n").get(), false)); },
       "fmt", {"删除方案", "确认删除“%@ %s %n”？"}, "删除", "asset_joystick", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's library for one pass, so no plan, override or choice carries over
    // from the case before.
    testing::ScopedPlanLibrary fresh(kLibraryBuiltIns);
    c.prepare();
    // The record still holds the identifier from the previous pass, and the check after the cancel
    // needs it empty.
    applied.clear();
    open();
    const auto before = fresh.snapshot();

    tap(cardFor(c.identifier)->deleteButton());
    ASSERT_TRUE(alert());
    EXPECT_EQ((Alert{alert()->title(), alert()->message()}), c.expected);
    ASSERT_EQ(alert()->actions().size(), 2u);
    EXPECT_EQ(alert()->actions()[0]->style(), ui::AlertActionStyle::kCancel);
    EXPECT_EQ(alert()->actions()[1]->style(), ui::AlertActionStyle::kDestructive);
    choose("取消");
    EXPECT_FALSE(alert());
    EXPECT_EQ(fresh.snapshot(), before) << "cancel changes nothing";
    EXPECT_TRUE(applied.empty());

    tap(cardFor(c.identifier)->deleteButton());
    choose(c.confirm);
    EXPECT_EQ(Store::currentPlan()->identifier(), c.selectedAfter);
    EXPECT_EQ(static_cast<bool>(library->planForIdentifier(c.identifier)), c.listedAfter);
    EXPECT_FALSE(Store::hasBuiltInOverrideForIdentifier(c.identifier));
    // The handler receives the plan that is current after the change, exactly once. In the last
    // case that is "asset_joystick" again, although the deleted plan was not the one in use.
    EXPECT_EQ(applied, std::vector<std::string>{c.selectedAfter});
    root->dismiss(false);
    settle();
  }
}

TEST_F(PlanLibraryScreenTest, NewPlanCancelledInTheEditorStoresNothing) {
  open();
  // Taken before the tap, so the later comparison also covers opening the editor: a new plan
  // exists only in memory until it is saved.
  const auto before = plans.snapshot();
  tap(library->addButton());
  auto opened = editor();
  ASSERT_TRUE(opened) << "the key editor is over the library";
  // The library stays presented beneath the editor but is made transparent and takes no touches,
  // so that the stream can be seen behind the keys being placed.
  EXPECT_EQ(library->view()->alpha(), 0);
  EXPECT_FALSE(library->view()->isUserInteractionEnabled());
  EXPECT_EQ(visibility, std::vector<bool>{true});
  EXPECT_EQ(opened->editingPlan()->name(), "");
  EXPECT_FALSE(opened->editingPlan()->isReadOnly());
  // A new plan already has its identifier when the editor opens, a lower-case UUID, so it cannot
  // meet one of the built-in identifiers.
  EXPECT_TRUE(std::regex_match(
      opened->editingPlan()->identifier(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));

  opened->dismissEditor();
  settle();
  EXPECT_FALSE(library->presentedViewController());
  EXPECT_EQ(plans.snapshot(), before);
  EXPECT_EQ(library->view()->alpha(), 1);
  EXPECT_TRUE(library->view()->isUserInteractionEnabled());
  // One true and one false: each opening must be paired with exactly one closing call, since the
  // receiver has no other sign that the editor has gone.
  EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
  EXPECT_TRUE(applied.empty());
}

TEST_F(PlanLibraryScreenTest, ASaveInTheEditorStoresSelectsAndAppliesOnce) {
  open();
  tap(library->addButton());
  auto opened = editor();
  ASSERT_TRUE(opened);
  // Read before saving, because the save must keep the identifier given when the plan was created.
  // The checks below look the plan up by it.
  const std::string identifier = opened->editingPlan()->identifier();
  opened->completeSaveWithRequestedName("新方案");
  settle();
  EXPECT_EQ(Store::selectedPlanIdentifier(), identifier);
  EXPECT_EQ(Store::currentPlan()->name(), "新方案");
  // Comparing the whole record catches a second notification as well as a missing one.
  EXPECT_EQ(applied, std::vector<std::string>{identifier});
  EXPECT_FALSE(library->presentedViewController()) << "the editor is gone";
  EXPECT_EQ(library->view()->alpha(), 1);
  EXPECT_EQ(visibility, (std::vector<bool>{true, false}));
  auto card = cardFor(identifier);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->currentBadgeLabel()->isHidden());

  // "编辑" opens the editor on the card's plan.
  tap(card->editButton());
  ASSERT_TRUE(editor());
  EXPECT_EQ(editor()->editingPlan()->name(), "新方案");
}

TEST_F(PlanLibraryScreenTest, ASaveTheStoreRefusesKeepsTheEditorAndItsEdits) {
  open();
  tap(cardFor("asset_joystick")->editButton());
  auto opened = editor();
  ASSERT_TRUE(opened);
  const auto before = plans.snapshot();
  Store::setWritesFailForTesting(true);
  opened->completeSaveWithRequestedName("写不进去");
  settle();
  // The tap on the edit button stored nothing, and neither may the refused save.
  EXPECT_EQ(plans.snapshot(), before);
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(editor(), opened) << "the editor stays";
  // The failure alert belongs to the editor, not to the library, so the alert() helper would not
  // find it here.
  auto shown = std::dynamic_pointer_cast<ui::AlertController>(opened->presentedViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ((Alert{shown->title(), shown->message()}), (Alert{"保存失败", "保存方案失败"}));
  EXPECT_EQ(opened->editingPlan()->name(), "写不进去") << "the edits are kept";
  // No false yet: the editor still covers the library, which therefore also stays transparent.
  EXPECT_EQ(visibility, std::vector<bool>{true});
  EXPECT_EQ(library->view()->alpha(), 0);
}

TEST_F(PlanLibraryScreenTest, ImportFromThePickerAndCancel) {
  open();
  const fs::path file = base::Container::temporaryDirectory() / "plans.json";
  ASSERT_TRUE(base::writeFileAtomically(file, kOneImportedPlan));
  // With a headless file set, the chooser answers with it at once, so the tap runs the whole path
  // from the button through the picker delegate to the alert.
  ui::FileChooser::setHeadlessFile(file);
  tap(library->importButton());
  ASSERT_TRUE(alert());
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}), (Alert{"导入成功", "已导入 1 个方案"}));
  EXPECT_TRUE(library->planForIdentifier("imported-one")) << "reloaded";
  // An import adds plans but leaves the current choice alone. That is why the applied handler is
  // not called either.
  EXPECT_NE(Store::selectedPlanIdentifier(), "imported-one") << "not selected";
  EXPECT_TRUE(applied.empty());
  choose("知道了");

  // No file stands for a user who cancels the dialog.
  ui::FileChooser::setHeadlessFile(std::nullopt);
  const auto before = plans.snapshot();
  tap(library->importButton());
  EXPECT_FALSE(library->presentedViewController()) << "a cancel shows nothing";
  EXPECT_EQ(plans.snapshot(), before);
}

// While the desktop's file dialog is open the library stays drawn behind it, dimmed, and a
// cancel leaves it as it was.
TEST_F(PlanLibraryScreenTest, TheLibraryStaysDrawnWhileTheFileDialogIsOpen) {
  open();
  // The handler keeps each reply without calling it, which holds the dialog open until the test
  // answers it below.
  std::vector<ui::FileChooser::Reply> dialogs;
  ui::FileChooser::setHandler([&](const ui::FileChooser::Request&, ui::FileChooser::Reply reply) {
    dialogs.push_back(std::move(reply));
  });
  auto card = cardFor("asset_joystick");
  ASSERT_TRUE(card);
  // A point inside the card clear of its title and buttons.
  const gfx::Point inside = card->convertPoint({card->bounds().width() * 0.45, 12}, nullptr);
  auto before = window->snapshot();
  ASSERT_TRUE(before);

  tap(library->importButton());
  ASSERT_EQ(dialogs.size(), 1u) << "the dialog was asked for";
  // The view must stay attached to the window. If presenting the picker took it out, there would
  // be nothing left to draw behind the dialog.
  EXPECT_EQ(library->view()->window(), window);
  auto during = window->snapshot();
  ASSERT_TRUE(during);
  const auto was = before->colorAt(int(inside.x), int(inside.y)).rgba();
  const auto is = during->colorAt(int(inside.x), int(inside.y)).rgba();
  // Dimming leaves 0.7 of each colour channel, so a channel at 0.5 should read 0.35, give or take
  // 0.02 for rounding.
  EXPECT_NEAR(is.red, was.red * 0.7, 0.02) << "the card, dimmed";
  EXPECT_NEAR(is.green, was.green * 0.7, 0.02);
  EXPECT_NEAR(is.blue, was.blue * 0.7, 0.02);

  // Answering with no file is the cancel. The colours must then return to their first values,
  // which shows that the dimming has gone too.
  dialogs.front()(std::nullopt);
  settle();
  EXPECT_FALSE(library->presentedViewController());
  EXPECT_EQ(library->view()->window(), window);
  auto after = window->snapshot();
  ASSERT_TRUE(after);
  const auto back = after->colorAt(int(inside.x), int(inside.y)).rgba();
  EXPECT_NEAR(back.red, was.red, 0.01);
  EXPECT_NEAR(back.green, was.green, 0.01);
  EXPECT_NEAR(back.blue, was.blue, 0.01);
}

// A file naming a built-in plan replaces that plan's layout and adds no card: the alert names it
// and how to undo it, and "恢复默认" still brings the shipped layout back.
TEST_F(PlanLibraryScreenTest, AnImportThatReplacesABuiltInPlanSaysWhich) {
  open();
  const fs::path file = base::Container::temporaryDirectory() / "joystick.json";
  ASSERT_TRUE(base::writeFileAtomically(
      file, R"({"planInfo": {"planId": "asset_joystick", "planName": "Joystick"},
               "inputBehavior": {"pointerMoveMode": "right_button_drag"}})"));
  ui::FileChooser::setHeadlessFile(file);
  tap(library->importButton());
  ASSERT_TRUE(alert());
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"导入成功", "已导入 1 个方案\n已替换内置方案“Joystick”，可用“恢复默认”还原"}));
  choose("知道了");
  // The import is stored as an override beside the shipped plan, so deleting that identifier takes
  // the override away and the built-in layout applies again.
  EXPECT_TRUE(Store::hasBuiltInOverrideForIdentifier("asset_joystick"));
  Store::deletePlanIdentifier("asset_joystick");
  EXPECT_FALSE(Store::hasBuiltInOverrideForIdentifier("asset_joystick"));
}

TEST_F(PlanLibraryScreenTest, HostileImportFilesChangeNothing) {
  open();
  const fs::path dir = base::Container::temporaryDirectory() / "hostile";
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(base::writeFileAtomically(dir / name, bytes));
    return dir / name;
  };
  // 10,000 brackets opened and then closed: valid nesting, but deep enough to exhaust the stack of
  // a parser that recurses without a limit.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  std::string many = "[";
  // Every document here is one that imports on its own, so what is wrong lies in the whole and not
  // in a single entry. The comma goes before each one except the first.
  for (int i = 0; i < 101; ++i) many += std::string(i ? "," : "") + kOneImportedPlan;
  many += "]";
  std::string keys = R"({"planInfo": {"planId": "keys"}, "virtualKeys": [)";
  for (int i = 0; i < 1001; ++i) keys += i ? R"(,{"keyType": "keyboard_key"})" : R"({"keyType": "keyboard_key"})";
  keys += "]}";
  const fs::path fifo = dir / "fifo";
  // Nobody writes to this FIFO, so a plain blocking open for reading would wait for ever. The case
  // passes only if the reader rejects the file type without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link's target never reports an end of data, so the check has to look at the file behind
  // the link and not at the link itself.
  fs::create_symlink("/dev/zero", dir / "zero-link");

  // An empty message means that the wording is left to the store or the parser; the loop then asks
  // only that it is not blank. The 9 MiB file is over the 8 MiB limit and has its own message,
  // while devices, folders, missing files and text that is not UTF-8 share the one for an
  // unreadable file.
  struct {
    const char* name;
    fs::path path;
    std::string message;
  } cases[] = {
      {"9 MiB", write("big.json", std::string(9 * 1024 * 1024, ' ')), "导入内容超出限制"},
      {"/dev/zero", "/dev/zero", "无法读取方案文件"},
      {"a FIFO", fifo, "无法读取方案文件"},
      {"a directory", dir, "无法读取方案文件"},
      {"a symlink to a device", dir / "zero-link", "无法读取方案文件"},
      {"not UTF-8", write("latin1.json", "{\"planInfo\": {\"planName\": \"caf\xE9\"}}"),
       "无法读取方案文件"},
      {"NUL bytes", write("nul.json", std::string("{\"a\":\0}", 7)), ""},
      {"10,000 deep", write("deep.json", deep), ""},
      {"101 documents", write("many.json", many), ""},
      {"1,001 keys", write("keys.json", keys), ""},
      {"missing", dir / "no-such-file.json", "无法读取方案文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = plans.snapshot();
    // This copy holds shared pointers, and comparing the lists compares those pointers. A reload
    // that made new plan objects would fail the check even with equal contents.
    const auto listed = library->plans();
    // Hands the path over directly, because a picker might not offer a device or a FIFO at all.
    library->handleImportedDocumentURL(c.path);
    settle();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "导入失败");
    if (!c.message.empty()) {
      EXPECT_EQ(alert()->message(), c.message);
    }
    EXPECT_FALSE(alert()->message().empty());
    EXPECT_EQ(plans.snapshot(), before) << "the library and the selection are untouched";
    EXPECT_EQ(library->plans(), listed) << "not reloaded";
    EXPECT_TRUE(applied.empty());
    choose("知道了");
  }
}

TEST_F(PlanLibraryScreenTest, ExportWritesTheCurrentPlanAndSharesOneFile) {
  // Stored and selected in one call, since the export takes the current plan. The slash in its
  // name would otherwise point into a subfolder and has to become an underscore in the file name.
  ASSERT_TRUE(Store::upsertPlan(customPlan("mine", "我的/方案").get(), true));
  open();
  const fs::path folder = base::Container::temporaryDirectory() / "chosen";
  fs::create_directories(folder);
  ui::FileChooser::setHeadlessFolder(folder);
  std::shared_ptr<ui::ActivityViewController> sheet;
  // The sheet is looked at while it is up, before it asks for the folder.
  library->exportAction();
  // Read before any test time passes. Once time moves, the sheet asks for the folder, gets the
  // headless answer and goes away.
  sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(library->presentedViewController());
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->activityItems().size(), 1u);
  ASSERT_TRUE(sheet->activityItems()[0].isFile());
  const fs::path file = sheet->activityItems()[0].filePath();
  EXPECT_EQ(file, base::Container::temporaryDirectory() / "keyboard-plan-我的_方案.json");
  const auto expected = Store::exportCurrentPlanJSONString();
  ASSERT_TRUE(expected);
  EXPECT_EQ(base::readFile(file), *expected);
  // Lets the sheet ask for the folder and copy the file there. The copy must match the store's
  // export byte for byte.
  settle();
  EXPECT_EQ(base::readFile(folder / file.filename()), *expected);
  EXPECT_TRUE(fs::exists(file)) << "left in the temporary folder";
  // The sheet has gone, and the library says where the file went.
  ASSERT_TRUE(alert());
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"导出成功", "已导出到 " + folder.string()}));
}

TEST_F(PlanLibraryScreenTest, ExportThatCannotWriteSaysSo) {
  open();
  // A folder where the file should go makes the write fail.
  fs::create_directories(base::Container::temporaryDirectory() / library->exportFileNameForCurrentPlan() /
                         "x");
  library->exportAction();
  settle();
  ASSERT_TRUE(alert());
  // The alert shows the system's text for the error, so the user sees the actual cause. The last
  // check covers a failure that comes without such text.
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"导出失败", std::strerror(EISDIR)}));
  EXPECT_EQ(Library::exportFailureMessage(""), "导出文件写入失败");
}

// The chosen folder cannot take the file: the sheet goes and the library says why.
TEST_F(PlanLibraryScreenTest, ExportIntoAFolderThatCannotTakeTheFileSaysWhy) {
  open();
  // The temporary file can still be written here; only the copy into the chosen folder fails. The
  // error therefore comes back from the sheet and not from the export's own write.
  ui::FileChooser::setHeadlessFolder(base::Container::temporaryDirectory() / "missing");
  library->exportAction();
  settle();
  ASSERT_TRUE(alert());
  EXPECT_EQ((Alert{alert()->title(), alert()->message()}),
            (Alert{"导出失败", std::strerror(ENOENT)}));
}

// The library's stored pictures live beside this file (found from the resources folder when a
// shared compiler cache left __FILE__ relative to the build).
std::filesystem::path libraryGoldenPath(const std::string& name) {
  fs::path here = fs::path(__FILE__).parent_path();
  // Looks for the testdata folder and not for the picture itself, so a picture that is not there
  // is reported under its normal path instead of switching to the fallback.
  if (!fs::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "editor";
  }
  return here / "testdata" / name;
}

TEST_F(PlanLibraryScreenTest, LooksAsStoredInBothWindowSizes) {
  // The current plan, a built-in one and an unnamed custom one.
  ASSERT_TRUE(Store::storeCustomPlans({customPlan("mine", "")}));
  Store::selectPlanIdentifier("asset_keys");
  struct {
    gfx::Rect frame;
    const char* file;
  } sizes[] = {{{0, 0, 1280, 720}, "plan-library-1280x720.png"},
               {{0, 0, 844, 390}, "plan-library-844x390.png"}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.file);
    // Each size gets its own window before the library opens, so the layout is built for that size
    // and not adjusted from the previous one.
    useWindow(size.frame);
    open();
    auto snapshot = window->snapshot();
    ASSERT_TRUE(snapshot);
    ui::test::expectMatchesGoldenFile(*snapshot, libraryGoldenPath(size.file));
    // Without this the next pass would present a second library while `root` still holds the
    // first.
    root->dismiss(false);
    settle();
  }
}

TEST_F(PlanLibraryScreenTest, CloseTakesTheLibraryAway) {
  open();
  tap(library->closeButton());
  // The whole navigation controller has to go, not only the library's view, so `root` is what gets
  // checked.
  EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
}  // namespace farview
