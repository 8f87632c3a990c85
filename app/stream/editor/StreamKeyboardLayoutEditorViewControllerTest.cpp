// The key-layout editor's screen in a headless window over a real plan store in a temporary
// container: the section states, the user's flows with real events, and closing and saving.
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/Bundle.h"
#include "base/test/TaskEnvironment.h"
#include "stream/editor/StreamKeyboardAutoHideKeySettingsOverlay.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/NavigationController.h"
#include "ui/event/ScreenEdgePanGestureRecognizer.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using KeyEditor = StreamKeyboardLayoutEditorViewController;

class EditorScreenTest : public ::testing::Test {
 protected:
  // A window of `size` whose root presents the editor the way the plan library does.
  std::shared_ptr<KeyEditor> open(gfx::Size size, const VirtualControlLayoutPlan* plan = nullptr,
                                  bool inNavigation = true) {
    const gfx::Rect frame{{0, 0}, size};
    ui::Screen::mainScreen()->setBounds(frame);
    window_ = std::make_shared<ui::Window>(frame);
    window_->setSafeAreaInsets({});
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    driver_ = std::make_unique<ui::testing::EventDriver>(window_);
    driver_->setTimeAdvancer([this](double s) { env_.fastForwardBy(s); });
    editor_ = std::make_shared<KeyEditor>(plan);
    editor_->setSaveHandler([this](std::shared_ptr<VirtualControlLayoutPlan> saved) {
      saved_.push_back(saved);
      return VirtualControlLayoutStore::upsertPlan(saved.get(), true);
    });
    editor_->setDismissHandler([this] { ++dismissed_; });
    std::shared_ptr<ui::ViewController> shown = editor_;
    if (inNavigation) {
      auto navigation = std::make_shared<ui::NavigationController>(editor_);
      navigation->setNavigationBarHidden(true);
      shown = navigation;
    }
    shown->setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
    root_->present(shown, true);
    settle();
    return editor_;
  }
  void settle() {
    env_.fastForwardBy(1);
    window_->layoutIfNeeded();
  }
  gfx::Rect frameOf(const std::shared_ptr<ui::View>& view) const {
    return view->superview()->convertRect(view->frame(), window_.get());
  }
  gfx::Point centreOf(const std::shared_ptr<ui::View>& view) const {
    return view->convertPoint(view->bounds().center(), nullptr);
  }
  // A finger tap, far enough from the last one for the buttons' double-tap guard.
  void tap(const std::shared_ptr<ui::View>& view) {
    ASSERT_TRUE(view);
    env_.fastForwardBy(0.6);
    window_->layoutIfNeeded();
    driver_->tap(centreOf(view));
    settle();
  }
  // The tab's own action: the mouse sheet covers the toolbar while it is open.
  void tapTab(int64_t section) {
    editor_->sectionButtons().at(section)->sendActionsForControlEvents(
        ui::kControlEventTouchUpInside);
    settle();
  }
  // A point of the canvas below the property card that no control covers.
  gfx::Point emptyCanvasPoint() const {
    const gfx::Rect canvas = editor_->canvasView()->bounds();
    for (double y = canvas.maxY() - 5; y > 200; y -= 10) {
      for (double x = 5; x < canvas.maxX(); x += 10) {
        bool covered = false;
        for (const auto& view : editor_->canvasControlViews())
          covered = covered || view->frame().contains({x, y});
        if (!covered) return {x, y};
      }
    }
    return {};
  }
  void tapKey(const std::string& token) { tap(editor_->panels().buttonSelectionButtons.at(token)); }
  std::shared_ptr<ui::AlertController> alert() {
    return std::dynamic_pointer_cast<ui::AlertController>(editor_->presentedViewController());
  }
  void choose(const std::string& title) {
    auto shown = alert();
    ASSERT_TRUE(shown);
    for (const auto& action : shown->actions()) {
      if (action->title() == title) return tap(shown->viewForAction(*action));
    }
    FAIL() << "no action " << title;
  }
  std::vector<std::string> actionTitles() {
    std::vector<std::string> titles;
    if (auto shown = alert()) {
      for (const auto& action : shown->actions()) titles.push_back(action->title());
    }
    return titles;
  }
  // The first view under `view` (itself included) with that identifier.
  static std::shared_ptr<ui::View> findIn(const std::shared_ptr<ui::View>& view,
                                          const std::string& identifier) {
    if (view->accessibilityIdentifier() == identifier) return view;
    for (const auto& child : view->subviews()) {
      if (auto found = findIn(child, identifier)) return found;
    }
    return nullptr;
  }
  bool editorShown() const { return editor_->view()->window() != nullptr; }

  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
  testing::ScopedPlanLibrary library_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
  std::unique_ptr<ui::testing::EventDriver> driver_;
  std::shared_ptr<KeyEditor> editor_;
  std::vector<std::shared_ptr<VirtualControlLayoutPlan>> saved_;
  int dismissed_ = 0;
};

// Each section, at a compact and a regular size: what is shown, the sheet's height, title,
// separator and content top, and the tab highlight (hidden at -1, clamped to the strip).
TEST_F(EditorScreenTest, SectionsShowTheirPanelsAndSheet) {
  struct Size {
    gfx::Size window;
    bool compact;
    double sheetInset;
    double rockerHeight;
    double settingsHeight;
    double stripWidth;
  };
  for (const Size& size :
       {Size{{844, 390}, true, 24, 176, 332, 580}, Size{{1280, 720}, false, 32, 182, 356, 596}}) {
    SCOPED_TRACE(size.window.width);
    auto editor = open(size.window);
    ASSERT_EQ(editor->usesCompactLayout(), size.compact);
    EXPECT_EQ(editor->view()->accessibilityIdentifier(), "keyboardEditor.root");
    EXPECT_EQ(frameOf(editor->bottomSheetCard()).minX(), size.sheetInset);
    EXPECT_EQ(frameOf(editor->bottomSheetCard()).maxX(), size.window.width - size.sheetInset);
    EXPECT_EQ(editor->selectedPropertyContentView()->frame().width(), size.stripWidth);
    EXPECT_FALSE(editor->canvasControlViews().empty()) << "the default set";

    struct Case {
      int64_t section;
      bool keys, mouse, sheet, rocker, settings, titled;
      double height;
      double contentTop;
      std::string title;
    };
    const Case cases[] = {
        {-1, false, false, false, false, false, false, 0, 58, "选择按键"},
        {0, true, false, false, false, false, false, 0, 58, "选择按键"},
        {1, false, true, false, false, false, false, 0, 58, "鼠标按键"},
        {2, false, false, true, true, false, true, size.rockerHeight, 58, "选择要添加的方向键"},
        {3, false, false, true, false, true, false, size.settingsHeight, 18, "方案设置"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.section);
      if (editor->model().currentSection() != c.section) {
        // A tab opens its section; the open one's tab closes it.
        tapTab(c.section >= 0 ? c.section : editor->model().currentSection());
      }
      ASSERT_EQ(editor->model().currentSection(), c.section);
      EXPECT_EQ(editor->buttonPanel()->isHidden(), !c.keys);
      EXPECT_EQ(editor->mousePanel()->isHidden(), !c.mouse);
      EXPECT_EQ(editor->bottomSheetCard()->isHidden(), !c.sheet);
      EXPECT_EQ(editor->bottomSheetCloseButton()->isHidden(), !c.sheet);
      EXPECT_EQ(editor->rockerPanel()->isHidden(), !c.rocker);
      EXPECT_EQ(editor->settingsPanel()->isHidden(), !c.settings);
      EXPECT_EQ(editor->bottomSheetTitleLabel()->isHidden(), !c.titled);
      EXPECT_EQ(editor->bottomSheetSeparatorView()->isHidden(), !c.titled);
      EXPECT_EQ(editor->bottomSheetTitleLabel()->text(), c.title);
      EXPECT_EQ(editor->bottomSheetContentView()->frame().minY(), c.contentTop);
      if (c.sheet) {
        EXPECT_EQ(frameOf(editor->bottomSheetCard()).height(), c.height);
        EXPECT_EQ(frameOf(editor->bottomSheetCard()).maxY(), size.window.height);
      }
      const auto& highlight = editor->toolbarSelectionView();
      EXPECT_EQ(highlight->isHidden(), c.section < 0);
      for (const auto& [section, button] : editor->sectionButtons())
        EXPECT_EQ(button->isSelected(), section == c.section);
      if (c.section == 1) {
        EXPECT_EQ(highlight->frame().minX(), 0) << "the first tab: not -10";
      }
      if (c.section == 3) {
        EXPECT_EQ(highlight->frame().maxX(), highlight->superview()->bounds().width())
            << "the last tab: not past the strip";
      }
      if (c.section >= 0) {
        EXPECT_EQ(highlight->superview()->subviews().front(), highlight) << "behind the tabs";
      }
      EXPECT_EQ(editor->mousePreviewOverlayView()->isHidden(), c.section != 3);
    }
    editor->bottomSheetCloseButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_EQ(editor->model().currentSection(), -1);
    root_->dismiss(false);
    settle();
  }
}

// The property strip scrolls only when its content is wider than the strip by more than half a
// point.
TEST_F(EditorScreenTest, PropertyStripScrollsOnlyWhenWider) {
  // The content ends at 18 + 580 = 598 on a compact screen.
  for (auto [width, scrolls] : {std::pair{598.0, false}, {597.6, false}, {597.0, true}}) {
    SCOPED_TRACE(width);
    auto editor = open({width, 390});
    tapKey("q");
    ASSERT_FALSE(editor->selectedPropertyCard()->isHidden());
    EXPECT_EQ(editor->selectedPropertyScrollView()->isScrollEnabled(), scrolls);
    root_->dismiss(false);
    settle();
  }
}

// Every panel adds its control, selected, on the canvas and in the working list.
TEST_F(EditorScreenTest, EachPanelAddsASelectedControl) {
  auto editor = open({844, 390});
  const size_t before = editor->canvasControlViews().size();
  struct Case {
    int64_t tab;
    std::function<std::shared_ptr<ui::View>()> option;
    std::string prefix;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {0, [&] { return editor->panels().buttonSelectionButtons.at("q"); }, "key_", "q"},
      {1, [&] { return findIn(editor->mousePanel(), "mouse_right"); }, "mouse_right_",
       std::nullopt},
      {2, [&] { return editor->panels().rockerModeButtons.at("key_wasd"); }, "direction_wasd_",
       "按键WASD"},
      {2, [&] { return editor->panels().rockerModeButtons.at("rocker_direction"); },
       "rocker_arrow_", "摇杆方向"},
  };
  size_t count = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    if (editor->model().currentSection() != c.tab) tapTab(c.tab);
    tap(c.option());
    ++count;
    ASSERT_EQ(editor->canvasControlViews().size(), count);
    auto selected = editor->selectedControlView();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected, editor->canvasControlViews().back());
    EXPECT_EQ(selected->item()->identifier().rfind(c.prefix, 0), 0u)
        << selected->item()->identifier();
    if (c.name) {
      EXPECT_EQ(selected->item()->displayName(), c.name);
    }
    EXPECT_EQ(editor->model().workingItems()->back(), selected->item()) << "the very item";
    EXPECT_TRUE(selected->editingSelected());
    EXPECT_FALSE(editor->selectedPropertyCard()->isHidden());
    EXPECT_TRUE(editor->canvasView()->bounds().contains(selected->frame()));
    EXPECT_GE(selected->frame().minY(), frameOf(editor->selectedPropertyCard()).maxY())
        << "new controls land below the property card";
  }
}

// Recording a combination: taps 0.5 s apart (the keys' throttle), one "Shift" marks both Shift
// keys, "Back" takes the last title back, and saving adds one "组合键" control.
TEST_F(EditorScreenTest, RecordingACombinationAddsOneControl) {
  auto editor = open({844, 390});
  tapTab(0);
  const auto& panels = editor->panels();
  tap(panels.addHotKeyButton);
  EXPECT_TRUE(panels.addHotKeyButton->isHidden());
  EXPECT_FALSE(panels.addHotKeyLayout->isHidden());
  EXPECT_FALSE(panels.addHotKeySaveButton->isEnabled());
  EXPECT_EQ(panels.addHotKeySaveButton->alpha(), 0.45);
  const size_t before = editor->canvasControlViews().size();
  for (const char* token : {"ctrl", "shift_left", "c", "backspace", "v"}) tapKey(token);
  EXPECT_EQ(editor->canvasControlViews().size(), before) << "recording adds nothing yet";
  EXPECT_EQ(panels.addHotKeyNameLabel->text(), "Ctrl + Shift + v");
  EXPECT_TRUE(panels.buttonSelectionButtons.at("shift_left")->isSelected());
  EXPECT_TRUE(panels.buttonSelectionButtons.at("shift_right")->isSelected()) << "same title";
  EXPECT_FALSE(panels.buttonSelectionButtons.at("c")->isSelected());
  EXPECT_TRUE(panels.addHotKeySaveButton->isEnabled());
  tap(panels.addHotKeySaveButton);
  ASSERT_EQ(editor->canvasControlViews().size(), before + 1);
  auto item = editor->selectedControlView()->item();
  EXPECT_EQ(item->displayName(), "组合键");
  EXPECT_EQ(item->detailText(), "Ctrl + Shift + v");
  EXPECT_FALSE(panels.addHotKeyButton->isHidden());
  EXPECT_FALSE(panels.buttonSelectionButtons.at("shift_left")->isSelected()) << "none after";
}

// A control dragged past the canvas edge stays flush with it, and its stored frame matches.
TEST_F(EditorScreenTest, ADragStaysInsideTheCanvas) {
  auto editor = open({844, 390});
  tapTab(0);
  tapKey("q");
  tapTab(0);  // the keyboard goes, the control stays selected
  auto control = editor->selectedControlView();
  ASSERT_TRUE(control);
  const gfx::Rect start = control->frame();
  driver_->drag(centreOf(control), centreOf(control) + gfx::Point{2000, 2000}, 10, 0.2);
  settle();
  const gfx::Rect canvas = editor->canvasView()->bounds();
  EXPECT_EQ(control->frame().maxX(), canvas.maxX());
  EXPECT_EQ(control->frame().maxY(), canvas.maxY());
  EXPECT_EQ(control->frame().size, start.size);
  EXPECT_EQ(editor->selectedControlView(), control);
  const gfx::Rect normalized = control->item()->normalizedFrame();
  EXPECT_NEAR(normalized.maxX(), 1, 1e-6);
  EXPECT_NEAR(normalized.maxY(), 1, 1e-6);

  // A tap on the empty canvas clears the selection; one on the control selects it again.
  env_.fastForwardBy(0.6);
  driver_->tap(emptyCanvasPoint());
  settle();
  EXPECT_FALSE(editor->selectedControlView());
  EXPECT_TRUE(editor->selectedPropertyCard()->isHidden());
  tap(control);
  EXPECT_EQ(editor->selectedControlView(), control);
}

// The name pill: a tap starts editing; the 13th unit is refused, typed or committed by an input
// method; return stores the name; an empty name shows the default one.
TEST_F(EditorScreenTest, TheNamePillKeepsNamesToTwelveUnits) {
  auto editor = open({844, 390});
  tapTab(0);
  tapKey("q");
  tapTab(0);
  auto control = editor->selectedControlView();
  const auto& field = editor->selectedPropertyNameField();
  tap(editor->selectedPropertyNamePill());
  ASSERT_TRUE(editor->model().selectedNameEditing());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "q");
  EXPECT_EQ(field->selectedRange().length, 1u) << "the whole name selected";

  driver_->typeText("跳跃键一二三四五六七八");  // replaces "q": 11 units
  driver_->typeKey('x');                        // 12
  driver_->typeKey('y');                        // 13: refused
  EXPECT_EQ(field->text(), "跳跃键一二三四五六七八x");
  field->setSelectedRange({0, 0});
  field->setMarkedText("ab");
  driver_->typeText("ab");  // the input method's commit would make 14
  EXPECT_EQ(field->text(), "跳跃键一二三四五六七八x") << "refused whole";
  driver_->pressKey(ui::testing::EventDriver::keyForUsage(0x28));  // return
  settle();
  EXPECT_FALSE(editor->model().selectedNameEditing());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(control->item()->displayName(), "跳跃键一二三四五六七八x");

  tap(editor->selectedPropertyNamePill());
  field->setText("   ");
  field->sendActionsForControlEvents(ui::kControlEventEditingChanged);
  env_.fastForwardBy(0.6);
  driver_->tap(emptyCanvasPoint());  // a selection change commits first
  settle();
  EXPECT_EQ(control->item()->displayName(), std::nullopt);
}

// Size, opacity, press mode and delete on the selected control.
TEST_F(EditorScreenTest, ThePropertyCardEditsTheSelectedControl) {
  auto editor = open({844, 390});
  tapTab(1);
  tap(findIn(editor->mousePanel(), "mouse_left"));
  tapTab(1);  // the sheet goes, the control stays selected
  auto control = editor->selectedControlView();
  ASSERT_TRUE(control);
  auto item = control->item();

  auto slide = [&](const std::shared_ptr<ui::Slider>& slider, float value) {
    slider->setValue(value);
    slider->sendActionsForControlEvents(ui::kControlEventValueChanged);
  };
  slide(editor->selectedSizeSlider(), 19.5f);
  EXPECT_EQ(item->sizeRate(), 20);
  EXPECT_EQ(editor->selectedSizeSlider()->value(), 20);
  EXPECT_EQ(editor->selectedSizeValueLabel()->text(), "20");
  EXPECT_EQ(control->frame(), editor->model().frameForItem(*item, editor->canvasGeometry()));
  EXPECT_TRUE(editor->canvasView()->bounds().contains(control->frame()));

  for (auto [value, stored, alpha] :
       {std::tuple{0.4f, 0, 0.42}, {99.6f, 100, 0.78}, {50.5f, 51, 0.51}}) {
    slide(editor->selectedAlphaSlider(), value);
    EXPECT_EQ(item->alpha(), stored);
    EXPECT_EQ(editor->selectedAlphaValueLabel()->text(), std::to_string(stored) + "%");
    EXPECT_DOUBLE_EQ(control->alpha(), alpha) << "the selected preview band";
  }

  EXPECT_FALSE(editor->selectedPressModeRow()->isHidden());
  EXPECT_FALSE(editor->selectedPressModeButton("movable")->isHidden()) << "a left mouse button";
  tap(editor->selectedPressModeButton("movable"));
  EXPECT_EQ(item->pressMode(), "movable");
  tap(editor->selectedPressModeButton("lock"));
  EXPECT_EQ(item->pressMode(), "lock");

  tap(editor->deleteSelectedButton());
  EXPECT_TRUE(item->isHidden()) << "kept in the list, hidden";
  EXPECT_FALSE(editor->selectedControlView());
  EXPECT_TRUE(editor->selectedPropertyCard()->isHidden());
  for (const auto& view : editor->canvasControlViews()) EXPECT_NE(view->item(), item);
}

// The region-mouse label is read whole: inside the preview, clear of the toolbar above the canvas
// and of the settings sheet over its lower part, and tall enough for both of its lines, in the
// desktop's windows, over the whole canvas and its right half. (A phone's sheet covers nearly all
// of the canvas.)
TEST_F(EditorScreenTest, TheRegionMouseLabelIsClearOfTheToolbarAndTheSheet) {
  for (const gfx::Size size : {gfx::Size{1280, 720}, gfx::Size{1920, 1080}}) {
    for (int area : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " area " << area);
      auto editor = open(size);
      tapTab(3);
      const auto& control = editor->panels().controlAreaControl;
      const gfx::Rect segments = frameOf(control);
      driver_->tap({segments.minX() + segments.width() * (area + 0.5) / 2, segments.midY()});
      settle();
      ASSERT_EQ(control->selectedSegmentIndex(), area);
      const auto& label = editor->mousePreviewLabel();
      const gfx::Rect shown = frameOf(label);
      EXPECT_TRUE(frameOf(editor->mousePreviewOverlayView()).contains(shown));
      EXPECT_FALSE(shown.intersects(frameOf(editor->toolbarCard())));
      EXPECT_FALSE(shown.intersects(frameOf(editor->bottomSheetCard())));
      EXPECT_GE(shown.height() + 0.5,
                label->sizeThatFits({shown.width(), std::numeric_limits<double>::max()}).height);
      EXPECT_GT(shown.height(), 30) << "two lines";
    }
  }
}

// The settings sliders snap to the 0.1 grid and relabel; the auto-hide row follows its switch.
TEST_F(EditorScreenTest, SettingsSnapAndRelabel) {
  auto editor = open({844, 390});
  tapTab(3);
  const auto& panels = editor->panels();
  // Dragged by the thumb inside the panel's vertical scroll view, which must not take the drag.
  for (const auto& [slider, valueLabel] :
       {std::pair{panels.mouseXSensitivitySlider, panels.mouseXSensitivityValueLabel},
        {panels.mouseYSensitivitySlider, panels.mouseYSensitivityValueLabel}}) {
    for (auto [value, snapped, label] : {std::tuple{7.4f, 7.0f, "0.8"},
                                         {35.0f, 29.0f, "3.0"},
                                         {-4.0f, 0.0f, "0.1"},
                                         {9.6f, 10.0f, "1.1"}}) {
      SCOPED_TRACE(value);
      driver_->dragThumb(*slider, value);
      settle();
      EXPECT_EQ(slider->value(), snapped);
      EXPECT_EQ(valueLabel->text(), label);
    }
  }
  panels.controlAreaControl->setSelectedSegmentIndex(1);
  panels.controlAreaControl->sendActionsForControlEvents(ui::kControlEventValueChanged);
  const gfx::Rect canvas = editor->canvasView()->bounds();
  EXPECT_EQ(editor->mousePreviewOverlayView()->frame().minX(), canvas.width() / 2 + 10);
  EXPECT_EQ(editor->mousePreviewLabel()->text(), "区域鼠标\n跟随 · 右半屏");

  EXPECT_TRUE(panels.autoHideKeySettingsRow->isHidden());
  settle();
  EXPECT_EQ(panels.autoHideKeySettingsRow->frame().height(), 0) << "no blank row";
  panels.autoHideSwitch->setOn(true);
  panels.autoHideSwitch->sendActionsForControlEvents(ui::kControlEventValueChanged);
  settle();
  EXPECT_FALSE(panels.autoHideKeySettingsRow->isHidden());
  EXPECT_EQ(panels.autoHideKeySettingsRow->frame().height(), 54);
  // The chevron at the button's end and the button's title do not overlap.
  const auto& manage = panels.autoHideKeySettingsButton;
  std::shared_ptr<ui::Label> chevron;
  for (const auto& view : manage->subviews()) {
    auto label = std::dynamic_pointer_cast<ui::Label>(view);
    if (label && label != manage->titleLabel() && label->text() == ">") chevron = label;
  }
  ASSERT_TRUE(chevron);
  EXPECT_LE(manage->titleLabel()->frame().maxX(), chevron->frame().minX());
  EXPECT_EQ(panels.autoHideKeySettingsButton->currentTitle(), "管理");
  EXPECT_TRUE(panels.autoHideKeySettingsButton->isEnabled());
}

// The auto-hide entry opens the overlay only while the switch is on; deleted controls are not
// listed; a row's switch writes its own control; the switch going off closes the overlay.
TEST_F(EditorScreenTest, TheAutoHideOverlayTogglesItsOwnRows) {
  VirtualControlLayoutPlan plan;
  plan.setIdentifier("auto-hide-plan");
  VirtualControlItemList items;
  for (const char* name : {"甲", "乙", "丙"}) {
    auto item = VirtualControlItem::itemWithIdentifier(std::string("key_") + name, 0, std::nullopt,
                                                       {0.2 + 0.2 * double(items.size()), 0.6,
                                                        0.1, 0.1});
    item->setDisplayName(name);
    items.push_back(item);
  }
  plan.setControlItems(items);
  auto editor = open({844, 390}, &plan);
  ASSERT_EQ(editor->canvasControlViews().size(), 3u);
  tap(editor->canvasControlViews()[0]);
  tap(editor->deleteSelectedButton());
  ASSERT_TRUE(items.size() == 3 && (*editor->model().workingItems())[0]->isHidden());
  tapTab(3);
  const auto& panels = editor->panels();
  auto setAutoHide = [&](bool on) {
    panels.autoHideSwitch->setOn(on);
    panels.autoHideSwitch->sendActionsForControlEvents(ui::kControlEventValueChanged);
    settle();
  };
  panels.autoHideKeySettingsButton->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_FALSE(editor->autoHideKeySettingsOverlay()) << "the switch is off";

  setAutoHide(true);
  // Below the fold of the settings list on a compact screen.
  panels.autoHideKeySettingsButton->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  settle();
  const auto& overlay = editor->autoHideKeySettingsOverlay();
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(overlay->isShown());
  ASSERT_EQ(overlay->rows().size(), 2u) << "the hidden control is not listed";
  EXPECT_EQ(overlay->rows()[0].nameLabel->text(), "乙");
  const auto& toggle = overlay->rows()[1].toggle;
  EXPECT_TRUE(toggle->isOn());
  tap(toggle);
  const auto& working = *editor->model().workingItems();
  EXPECT_FALSE(working[2]->followAutoHide()) << "the row's own control";
  EXPECT_TRUE(working[1]->followAutoHide());

  setAutoHide(false);
  EXPECT_FALSE(overlay->isShown());
  EXPECT_TRUE(panels.autoHideKeySettingsRow->isHidden());
}

// ---- Closing and saving ----

TEST_F(EditorScreenTest, ANewPlanAsksBeforeClosing) {
  auto editor = open({844, 390});
  tap(editor->cancelToolbarButton());
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title(), "保存方案");
  EXPECT_EQ(alert()->message(), "是否保存当前方案后返回列表？");
  EXPECT_EQ(actionTitles(), (std::vector<std::string>{"取消", "不保存", "保存"}));
  choose("取消");
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(dismissed_, 0);

  tap(editor->cancelToolbarButton());
  choose("不保存");
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(dismissed_, 1);
  EXPECT_TRUE(saved_.empty());
}

// "保存" in the close question leads to the name prompt; a blank name prompts again with a
// message; the field has the focus after the presentation and again at 0.18 s when it lost it.
TEST_F(EditorScreenTest, TheNamePromptInsistsOnANameAndKeepsTheFocus) {
  auto editor = open({844, 390});
  tap(editor->cancelToolbarButton());
  choose("保存");
  auto prompt = alert();
  ASSERT_TRUE(prompt);
  ASSERT_EQ(prompt->textFields().size(), 1u);
  auto field = prompt->textFields().front();
  EXPECT_EQ(field->placeholder(), "请输入方案名称");
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(prompt->message().empty());

  field->setText("   ");
  choose("保存");
  auto again = alert();
  ASSERT_TRUE(again);
  ASSERT_NE(again, prompt);
  EXPECT_EQ(again->message(), "请输入方案名称");
  EXPECT_EQ(again->textFields().front()->text(), "   ") << "the untrimmed text";
  EXPECT_TRUE(saved_.empty());

  // Focus taken away right after the presentation comes back at 0.18 s.
  root_->dismiss(false);
  settle();
  editor = open({844, 390});
  editor->saveToolbarButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  env_.fastForwardBy(ui::ViewController::kPresentationDuration + 0.05);
  ASSERT_TRUE(alert());
  field = alert()->textFields().front();
  ASSERT_TRUE(field->isFirstResponder());
  field->resignFirstResponder();
  env_.fastForwardBy(0.05);
  EXPECT_FALSE(field->isFirstResponder());
  env_.fastForwardBy(0.1);
  EXPECT_TRUE(field->isFirstResponder()) << "0.18 s after the presentation";

  field->setText("  我的 布局 ");
  choose("保存");
  EXPECT_FALSE(root_->presentedViewController()) << "the prompt goes, then the editor";
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0]->name(), "我的 布局");
  EXPECT_EQ(dismissed_, 1) << "the first editor was taken away by the test";
}

// A stored plan closes at once when nothing changed; any edit asks.
TEST_F(EditorScreenTest, AnUnchangedStoredPlanClosesAtOnce) {
  auto editor = open({844, 390});
  editor->completeSaveWithRequestedName("存过的");
  settle();
  ASSERT_EQ(saved_.size(), 1u);
  const auto stored = VirtualControlLayoutStore::currentPlan();
  ASSERT_EQ(stored->identifier(), saved_[0]->identifier());

  editor = open({844, 390}, stored.get());
  tap(editor->cancelToolbarButton());
  EXPECT_FALSE(alert());
  EXPECT_FALSE(root_->presentedViewController());

  editor = open({844, 390}, stored.get());
  tapTab(0);
  tapKey("w");
  tap(editor->cancelToolbarButton());
  EXPECT_TRUE(alert()) << "an added key asks";
}

// With closeAfterSave off the editor stays and saves again; without a save handler a save still
// closes.
TEST_F(EditorScreenTest, CloseAfterSaveAndMissingHandlers) {
  auto editor = open({844, 390});
  editor->setCloseAfterSave(false);
  editor->completeSaveWithRequestedName("一");
  settle();
  EXPECT_TRUE(editorShown());
  editor->completeSaveWithRequestedName("二");
  settle();
  ASSERT_EQ(saved_.size(), 2u);
  EXPECT_EQ(saved_[1]->name(), "二");
  EXPECT_EQ(saved_[0]->identifier(), saved_[1]->identifier()) << "the same plan again";
  EXPECT_EQ(dismissed_, 0);

  root_->dismiss(false);
  settle();
  editor = open({844, 390});
  editor->setSaveHandler(nullptr);
  editor->setDismissHandler(nullptr);
  editor->completeSaveWithRequestedName("无人接");
  settle();
  EXPECT_FALSE(root_->presentedViewController());
}

// The three ways out: a presented navigation stack, the editor presented alone, and a pop; the
// dismiss handler runs once the editor has gone in the first two, before the pop in the third.
// A pushed editor turns the back swipe off while shown and puts it back after.
TEST_F(EditorScreenTest, DismissTakesTheWayItCame) {
  std::vector<bool> shownWhenTold;
  auto watch = [&](const std::shared_ptr<KeyEditor>& editor) {
    editor->setDismissHandler([&, weak = std::weak_ptr<KeyEditor>(editor)] {
      auto strong = weak.lock();
      shownWhenTold.push_back(strong && strong->view()->window() != nullptr);
    });
  };
  watch(open({844, 390}));
  editor_->dismissEditor();
  settle();
  EXPECT_FALSE(root_->presentedViewController());

  watch(open({844, 390}, nullptr, false));
  editor_->dismissEditor();
  settle();
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(shownWhenTold, (std::vector<bool>{false, false}));

  // Pushed on a stack of the root's.
  auto first = std::make_shared<ui::ViewController>();
  auto navigation = std::make_shared<ui::NavigationController>(first);
  window_->setRootViewController(navigation);
  settle();
  auto pop = navigation->interactivePopGestureRecognizer();
  ASSERT_TRUE(pop);
  pop->setEnabled(true);
  auto pushed = std::make_shared<KeyEditor>(nullptr);
  watch(pushed);
  navigation->pushViewController(pushed, false);
  settle();
  EXPECT_FALSE(pop->isEnabled()) << "no back swipe past the save question";
  pushed->dismissEditor();
  settle();
  EXPECT_EQ(navigation->topViewController(), first);
  EXPECT_TRUE(pop->isEnabled());
  EXPECT_EQ(shownWhenTold, (std::vector<bool>{false, false, true}));
}

// What the user sees, against pictures in testdata/ (FARVIEW_UPDATE_GOLDENS=1 rewrites them).
TEST_F(EditorScreenTest, GoldenSnapshots) {
  struct Case {
    std::string name;
    gfx::Size size;
    std::function<void()> steps;
  };
  const Case cases[] = {
      {"closed", {844, 390}, [] {}},
      {"keys", {844, 390}, [&] { tapTab(0); }},
      {"mouse", {844, 390}, [&] { tapTab(1); }},
      {"directions", {844, 390}, [&] { tapTab(2); }},
      {"settings",
       {844, 390},
       [&] {
         tapTab(3);
         const auto& area = editor_->panels().controlAreaControl;
         area->setSelectedSegmentIndex(1);
         area->sendActionsForControlEvents(ui::kControlEventValueChanged);
       }},
      {"combination",
       {844, 390},
       [&] {
         tapTab(0);
         tap(editor_->panels().addHotKeyButton);
         tapKey("ctrl");
         tapKey("c");
         tap(editor_->panels().addHotKeySaveButton);
         tapTab(0);
       }},
      {"keys-regular", {1280, 720}, [&] { tapTab(0); }},
  };
  std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  if (!std::filesystem::exists(here / "testdata")) {
    here = base::Bundle::mainBundle()->bundlePath().parent_path() / "app" / "stream" / "editor";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.size);
    c.steps();
    settle();
    auto snapshot = window_->snapshot();
    ASSERT_TRUE(snapshot);
    ui::test::expectMatchesGoldenFile(*snapshot,
                                      here / "testdata" / ("keyboard-editor-" + c.name + ".png"));
    root_->dismiss(false);
    settle();
  }
}

}  // namespace
}  // namespace farview
