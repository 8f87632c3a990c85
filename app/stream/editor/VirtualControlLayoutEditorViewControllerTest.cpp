/*
 * Checks the plan-settings editor from the outside: a plan goes in, the form is read or driven by
 * touches and keys, and the plan that reaches the save handler is compared with the expected one.
 * A fixture presents the editor in a window under simulated time and collects what is saved; a
 * subclass adds helpers for reading the auto-hide overlay. The helpers that open, tap and save let
 * time pass and lay the window out before returning, so results are read from a settled screen. A
 * test that opens several editors in turn closes each by a save or a cancel before opening the
 * next.
 */
#include "stream/editor/VirtualControlLayoutEditorViewController.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/Bundle.h"
#include "base/test/TaskEnvironment.h"
#include "ui/controller/NavigationController.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using Editor = VirtualControlLayoutEditorViewController;
using PlanPtr = std::shared_ptr<VirtualControlLayoutPlan>;

// Sets only the identifier and the name, so whatever else a test relies on must be set on the
// returned plan.
PlanPtr settingsPlan(const std::string& identifier, const std::string& name) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(identifier);
  plan->setName(name);
  return plan;
}

// All controls get the same place and size, so they differ only in identifier, flags, group and
// name. Leaving the name out makes the overlay derive the row text from the group and the place in
// the list.
std::shared_ptr<VirtualControlItem> control(const std::string& identifier, bool hidden,
                                            bool follows, int64_t group = 0,
                                            std::optional<std::string> name = std::nullopt) {
  auto item = VirtualControlItem::itemWithIdentifier(identifier, 0, std::nullopt,
                                                     {0.1, 0.2, 0.05, 0.05});
  item->setHidden(hidden);
  item->setFollowAutoHide(follows);
  item->setControlGroup(group);
  item->setDisplayName(std::move(name));
  return item;
}

// The whole text must match, so extra characters or capitals fail. Only the 8-4-4-4-12 shape is
// checked, not the version or variant digits.
bool isLowercaseUuid(const std::string& text) {
  return std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

TEST(PlanSettingsRowTextTest, NamesByDisplayNameOrGroupAndPlace) {
  // The number in a derived text is the index plus one: a mouse button at index 1 reads "鼠标按键 2".
  // A name that is empty or only spaces counts as missing, a group without a text of its own (7)
  // is named like a key, and a real name wins over the group once trimmed.
  struct {
    int64_t group;
    std::optional<std::string> name;
    size_t index;
    std::string text;
  } cases[] = {{1, std::nullopt, 1, "鼠标按键 2"}, {0, std::nullopt, 1, "按键 2"},
               {2, std::nullopt, 5, "摇杆"},       {0, "   ", 0, "按键 1"},
               {7, "", 2, "按键 3"},               {1, " 开火 ", 0, "开火"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Editor::displayNameForAutoHideItem(*control("k", false, true, c.group, c.name), c.index),
              c.text);
  }
}

// The editor in a navigation controller presented full screen over a window's root, as the
// stream screen shows it.
class PlanSettingsEditorTest : public ::testing::Test {
 protected:
  PlanSettingsEditorTest() { useWindow({0, 0, 1280, 720}); }
  void useWindow(gfx::Rect frame) {
    // The screen gets the same frame as the window, and the insets are cleared, so the layout
    // depends on this size alone.
    ui::Screen::mainScreen()->setBounds(frame);
    window = std::make_shared<ui::Window>(frame);
    window->setSafeAreaInsets({});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    driver = std::make_unique<ui::testing::EventDriver>(window);
    driver->setTimeAdvancer([this](double s) { env.fastForwardBy(s); });
  }
  // The handler reports success, which makes the editor close after a save. It keeps the plan
  // pointers in the order of the saves, and it captures the fixture, which therefore has to
  // outlive the editor's use.
  std::shared_ptr<Editor> open(const VirtualControlLayoutPlan& plan) {
    editor = std::make_shared<Editor>(&plan);
    editor->setSaveHandler([this](PlanPtr saved) {
      this->saved.push_back(saved);
      return true;
    });
    auto navigation = std::make_shared<ui::NavigationController>(editor);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
    root->present(navigation, true);
    settle();
    return editor;
  }
  // Lets the animated presentation or dismissal run out in simulated time, then applies pending
  // layout so that frames read afterwards are current.
  void settle() {
    env.fastForwardBy(1);
    window->layoutIfNeeded();
  }
  // Layout is brought up to date before the touch point is computed from the view's bounds; a null
  // target converts that point to window coordinates for the driver. A null view ends only this
  // helper, and the calling test carries on after the recorded failure.
  void tap(const std::shared_ptr<ui::View>& view) {
    ASSERT_TRUE(view);
    env.fastForwardBy(0.6);
    window->layoutIfNeeded();
    driver->tap(view->convertPoint(view->bounds().center(), nullptr));
    settle();
  }
  // Fires the bar item's action directly instead of touching it. Exactly one new plan must arrive;
  // if none does, the failure is recorded but an earlier plan may still be returned, so null means
  // that nothing has been saved yet in this test.
  PlanPtr save() {
    const size_t before = saved.size();
    editor->saveItem()->sendAction();
    settle();
    EXPECT_EQ(saved.size(), before + 1);
    return saved.empty() ? nullptr : saved.back();
  }
  // One flag for each chip in display order, so a comparison also shows that no second chip stayed
  // selected.
  static std::vector<bool> selection(const std::vector<std::shared_ptr<ui::Button>>& chips) {
    std::vector<bool> result;
    for (const auto& chip : chips) result.push_back(chip->isSelected());
    return result;
  }

  // The order of these members matters. They are destroyed from the bottom up, so the task
  // environment and the application outlive the window, the driver and the editor, and the
  // driver's callback never outlives the environment it advances.
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::testing::EventDriver> driver;
  std::shared_ptr<Editor> editor;
  std::vector<PlanPtr> saved;
};

TEST_F(PlanSettingsEditorTest, LoadsAndSavesTheSensitivitiesOnTheSliderGrid) {
  // Step n stands for (n + 1) / 10, so the grid runs from 0.1 at step 0 to 3.0 at step 29. For
  // example, 1.25 falls at 11.5, rounds to step 12 and is saved as 1.3. The saved multiplier is
  // the mean of the two saved sensitivities held to 0.5 to 2.0: 3.0 and 0.1 give 1.55, while 0.1
  // and 0.1 give 0.5.
  struct {
    float x, y, multiplier;
    float xStep, yStep;
    float savedX, savedY, savedMultiplier;
  } cases[] = {
      {0, 0, 1.0f, 9, 9, 1.0f, 1.0f, 1.0f},          // no sensitivity: the multiplier shows
      {5.0f, 0.05f, 1, 29, 0, 3.0f, 0.1f, 1.55f},     // held to the grid's ends
      {1.25f, 0.15f, 1, 12, 1, 1.3f, 0.2f, 0.75f},    // halves round away from zero
      {0.1f, 0.1f, 1, 0, 0, 0.1f, 0.1f, 0.5f},        // the mean is held to 0.5 ...
      {3.0f, 3.0f, 1, 29, 29, 3.0f, 3.0f, 2.0f},      // ... and to 2.0
      {1.0f, 2.0f, 1, 9, 19, 1.0f, 2.0f, 1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    auto plan = settingsPlan("p", "方案");
    plan->setMouseXSensitivity(c.x);
    plan->setMouseYSensitivity(c.y);
    plan->setMouseSpeedMultiplier(c.multiplier);
    open(*plan);
    EXPECT_EQ(editor->mouseXSensitivitySlider()->value(), c.xStep);
    EXPECT_EQ(editor->mouseYSensitivitySlider()->value(), c.yStep);
    PlanPtr out = save();
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ(out->mouseXSensitivity(), c.savedX);
    EXPECT_FLOAT_EQ(out->mouseYSensitivity(), c.savedY);
    EXPECT_FLOAT_EQ(out->mouseSpeedMultiplier(), c.savedMultiplier);
    // The successful save has dismissed the editor, which leaves the root free to present the next
    // case.
    EXPECT_FALSE(root->presentedViewController());
  }
}

TEST_F(PlanSettingsEditorTest, ADraggedSliderSnapsToTheNearestStep) {
  open(*settingsPlan("p", "方案"));
  // Both sliders sit in the form's vertical scroll view, which must not take their drags.
  for (const auto& slider : {editor->mouseXSensitivitySlider(), editor->mouseYSensitivitySlider()}) {
    const gfx::Point offset = editor->scrollView()->contentOffset();
    // The target lies between two steps: 7.6 must settle on 8, which is saved as 0.9. In the same
    // way 14.6 below settles on 15 and is saved as 1.6.
    driver->dragThumb(*slider, 7.6f);
    settle();
    EXPECT_EQ(slider->value(), 8);
    EXPECT_EQ(editor->scrollView()->contentOffset(), offset);
  }
  driver->dragThumb(*editor->mouseYSensitivitySlider(), 14.6f);
  settle();
  EXPECT_EQ(editor->mouseYSensitivitySlider()->value(), 15);
  PlanPtr out = save();
  ASSERT_TRUE(out);
  EXPECT_FLOAT_EQ(out->mouseXSensitivity(), 0.9f);
  EXPECT_FLOAT_EQ(out->mouseYSensitivity(), 1.6f);
}

TEST_F(PlanSettingsEditorTest, NamesTheSavedPlan) {
  // A built-in plan is one marked read-only. Saving it clears the mark in every case below.
  auto builtIn = [](const std::string& name) {
    auto plan = settingsPlan("asset_pad", name);
    plan->setReadOnly(true);
    return plan;
  };
  // A blank result falls back to "自定义方案" for an editable plan and "默认手柄" for a built-in one. The
  // identifier is replaced by a new UUID when it is empty, or when a built-in plan that had a name
  // is given a different one; a built-in plan whose name was blank keeps its identifier.
  struct {
    const char* what;
    PlanPtr plan;
    std::string typed;
    std::string name;
    bool keepsIdentifier;
  } cases[] = {
      {"cleared field keeps the name", settingsPlan("p", "我的方案"), "", "我的方案", true},
      {"typed name trimmed, inner spaces kept", settingsPlan("p", "a"), "  新 方案 ", "新 方案", true},
      {"blank editable", settingsPlan("p", "  "), " ", "自定义方案", true},
      {"blank built-in", builtIn(" "), "", "默认手柄", true},
      {"built-in under its own name", builtIn("手柄"), "手柄", "手柄", true},
      {"built-in renamed", builtIn("手柄"), "我的手柄", "我的手柄", false},
      {"blank built-in given a name", builtIn(""), "起名", "起名", true},
      {"no identifier", settingsPlan("", "x"), "x", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(*c.plan);
    EXPECT_EQ(editor->nameField()->text(), c.plan->name());
    // The field needs the focus before Return is sent, since the key press goes to whatever is
    // being edited. The text is set directly, so no typing is simulated.
    ASSERT_TRUE(editor->nameField()->becomeFirstResponder());
    editor->nameField()->setText(c.typed);
    driver->pressKey(ui::testing::EventDriver::keyForUsage(40));  // Return
    EXPECT_FALSE(editor->nameField()->isFirstResponder()) << "Return ends the editing";
    PlanPtr out = save();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name(), c.name);
    EXPECT_FALSE(out->isReadOnly());
    if (c.keepsIdentifier) {
      EXPECT_EQ(out->identifier(), c.plan->identifier());
    } else {
      EXPECT_TRUE(isLowercaseUuid(out->identifier())) << out->identifier();
    }
  }
}

TEST_F(PlanSettingsEditorTest, ChipsShowThePlanAndUnknownValuesSaveTheirFallbacks) {
  auto plan = settingsPlan("p", "方案");
  plan->setMouseMoveMode(2);
  plan->setControlArea(0);
  open(*plan);
  // A pointer mode equals its chip's position, but the control area chips run the other way: area
  // 0 is the second chip and area 1 the first. That is why tapping the first area chip saves 1.
  EXPECT_EQ(selection(editor->mouseModeButtons()), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(selection(editor->controlAreaButtons()), (std::vector<bool>{false, true}));
  tap(editor->mouseModeButtons()[1]);
  tap(editor->controlAreaButtons()[0]);
  EXPECT_EQ(selection(editor->mouseModeButtons()), (std::vector<bool>{false, true, false}));
  PlanPtr out = save();
  EXPECT_EQ(out->mouseMoveMode(), 1);
  EXPECT_EQ(out->controlArea(), 1);

  // Values without a chip leave the whole group unselected. The save then writes the fallbacks,
  // mode 0 and area 1, and not the unknown 7 and 5.
  plan->setMouseMoveMode(7);
  plan->setControlArea(5);
  open(*plan);
  EXPECT_EQ(selection(editor->mouseModeButtons()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(selection(editor->controlAreaButtons()), (std::vector<bool>{false, false}));
  out = save();
  EXPECT_EQ(out->mouseMoveMode(), 0);
  EXPECT_EQ(out->controlArea(), 1);
}

TEST_F(PlanSettingsEditorTest, SwitchesSaveAndEverythingElsePassesThrough) {
  auto plan = settingsPlan("p", "方案");
  // The button alpha and the impact feedback have no control in the form, so they show that
  // unedited fields survive. The sensitivities lie exactly on the slider grid, as other values
  // would be rounded by the save and spoil the comparison of the archives.
  plan->setButtonAlpha(0.37f);
  plan->setImpactFeedbackEnabled(false);
  plan->setAutoHideVirtualKeys(true);
  plan->setMouseXSensitivity(1.5f);
  plan->setMouseYSensitivity(0.5f);
  plan->setControlItems(VirtualControlItemList{control("a", false, true), control("b", true, false, 1, "B")});
  open(*plan);
  EXPECT_TRUE(editor->autoHideSwitch()->isOn());
  EXPECT_FALSE(editor->disableGameClickSwitch()->isOn());
  editor->autoHideSwitch()->setOn(false);
  editor->disableZoomSwitch()->setOn(true);
  PlanPtr out = save();
  ASSERT_TRUE(out);

  // What the form writes, on a copy of the plan: the rest must come back byte for byte.
  auto expected = plan->copy();
  expected->setAutoHideVirtualKeys(false);
  expected->setDisableZoom(true);
  // The save always recomputes the multiplier, so it is taken from the result here and checked by
  // itself below: the mean of 1.5 and 0.5 is 1.0.
  expected->setMouseSpeedMultiplier(out->mouseSpeedMultiplier());
  EXPECT_FLOAT_EQ(out->mouseSpeedMultiplier(), 1.0f);
  EXPECT_EQ(out->archivedData(), expected->archivedData());
}

TEST_F(PlanSettingsEditorTest, CancelDropsTheEditsAndCallsNothing) {
  auto plan = settingsPlan("p", "方案");
  plan->setControlItems(VirtualControlItemList{control("a", false, true)});
  // Archived before the editor opens, so that the comparison at the end also catches a checkbox
  // that writes to a control still shared with the given plan.
  const auto before = plan->archivedData();
  open(*plan);
  editor->nameField()->setText("改了");
  editor->disableGameClickSwitch()->setOn(true);
  tap(editor->autoHideKeySettingsButton());
  tap(editor->autoHideCheckboxes().at(0));
  editor->cancelItem()->sendAction();
  settle();
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(plan->archivedData(), before);
}

// Here the navigation controller is the window's root, with nothing presenting it and no page
// beneath the editor. Closing must then leave the page in place and usable, so a save still works
// after a cancel.
TEST_F(PlanSettingsEditorTest, AsTheWindowsOnlyPageItStaysAfterCancelAndSave) {
  auto plan = settingsPlan("p", "方案");
  editor = std::make_shared<Editor>(plan.get());
  editor->setSaveHandler([this](PlanPtr out) {
    saved.push_back(out);
    return true;
  });
  auto navigation = std::make_shared<ui::NavigationController>(editor);
  window->setRootViewController(navigation);
  settle();
  editor->cancelItem()->sendAction();
  settle();
  EXPECT_EQ(navigation->topViewController(), editor);
  editor->nameField()->setText("另一个");
  PlanPtr out = save();
  EXPECT_EQ(out->name(), "另一个");
  EXPECT_EQ(navigation->topViewController(), editor);
  EXPECT_TRUE(editor->view()->window());
}

TEST_F(PlanSettingsEditorTest, WithoutAVisibleControlTheOverlayRowIsDimmedAndShut) {
  auto plan = settingsPlan("p", "方案");
  // An empty list and a list with only a hidden control must behave alike, because only visible
  // controls count.
  for (auto items : {VirtualControlItemList{}, VirtualControlItemList{control("h", true, true)}}) {
    plan->setControlItems(items);
    open(*plan);
    EXPECT_DOUBLE_EQ(editor->autoHideKeySettingsRow()->alpha(), 0.55);
    EXPECT_FALSE(editor->autoHideKeySettingsButton()->isEnabled());
    // Sends the action straight to the disabled button, past the touch handling that would stop a
    // tap. The overlay must not even be built.
    editor->autoHideKeySettingsButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_FALSE(editor->autoHideKeySettingsOverlayView());
    editor->cancelItem()->sendAction();
    settle();
  }
  plan->setControlItems(VirtualControlItemList{control("v", false, true)});
  open(*plan);
  EXPECT_DOUBLE_EQ(editor->autoHideKeySettingsRow()->alpha(), 1.0);
  EXPECT_TRUE(editor->autoHideKeySettingsButton()->isEnabled());
}

TEST_F(PlanSettingsEditorTest, EverySliderSharesOneThumb) {
  // The two images come from different editors, different sliders and different control states, so
  // equal data shows that one drawing serves them all.
  open(*settingsPlan("p", "方案"));
  auto first = editor->mouseXSensitivitySlider()->thumbImageForState(ui::kControlStateNormal);
  editor->cancelItem()->sendAction();
  settle();
  open(*settingsPlan("q", "方案"));
  auto second = editor->mouseYSensitivitySlider()->thumbImageForState(ui::kControlStateHighlighted);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data(), second->data());
  EXPECT_EQ(first->size().width, 20);
}

class PlanSettingsOverlayTest : public PlanSettingsEditorTest {
 protected:
  // Looks only at the direct children of each row, so a label nested deeper would not be found.
  // The texts come in the order of the rows.
  std::vector<std::string> rowTexts() {
    std::vector<std::string> texts;
    for (const auto& row : editor->autoHideKeySettingsItemsStack()->subviews()) {
      for (const auto& child : row->subviews()) {
        if (auto text = std::dynamic_pointer_cast<ui::Label>(child)) texts.push_back(text->text());
      }
    }
    return texts;
  }
  // The overlay is null until its first showing; after that it is kept and hidden, so both
  // conditions are needed.
  bool overlayShown() {
    const auto& overlay = editor->autoHideKeySettingsOverlayView();
    return overlay && !overlay->isHidden();
  }
};

TEST_F(PlanSettingsOverlayTest, ListsVisibleControlsAndATapReachesTheNextSave) {
  auto plan = settingsPlan("p", "方案");
  plan->setControlItems(VirtualControlItemList{control("A", false, true, 0, "甲"),
                                               control("B", true, false, 0, "乙"),
                                               control("C", false, false, 1)});
  open(*plan);
  EXPECT_FALSE(editor->autoHideKeySettingsOverlayView());
  tap(editor->autoHideKeySettingsButton());
  ASSERT_TRUE(overlayShown());
  // The hidden control is skipped before the rows are numbered: the third control of the plan is
  // the second row and reads "鼠标按键 2". Its checkbox is therefore index 1, while its flag is found
  // at index 2 of the saved plan.
  EXPECT_EQ(rowTexts(), (std::vector<std::string>{"甲", "鼠标按键 2"}));
  ASSERT_EQ(editor->autoHideCheckboxes().size(), 2u);
  EXPECT_TRUE(editor->autoHideCheckboxes()[0]->isSelected());
  EXPECT_FALSE(editor->autoHideCheckboxes()[1]->isSelected());
  EXPECT_TRUE(editor->autoHideKeySettingsEmptyLabel()->isHidden());

  tap(editor->autoHideCheckboxes()[1]);
  tap(editor->overlayCloseButton());
  EXPECT_FALSE(overlayShown());
  EXPECT_FALSE(plan->controlItems()->at(2)->followAutoHide()) << "the given plan is untouched";
  PlanPtr out = save();
  ASSERT_TRUE(out && out->controlItems());
  EXPECT_TRUE(out->controlItems()->at(0)->followAutoHide());
  EXPECT_FALSE(out->controlItems()->at(1)->followAutoHide());
  EXPECT_TRUE(out->controlItems()->at(2)->followAutoHide());
}

TEST_F(PlanSettingsOverlayTest, IsBuiltOnceAndItsRowsRebuiltAtEachShowing) {
  auto plan = settingsPlan("p", "方案");
  plan->setControlItems(VirtualControlItemList{control("A", false, true)});
  open(*plan);
  tap(editor->autoHideKeySettingsButton());
  const auto overlay = editor->autoHideKeySettingsOverlayView();
  // Copying the pointer keeps the old checkbox alive after the rows are rebuilt, so a new one
  // cannot get the same address and the inequality below means something.
  const auto firstBox = editor->autoHideCheckboxes().at(0);
  tap(firstBox);
  tap(editor->overlayConfirmButton());
  EXPECT_FALSE(overlayShown());
  tap(editor->autoHideKeySettingsButton());
  EXPECT_EQ(editor->autoHideKeySettingsOverlayView(), overlay);
  ASSERT_EQ(editor->autoHideCheckboxes().size(), 1u);
  EXPECT_NE(editor->autoHideCheckboxes()[0], firstBox);
  EXPECT_FALSE(editor->autoHideCheckboxes()[0]->isSelected());
  EXPECT_EQ(editor->autoHideKeySettingsItemsStack()->subviews().size(), 1u);
  // Two taps half a second apart put the flag back.
  const auto& box = editor->autoHideCheckboxes()[0];
  const gfx::Point centre = box->convertPoint(box->bounds().center(), nullptr);
  env.fastForwardBy(0.6);
  // Taps through the driver, because the fixture's own helper adds waits that would stretch the
  // gap between the two. The flag is read from the editing plan at once: a toggle is written there
  // without waiting for the overlay to close.
  driver->tap(centre);
  EXPECT_TRUE(editor->editingPlan()->controlItems()->at(0)->followAutoHide());
  env.fastForwardBy(0.5);
  driver->tap(centre);
  EXPECT_FALSE(editor->editingPlan()->controlItems()->at(0)->followAutoHide());
  EXPECT_FALSE(box->isSelected());
}

TEST_F(PlanSettingsOverlayTest, EachCheckboxWritesItsOwnControl) {
  auto plan = settingsPlan("p", "方案");
  // A hidden control and a visible one share an identifier; another has none.
  plan->setControlItems(VirtualControlItemList{control("dup", true, true),
                                               control("dup", false, true, 0, "看得见"),
                                               control("", false, true, 0, "无名")});
  open(*plan);
  tap(editor->autoHideKeySettingsButton());
  ASSERT_EQ(editor->autoHideCheckboxes().size(), 2u);
  tap(editor->autoHideCheckboxes()[0]);
  tap(editor->autoHideCheckboxes()[1]);
  EXPECT_TRUE(editor->autoHideCheckboxes()[1]->isSelected()) << "no identifier: no toggle";
  PlanPtr out = save();
  EXPECT_TRUE(out->controlItems()->at(0)->followAutoHide());
  EXPECT_FALSE(out->controlItems()->at(1)->followAutoHide());
  EXPECT_TRUE(out->controlItems()->at(2)->followAutoHide());
}

// The stored pictures live beside this file (found from the resources folder when a shared
// compiler cache left __FILE__ relative to the build).
std::filesystem::path settingsGoldenPath(const std::string& name) {
  // A relative path is looked up from the working directory, so the check for the folder decides
  // whether the fallback next to the bundle is used.
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  if (!std::filesystem::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "editor";
  }
  return here / "testdata" / name;
}

TEST_F(PlanSettingsOverlayTest, LooksAsStored) {
  // The values make each part visible: the second pointer mode, sliders at steps 14 and 7, and one
  // row of each kind of text, a given name, "鼠标按键 2" and "摇杆". The pictures are tied to the
  // fixture's window size and to every value set here.
  auto plan = settingsPlan("p", "我的方案");
  plan->setAutoHideVirtualKeys(true);
  plan->setMouseMoveMode(1);
  plan->setMouseXSensitivity(1.5f);
  plan->setMouseYSensitivity(0.8f);
  plan->setControlItems(VirtualControlItemList{control("A", false, true, 0, "跳跃"),
                                               control("B", false, false, 1),
                                               control("C", false, true, 2)});
  open(*plan);
  // The form is captured before the tap, since the overlay would cover it.
  auto form = window->snapshot();
  ASSERT_TRUE(form);
  ui::test::expectMatchesGoldenFile(*form, settingsGoldenPath("plan-settings-1280x720.png"));
  tap(editor->autoHideKeySettingsButton());
  auto overlay = window->snapshot();
  ASSERT_TRUE(overlay);
  ui::test::expectMatchesGoldenFile(*overlay, settingsGoldenPath("plan-settings-overlay-1280x720.png"));
}

}  // namespace
}  // namespace farview
