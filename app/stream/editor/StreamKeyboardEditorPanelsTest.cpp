// The editor's four panels laid out in a window.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "stream/editor/StreamKeyboardEditorCatalogue.h"
#include "stream/editor/StreamKeyboardEditorPanels.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Hosts one panel at a time in a real window, so the tests check solved frames and delivered taps
// instead of the constraints themselves.
class EditorPanelsTest : public ::testing::Test {
 protected:
  // Both kit actions write to one log with a different prefix, so a test sees which action fired,
  // for which control and in what order. The lambdas capture the fixture, which outlives the kit
  // because the kit is its member.
  EditorPanelsTest()
      : kit_({.keyboardKeyButtonTapped = [this](ui::Control& sender) { record("key", sender); },
              .mouseActionTapped = [this](ui::Control& sender) { record("mouse", sender); }}) {}

  void record(const std::string& kind, ui::Control& sender) {
    events_.push_back(kind + ":" + sender.accessibilityIdentifier());
  }

  // The window is `size`; the panel is pinned along its bottom `height` points high, or fills it.
  void show(const std::shared_ptr<ui::View>& panel, gfx::Size size, double height = 0) {
    window_ = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, size});
    window_->makeKeyAndVisible();
    window_->addSubview(panel);
    // Bottom and sides are always pinned; the height argument decides whether the top follows from
    // a fixed height or from the window. Zero therefore means fill the window, not an empty panel.
    panel->makeConstraints([&](ui::layout::ConstraintMaker& make) {
      make.leading.trailing().bottom().equalTo(window_);
      if (height > 0) {
        make.height.equalTo(height);
      } else {
        make.top.equalTo(window_);
      }
    });
    // Forces the layout pass now, since frames read before it would not reflect the constraints.
    window_->layoutIfNeeded();
  }

  // A frame is expressed in its parent's coordinates, so the conversion starts from the superview.
  // The view must therefore already have a parent and be inside the shown window.
  gfx::Rect frameOf(const std::shared_ptr<ui::View>& view) const {
    return view->superview()->convertRect(view->frame(), window_.get());
  }

  // Declaration order matters: the environment and application are built before the kit and window
  // and destroyed after them.
  base::test::TaskEnvironment env_;
  ui::testing::ScopedApplication app_;
  std::vector<std::string> events_;
  StreamKeyboardEditorWidgetKit kit_;
  std::shared_ptr<ui::Window> window_;
};

// Recomputes the expected geometry from the catalogue and metrics and compares it with the solved
// frames, once in compact and once in regular layout.
TEST_F(EditorPanelsTest, KeyWidthsFollowTheirWeightsAndTheRowsFillThePanel) {
  for (auto [size, compact, height] : {std::tuple{gfx::Size{844, 390}, true, 255.0},
                                       {gfx::Size{1280, 720}, false, 292.0}}) {
    SCOPED_TRACE(size.width);
    ASSERT_EQ(StreamKeyboardLayoutEditorModel::usesCompactEditorLayout(size, size), compact);
    StreamKeyboardEditorPanels panels(kit_, {}, compact);
    // The literal height guards the metrics themselves; the checks below would otherwise just
    // follow a changed value.
    ASSERT_EQ(panels.metrics().keyboardPanelHeight, height);
    show(panels.buildButtonModePanel(), size, height);
    const auto& metrics = panels.metrics();
    const gfx::EdgeInsets& insets = metrics.keyboardPanelContentInsets;
    ASSERT_EQ(panels.buttonSelectionButtons.size(), 80u);

    auto key = [&](std::string_view token) {
      return frameOf(panels.buttonSelectionButtons.at(std::string(token)));
    };
    // Every row runs from the left inset to the right inset, keys one spacing apart, in order,
    // each as wide as its weight in shares of the row (frames are pixel-aligned, hence 1 pt).
    const double rowWidth = size.width - insets.left - insets.right;
    // Starts at the panel's top edge in window coordinates, then skips the header and the top
    // inset. The rows hang from the bottom, so this matches only if the metrics' height exactly
    // fits the contents.
    double top = size.height - height + metrics.keyboardPanelHeaderHeight + insets.top;
    for (auto keys : StreamKeyboardEditorCatalogue::keyRows()) {
      double weights = 0;
      for (const auto& entry : keys) weights += entry.weight;
      // The width of one unit of weight: n keys have n - 1 gaps, and what remains is divided by
      // the sum of the weights.
      const double share =
          (rowWidth - double(keys.size() - 1) * metrics.keyboardPanelRowSpacing) / weights;
      double x = insets.left;
      for (const auto& entry : keys) {
        gfx::Rect frame = key(entry.token);
        EXPECT_NEAR(frame.width(), entry.weight * share, 1) << entry.token;
        EXPECT_NEAR(frame.minX(), x, 0.01) << entry.token;
        EXPECT_NEAR(frame.minY(), top, 0.01) << entry.token;
        EXPECT_NEAR(frame.height(), metrics.keyboardPanelRowHeight, 0.01) << entry.token;
        // Continues from the measured right edge, so pixel rounding in one key does not add up in
        // the expected position of the next.
        x = frame.maxX() + metrics.keyboardPanelRowSpacing;
      }
      EXPECT_NEAR(x - metrics.keyboardPanelRowSpacing, size.width - insets.right, 0.01);
      top += metrics.keyboardPanelRowHeight + metrics.keyboardPanelRowSpacing;
    }
    // Checks Space against literal numbers instead of the table: weight 8 of a total of 14, with
    // six gaps between seven keys. An accidental change to the bottom row's weights shows up here.
    EXPECT_NEAR(key("space").width(), 8 * (rowWidth - 6 * metrics.keyboardPanelRowSpacing) / 14, 1);
    // The loop adds one spacing too many after the last row, so it is taken off before comparing
    // with the bottom inset.
    EXPECT_NEAR(top - metrics.keyboardPanelRowSpacing, size.height - insets.bottom, 0.01);
  }
}

// Checks the state in which only the add button is usable, then that a tap on the bar and a tap on
// a key reach different receivers.
TEST_F(EditorPanelsTest, TheCombinationBarStartsIdleAndKeysReportTheirTokens) {
  int added = 0;
  StreamKeyboardEditorPanels panels(kit_, {.addHotKeyAction = [&] { ++added; }}, true);
  show(panels.buildButtonModePanel(), {844, 390}, 255);
  EXPECT_FALSE(panels.addHotKeyButton->isHidden());
  EXPECT_TRUE(panels.addHotKeyLayout->isHidden());
  EXPECT_TRUE(panels.addHotKeyNameLabel->isHidden());
  EXPECT_FALSE(panels.addHotKeySaveButton->isEnabled());
  EXPECT_EQ(panels.addHotKeyButton->font().pointSize(), 14);

  ui::testing::EventDriver driver(window_);
  driver.tap(frameOf(panels.addHotKeyButton).center());
  // The right Shift is a telling choice, because its title is the same as the left one's and only
  // the token can distinguish them.
  driver.tap(frameOf(panels.buttonSelectionButtons.at("shift_right")).center());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(events_, std::vector<std::string>{"key:shift_right"});
}

TEST_F(EditorPanelsTest, MouseSheetOffersSixEqualOptionsAndAClose) {
  StreamKeyboardEditorPanels panels(kit_, {}, true);
  auto panel = panels.buildMouseModePanel();
  show(panel, {844, 390});
  EXPECT_TRUE(panel->isHidden());
  // The panel is built hidden, so it is revealed and laid out again before frames are read and
  // taps are sent.
  panel->setHidden(false);
  window_->layoutIfNeeded();

  ui::testing::EventDriver driver(window_);
  auto close = panel->viewWithAccessibilityIdentifier("close");
  ASSERT_TRUE(close);
  EXPECT_EQ(frameOf(close).size, (gfx::Size{32, 32}));
  driver.tap(frameOf(close).center());
  std::vector<std::string> expected{"mouse:close"};
  double width = 0;
  for (const auto& option : StreamKeyboardEditorCatalogue::mouseOptions()) {
    auto button = panel->viewWithAccessibilityIdentifier(std::string(option.token));
    ASSERT_TRUE(button) << option.token;
    // Measures the button's parent, since that is the column the row chain sizes; the button
    // inside may be narrower.
    gfx::Rect column = frameOf(button->superview());
    if (width == 0) width = column.width();
    EXPECT_NEAR(column.width(), width, 0.01) << option.token;
    // The limits combine the sheet's 32-point margin with the compact 18-point side inset, so
    // columns must lie between 50 and 794. The small tolerance absorbs floating-point error.
    EXPECT_GE(column.minX(), 32 + 18 - 0.01);
    EXPECT_LE(column.maxX(), 844 - 32 - 18 + 0.01);
    driver.tap(frameOf(button).center());
    expected.push_back("mouse:" + std::string(option.token));
  }
  // Comparing the whole log also shows that each tap was reported exactly once and in order,
  // beginning with the close button.
  EXPECT_EQ(events_, expected);
}

TEST_F(EditorPanelsTest, DirectionButtonsShareTheRowAndRegister) {
  std::vector<std::string> tapped;
  StreamKeyboardEditorPanels panels(
      kit_, {.rockerModeTapped = [&](ui::Control& sender) {
        tapped.push_back(sender.accessibilityIdentifier());
      }},
      false);
  // The given 200 points exceed the regular row height of 92, so the height check below proves
  // that the row is not stretched.
  show(panels.buildRockerModePanel(), {1280, 720}, 200);
  ui::testing::EventDriver driver(window_);
  std::vector<std::string> expected;
  for (const auto& preset : StreamKeyboardEditorCatalogue::rockerPresets()) {
    auto button = panels.rockerModeButtons.at(std::string(preset.identifier));
    gfx::Rect frame = frameOf(button);
    // Four buttons with three 10-point gaps give (1280 - 30) / 4 = 312.5, and the tolerance of 1
    // leaves room for pixel alignment.
    EXPECT_NEAR(frame.width(), (1280 - 3 * 10) / 4.0, 1) << preset.identifier;
    EXPECT_EQ(frame.height(), 92);
    driver.tap(frame.center());
    expected.emplace_back(preset.identifier);
  }
  EXPECT_EQ(tapped, expected);
}

TEST_F(EditorPanelsTest, SettingsPanelHoldsItsControlsInScrollingContent) {
  int sensitivity = 0, options = 0, toggles = 0;
  // Uses its own kit in place of the fixture's, which has no switch action to count. It is
  // declared before the panels because they keep a reference to it.
  StreamKeyboardEditorWidgetKit kit({.settingsSwitchChanged = [&](ui::Control&) { ++toggles; }});
  StreamKeyboardEditorPanels panels(
      kit,
      {.mouseOptionChanged = [&](ui::Control&) { ++options; },
       .mouseSensitivityChanged = [&](ui::Control&) { ++sensitivity; }},
      true);
  auto scroll = panels.buildSettingsPanel();
  show(scroll, {844, 390}, 176);
  EXPECT_TRUE(scroll->alwaysBounceVertical());
  EXPECT_EQ(panels.mouseModeControl->numberOfSegments(), 3u);
  EXPECT_EQ(panels.controlAreaControl->titleForSegment(1), "右半屏");
  EXPECT_EQ(panels.mouseXSensitivitySlider->maximumValue(), 29);
  EXPECT_EQ(panels.mouseYSensitivitySlider->minimumValue(), 0);
  // Taller than the sheet, as wide as it: it scrolls vertically only.
  EXPECT_GT(scroll->contentSize().height, 176);
  EXPECT_EQ(scroll->contentSize().width, 844);
  EXPECT_TRUE(panels.autoHideKeySettingsRow->isDescendantOfView(panels.autoHideKeySettingsBlock.get()));

  // Selecting a segment in code must not fire the action by itself: the event is sent explicitly
  // on the next line, and the final count of 1 would otherwise be 2.
  panels.mouseModeControl->setSelectedSegmentIndex(2);
  panels.mouseModeControl->sendActionsForControlEvents(ui::kControlEventValueChanged);
  panels.mouseYSensitivitySlider->sendActionsForControlEvents(ui::kControlEventValueChanged);
  panels.disableZoomSwitch->sendActionsForControlEvents(ui::kControlEventValueChanged);
  // One event per kind of control must raise exactly its own counter, so crossed or doubled wiring
  // would change the tuple.
  EXPECT_EQ(std::tuple(options, sensitivity, toggles), std::tuple(1, 1, 1));
}

}  // namespace
}  // namespace farview
