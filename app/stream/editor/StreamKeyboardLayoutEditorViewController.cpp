/*
 * Drives the screen on which a virtual keyboard layout is edited: a canvas of draggable controls
 * with tool panels, a property bar and save prompts around it. The edit state lives in model_.
 * Sender methods read their widget or gesture, hand the value to the model, with the canvas
 * geometry where it is needed, and pass the returned EditorRefresh flags to applyRefresh, which
 * redraws the flagged parts. The views must be built before the plan is loaded, because loading
 * writes into them. Leaving runs from closeAction through the save prompts and the save handler to
 * dismissEditor.
 */
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/DispatchQueue.h"
#include "gfx/Font.h"
#include "kit/ColorHelpers.h"
#include "kit/Trim.h"
#include "stream/editor/PlanSaveFailureAlert.h"
#include "stream/editor/StreamKeyboardAutoHideKeySettingsOverlay.h"
#include "ui/controller/AlertAction.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/NavigationController.h"
#include "ui/controller/NavigationItem.h"
#include "ui/event/ScreenEdgePanGestureRecognizer.h"

namespace farview {
namespace {

namespace rules = StreamKeyboardEditorPropertyRules;

constexpr gfx::Color kEditorAccent = kit::rgb255(83, 247, 161);
constexpr gfx::Color kIdlePresetBackground = kit::rgb255(20, 21, 24);
constexpr gfx::Color kKeyButtonTitle = kit::rgb255(52, 54, 58);
// Wait before the save prompt's last attempt to give its text field the keyboard.
constexpr double kPromptFocusRetryDelay = 0.18;

// The model tells apart a pan's start, change and end. The remaining recognizer states, a
// cancelled pan among them, arrive as kOther, so a cancel is not reported as an end.
StreamKeyboardEditorPanState panStateFor(ui::GestureRecognizerState state) {
  switch (state) {
    case ui::GestureRecognizerState::kBegan:
      return StreamKeyboardEditorPanState::kBegan;
    case ui::GestureRecognizerState::kChanged:
      return StreamKeyboardEditorPanState::kChanged;
    case ui::GestureRecognizerState::kEnded:
      return StreamKeyboardEditorPanState::kEnded;
    default:
      return StreamKeyboardEditorPanState::kOther;
  }
}

}  // namespace

// Limits a control's opacity for display while editing, so that a nearly transparent control can
// still be seen and a solid one still lets the canvas through. The selected control gets the
// higher range: 0.9 becomes 0.78 when emphasised and 0.68 otherwise, 0.1 becomes 0.42 or 0.30, and
// 0.5 stays 0.5 in both cases.
double StreamKeyboardEditorPreviewAlpha(bool emphasised, double alpha) {
  const double low = emphasised ? 0.42 : 0.30;
  const double high = emphasised ? 0.78 : 0.68;
  // Written as a negation so that NaN, which fails every comparison, also ends up at the low
  // limit.
  if (!(alpha >= low)) return low;
  if (alpha >= high) return high;
  return alpha;
}

StreamKeyboardLayoutEditorViewController::StreamKeyboardLayoutEditorViewController(
    const VirtualControlLayoutPlan* plan)
    : model_(plan) {}

StreamKeyboardLayoutEditorViewController::~StreamKeyboardLayoutEditorViewController() = default;

// ---- Life cycle ----

void StreamKeyboardLayoutEditorViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Not opaque, with a translucent black over it, so that whatever lies behind the editor shows
  // through dimmed.
  view()->setOpaque(false);
  view()->setBackgroundColor(gfx::Color::kBlack.withAlpha(0.34));
  view()->setAccessibilityIdentifier("keyboardEditor.root");
  setTitle("编辑键位布局");
  navigationItem()->setHidesBackButton(true);
  // The button belongs to this controller's navigation item, so a strong reference in its handler
  // would keep the controller alive through itself.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  navigationItem()->setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
      "返回", ui::BarButtonItemStyle::kPlain, [weak](ui::BarButtonItem&) {
        if (auto self =
                std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock()))
          self->closeAction();
      }));
  // Must come before loadPlanState, which writes to the panels and the bottom sheet without
  // checking that they exist.
  buildUI();
  loadPlanState();
}

void StreamKeyboardLayoutEditorViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  navigationItem()->setHidesBackButton(true);
  // The back swipe would leave without the save question.
  auto navigation = navigationController();
  auto recognizer = navigation ? navigation->interactivePopGestureRecognizer() : nullptr;
  // Captures once per appearance. A second capture before the value is restored would read the
  // false set below, and the swipe would then stay off after the editor is gone.
  if (recognizer && !capturedInteractivePopGestureState_) {
    savedInteractivePopGestureEnabled_ = recognizer->isEnabled();
    capturedInteractivePopGestureState_ = true;
    recognizer->setEnabled(false);
  }
}

void StreamKeyboardLayoutEditorViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  // Nothing was captured, so there is no value of ours to put back.
  if (!capturedInteractivePopGestureState_) return;
  auto navigation = navigationController();
  if (auto recognizer = navigation ? navigation->interactivePopGestureRecognizer() : nullptr)
    recognizer->setEnabled(savedInteractivePopGestureEnabled_);
  // Cleared so that the next appearance, for instance after another screen covered this one, reads
  // the recognizer's setting afresh.
  capturedInteractivePopGestureState_ = false;
}

void StreamKeyboardLayoutEditorViewController::viewDidLayoutSubviews() {
  ui::ViewController::viewDidLayoutSubviews();
  // The highlight is placed by frame from its button, so it has to follow each layout pass. It
  // does not depend on the canvas and therefore runs before the size check.
  layoutToolbarSelectionView();
  const gfx::Rect bounds = canvasView_->bounds();
  // Control frames are worked out from the canvas size, so the model hears of a layout only once
  // both sides are positive. The negated form turns away NaN as well.
  if (!(bounds.width() > 0) || !(bounds.height() > 0)) return;
  updateSelectedPropertyScrollState();
  // Refreshes that reach applyCurrentSectionState mark the view for layout again, which leads back
  // here. The passes settle once the model answers an unchanged geometry without such flags.
  applyRefresh(model_.canvasDidLayout(canvasGeometry()));
}

// Collects the measurements the model needs, since it holds no views itself. The property card's
// lower edge is converted to canvas coordinates: a card ending at 104 in a parent that starts 20
// below the canvas's top gives 124. Before the canvas exists the result is a default geometry.
CanvasGeometry StreamKeyboardLayoutEditorViewController::canvasGeometry() const {
  CanvasGeometry geometry;
  if (!canvasView_) return geometry;
  geometry.canvasBounds = canvasView_->bounds();
  if (selectedPropertyCard_) {
    geometry.propertyCardMaxY = canvasView_
                                    ->convertRectFrom(selectedPropertyCard_->frame(),
                                                      selectedPropertyCard_->superview().get())
                                    .maxY();
  }
  return geometry;
}

// ---- Refresh ----

void StreamKeyboardLayoutEditorViewController::applyRefresh(EditorRefresh refresh) {
  // Several flags can be set at once, and the order of the steps below matters: views are rebuilt
  // first, then filled and placed, then styled and stacked. Before the view is loaded there is
  // nothing to update, and the flags are dropped.
  if (!isViewLoaded() || refresh == EditorRefresh::kNone) return;
  auto has = [refresh](EditorRefresh flag) { return hasRefresh(refresh, flag); };
  // Has to be first, because the later steps look up their views in canvasControlViews_, which
  // this replaces.
  if (has(EditorRefresh::kCanvasRebuild)) rebuildCanvasControls();
  if (has(EditorRefresh::kPlanSettings)) loadPlanState();
  if (has(EditorRefresh::kSensitivityLabels)) updateMouseSensitivityControls();
  if (has(EditorRefresh::kSelectedControl)) refreshSelectedControl();
  // A rebuild also needs the layout step. layoutCanvasControls ends by applying the section state,
  // so kSectionState needs its own branch only when no layout was asked for.
  if (has(EditorRefresh::kCanvasLayout) || has(EditorRefresh::kCanvasRebuild)) {
    layoutCanvasControls();
  } else if (has(EditorRefresh::kSectionState)) {
    applyCurrentSectionState();
  }
  if (has(EditorRefresh::kSelectionLook)) refreshCanvasControlSelectionState();
  if (has(EditorRefresh::kPropertyBar)) refreshSelectedPropertyBar();
  if (has(EditorRefresh::kHotKeySelection)) updateHotKeySelectionUI();
  if (has(EditorRefresh::kAutoHideEntry)) refreshAutoHideKeySettingsState();
  if (has(EditorRefresh::kMousePreview)) updateMousePreviewOverlay();
  if (has(EditorRefresh::kToolbarHighlight)) layoutToolbarSelectionView();
}

void StreamKeyboardLayoutEditorViewController::rebuildCanvasControls() {
  // Walks a copy of the list, because removing a subview changes the original during the loop.
  for (const auto& subview : std::vector(canvasView_->subviews())) subview->removeFromSuperview();
  canvasControlViews_.clear();
  // The loop above took the preview overlay off the canvas too. Added before the controls, it
  // starts out behind them and is raised later while it is visible.
  canvasView_->addSubview(mousePreviewOverlayView_);
  // shared_from_this needs a shared_ptr that already owns the controller, so a rebuild cannot run
  // from the constructor.
  auto self =
      std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(shared_from_this());
  // Measured once, so that all controls are placed against the same canvas.
  const CanvasGeometry geometry = canvasGeometry();
  for (const auto& item : model_.canvasItems()) {
    auto control = std::make_shared<VirtualControlLayoutControlView>(item);
    // Frames come from the model rather than from constraints, so they must be set again whenever
    // the canvas changes size; layoutCanvasControls does that.
    control->setFrame(model_.frameForItem(*item, geometry));
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self, &StreamKeyboardLayoutEditorViewController::handleControlTap);
    control->addGestureRecognizer(tap);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->addTarget(self, &StreamKeyboardLayoutEditorViewController::handleControlPan);
    control->addGestureRecognizer(pan);
    canvasView_->addSubview(control);
    canvasControlViews_.push_back(control);
  }
}

void StreamKeyboardLayoutEditorViewController::layoutCanvasControls() {
  // Keeps the existing views and only moves them, which leaves their gesture recognizers intact,
  // so a running drag is not broken off as it would be by a rebuild.
  const CanvasGeometry geometry = canvasGeometry();
  for (const auto& control : canvasControlViews_)
    control->setFrame(model_.frameForItem(*control->item(), geometry));
  updateMousePreviewOverlay();
  applyCurrentSectionState();
}

// Finds the view by comparing item pointers, not identifiers, so two controls for the same key
// stay distinct. Returns null when nothing is selected, or when the selected item has no view on
// the canvas yet.
std::shared_ptr<VirtualControlLayoutControlView>
StreamKeyboardLayoutEditorViewController::selectedControlView() const {
  const auto& selected = model_.selectedItem();
  if (!selected) return nullptr;
  for (const auto& control : canvasControlViews_) {
    if (control->item() == selected) return control;
  }
  return nullptr;
}

// Updates the one selected view instead of the whole canvas, which keeps repeated changes, such as
// those from a slider, cheap. The frame is computed again because an edit can change the control's
// size.
void StreamKeyboardLayoutEditorViewController::refreshSelectedControl() {
  auto control = selectedControlView();
  if (!control) return;
  control->refreshContents();
  control->setFrame(model_.frameForItem(*control->item(), canvasGeometry()));
}

// Brings all section-dependent views in line with the model's current section: panels, bottom
// sheet, button styles, canvas stacking, hot key row and preview. It can be repeated freely, as it
// only reads the model and sets each view to a definite state.
void StreamKeyboardLayoutEditorViewController::applyCurrentSectionState() {
  if (!isViewLoaded()) return;
  const int64_t section = model_.currentSection();
  // Only these two sections use the bottom sheet. The key and mouse panels are shown without it.
  const bool sheetShown = section == StreamKeyboardEditorSectionRocker ||
                          section == StreamKeyboardEditorSectionSettings;
  buttonPanel_->setHidden(section != StreamKeyboardEditorSectionKey);
  mousePanel_->setHidden(section != StreamKeyboardEditorSectionMouse);
  rockerPanel_->setHidden(section != StreamKeyboardEditorSectionRocker);
  settingsPanel_->setHidden(section != StreamKeyboardEditorSectionSettings);
  bottomSheetCard_->setHidden(!sheetShown);
  bottomSheetHandleView_->setHidden(!sheetShown);
  bottomSheetCloseButton_->setHidden(!sheetShown);
  // The title row belongs to the direction key section alone; the settings content moves up into
  // its place below.
  bottomSheetTitleLabel_->setHidden(section != StreamKeyboardEditorSectionRocker);
  bottomSheetSeparatorView_->setHidden(section != StreamKeyboardEditorSectionRocker);

  updateSectionButtonStyles();
  updateModeButtonStyles();
  refreshCanvasControlSelectionState();
  switch (section) {
    case StreamKeyboardEditorSectionMouse:
      bottomSheetTitleLabel_->setText("鼠标按键");
      break;
    case StreamKeyboardEditorSectionRocker:
      bottomSheetTitleLabel_->setText("选择要添加的方向键");
      break;
    case StreamKeyboardEditorSectionSettings:
      bottomSheetTitleLabel_->setText("方案设置");
      break;
    default:
      bottomSheetTitleLabel_->setText("选择按键");
      break;
  }
  // Without the title row the settings content starts 40 points higher, at 18 instead of 58.
  bottomSheetContentTopConstraint_->setOffset(section == StreamKeyboardEditorSectionSettings ? 18
                                                                                             : 58);
  // The height is changed only while the sheet is in use, so a hidden sheet keeps its last height.
  if (sheetShown) {
    bottomSheetHeightConstraint_->setOffset(
        StreamKeyboardLayoutEditorModel::preferredBottomSheetHeight(section, compact_));
  }
  // The new constraint offsets take effect in the next layout pass, which also ends in
  // viewDidLayoutSubviews and so places the toolbar highlight again.
  view()->setNeedsLayout();
  updateHotKeySelectionUI();
  refreshAutoHideKeySettingsState();
  updateMousePreviewOverlay();
}

void StreamKeyboardLayoutEditorViewController::updateSectionButtonStyles() {
  // The buttons stay clear and fully opaque: the current section is marked by the shared highlight
  // view behind them, which is moved afterwards.
  for (const auto& [section, button] : sectionButtons_) {
    button->setSelected(section == model_.currentSection());
    button->setBackgroundColor(gfx::Color::kClear);
    button->setAlpha(1);
  }
  layoutToolbarSelectionView();
}

void StreamKeyboardLayoutEditorViewController::layoutToolbarSelectionView() {
  if (!toolbarSelectionView_) return;
  auto container = toolbarSelectionView_->superview();
  if (!container) return;
  auto found = sectionButtons_.find(model_.currentSection());
  // A section without a toolbar button has nothing to mark, so the highlight is hidden rather than
  // left under the previous button.
  if (found == sectionButtons_.end()) {
    toolbarSelectionView_->setHidden(true);
    return;
  }
  const auto& button = found->second;
  // Button and highlight may have different parents, so the frame is converted to the highlight's
  // own parent first.
  const gfx::Rect frame = container->convertRectFrom(button->frame(), button->superview().get());
  // Widens the button's frame by 10 on both sides but stays inside the container. A button from 4
  // to 60 in a container 300 wide gives 0 to 70, not -6 to 70.
  const double left = std::max(0.0, frame.minX() - 10);
  const double right = std::min(frame.maxX() + 10, container->bounds().width());
  toolbarSelectionView_->setHidden(false);
  // The width is at least 1, since a button lying beyond the container's right edge would
  // otherwise give a negative one: left 310 and right 300 make -10.
  toolbarSelectionView_->setFrame(
      {left, 0, std::max(1.0, right - left), container->bounds().height()});
  // Sent behind its siblings so that it does not cover the buttons' titles and images.
  container->sendSubviewToBack(toolbarSelectionView_);
}

void StreamKeyboardLayoutEditorViewController::updateModeButtonStyles() {
  // The map's keys must be the same tokens the model uses for direction modes, as the comparison
  // alone decides which button is lit.
  for (const auto& [token, button] : panels_->rockerModeButtons) {
    const bool selected = token == model_.selectedRockerMode();
    button->setBackgroundColor(selected ? kEditorAccent.withAlpha(0.18) : kIdlePresetBackground);
    button->setTitleColor(gfx::Color::kWhite);
    button->layer()->setBorderColor(selected ? kEditorAccent : gfx::Color::kWhite.withAlpha(0.08));
  }
  updateButtonSelectionButtonStyles();
}

// Marks the keys already recorded for a hot key. The pending list is compared with the buttons'
// visible titles and not with their tokens, so changing a title also changes what is matched here.
void StreamKeyboardLayoutEditorViewController::updateButtonSelectionButtonStyles() {
  const auto& pending = model_.pendingHotKeyNames();
  for (const auto& [token, button] : panels_->buttonSelectionButtons) {
    const std::string title = button->titleForState(ui::kControlStateNormal).value_or("");
    button->setAlpha(1);
    // Outside recording no key is marked, even if names were still pending.
    button->setSelected(model_.comboSelectionMode() &&
                        std::find(pending.begin(), pending.end(), title) != pending.end());
    // Set for each of these states so that pressing or marking a key leaves its title colour as it
    // is.
    for (unsigned state :
         {ui::kControlStateNormal, ui::kControlStateHighlighted, ui::kControlStateSelected}) {
      button->setTitleColor(kKeyButtonTitle, state);
    }
  }
}

// The add button and the recording row take turns: exactly one of them is shown, depending on
// whether a combination is being recorded.
void StreamKeyboardLayoutEditorViewController::updateHotKeySelectionUI() {
  const bool recording = model_.comboSelectionMode();
  panels_->addHotKeyButton->setHidden(recording);
  panels_->addHotKeyLayout->setHidden(!recording);
  const std::string text = model_.pendingHotKeyText();
  panels_->addHotKeyNameLabel->setText(text);
  panels_->addHotKeyNameLabel->setHidden(text.empty());
  // Saving needs at least one recorded key; until then the button is disabled and dimmed to 0.45.
  const bool any = !model_.pendingHotKeyNames().empty();
  panels_->addHotKeySaveButton->setEnabled(any);
  panels_->addHotKeySaveButton->setAlpha(any ? 1 : 0.45);
  updateButtonSelectionButtonStyles();
}

void StreamKeyboardLayoutEditorViewController::refreshCanvasControlSelectionState() {
  const auto& selected = model_.selectedItem();
  // The selected view is remembered and raised after the loop, because raising it inside would
  // reorder the canvas for every refresh step that follows.
  std::shared_ptr<VirtualControlLayoutControlView> front;
  for (const auto& control : canvasControlViews_) {
    const bool isSelected = selected && control->item() == selected;
    control->setUserInteractionEnabled(true);
    // The limited opacity goes to the view only. The property bar goes on showing the value the
    // model reports.
    control->setAlpha(StreamKeyboardEditorPreviewAlpha(
        isSelected, rules::normalizedAlphaForControlItem(control->item().get())));
    control->setEditingSelected(isSelected);
    if (isSelected) front = control;
  }
  // The order of the two raises matters: the selected control goes above its neighbours, then a
  // visible preview overlay goes above that control.
  if (front) canvasView_->bringSubviewToFront(front);
  if (!mousePreviewOverlayView_->isHidden())
    canvasView_->bringSubviewToFront(mousePreviewOverlayView_);
}

// The choice is shown by the indicator image and a slightly brighter title. A null button is
// ignored.
void StreamKeyboardLayoutEditorViewController::stylePropertyModeButton(ui::Button* button,
                                                                       bool selected) {
  if (!button) return;
  button->setTitleColor(selected ? gfx::Color::kWhite : gfx::Color::kWhite.withAlpha(0.82));
  button->setImage(StreamKeyboardEditorWidgetKit::propertyModeIndicatorImage(selected));
}

// Fills the property bar from the selected item, or hides it when there is none. The values come
// from the model each time, so the bar shows what was accepted and not merely where a slider was
// dragged.
void StreamKeyboardLayoutEditorViewController::refreshSelectedPropertyBar() {
  const auto& item = model_.selectedItem();
  selectedPropertyCard_->setHidden(!item);
  if (item) {
    // Brackets the writes below, so that change events set off by them can be told from the user's
    // own. It must be switched off again on every way out of this block, or later slider drags
    // would be suppressed too.
    model_.setSuppressSelectionControlEvents(true);
    // During an edit the field holds the user's typing; writing the stored name over it would lose
    // the text and the caret.
    if (!model_.selectedNameEditing())
      selectedPropertyNameField_->setText(model_.displayNameForIdentifier(item->identifier()));
    // The size rate is a whole number that depends on the canvas geometry. Slider and label are
    // set from the same value, so they cannot disagree.
    const int64_t rate = model_.selectedSizeRate(canvasGeometry());
    selectedSizeSlider_->setValue(float(rate));
    selectedSizeValueLabel_->setText(std::to_string(rate));
    const int64_t alpha = model_.selectedAlphaPercent();
    selectedAlphaSlider_->setValue(float(alpha));
    selectedAlphaValueLabel_->setText(std::to_string(alpha) + "%");
    selectedPressModeRow_->setHidden(!rules::supportsPressModeForItem(item.get()));
    // The map must hold a button under this name, since at() throws when the key is missing.
    selectedPressModeButtons_.at("movable")->setHidden(
        !rules::supportsMovablePressModeForItem(item.get()));
    const std::string mode = model_.selectedPressMode();
    for (const auto& [name, button] : selectedPressModeButtons_)
      stylePropertyModeButton(button.get(), name == mode);
    deleteSelectedButton_->setEnabled(true);
    deleteSelectedButton_->setAlpha(1);
    model_.setSuppressSelectionControlEvents(false);
    updateSelectedPropertyScrollState();
  }
  // Runs without a selection as well, so that the keyboard and the editing look go away when the
  // edited control is deselected or deleted.
  if (!model_.selectedNameEditing()) updateSelectedNameEditMode(false);
}

void StreamKeyboardLayoutEditorViewController::updateSelectedPropertyScrollState() {
  if (!selectedPropertyScrollView_ || !selectedPropertyContentView_) return;
  // Brings the frames up to date before they are measured; changed texts or hidden rows would
  // otherwise leave the old width in use.
  selectedPropertyCard_->layoutIfNeeded();
  const double width = selectedPropertyContentView_->frame().maxX();
  selectedPropertyScrollView_->setContentSize(
      {width, selectedPropertyScrollView_->bounds().height()});
  // The half point absorbs rounding in layout: content 320.3 wide in a strip of 320 stays fixed,
  // while 321 scrolls.
  const bool scrolls = width > selectedPropertyScrollView_->bounds().width() + 0.5;
  selectedPropertyScrollView_->setScrollEnabled(scrolls);
  // Content that fits again must return to the start, or it would stay shifted with no way to
  // scroll it back.
  if (!scrolls) selectedPropertyScrollView_->setContentOffset({0, 0});
}

void StreamKeyboardLayoutEditorViewController::updateMousePreviewOverlay() {
  // The overlay is on the canvas only after a rebuild has added it; before that there is nothing
  // to place.
  if (!mousePreviewOverlayView_->superview()) return;
  const rules::MousePreview preview = model_.mousePreview(canvasGeometry());
  mousePreviewOverlayView_->setHidden(preview.hidden);
  // A preview that is shown but has no place yet keeps its earlier frame and text.
  if (preview.hidden || !preview.placed) return;
  mousePreviewOverlayView_->setFrame(preview.frame);
  mousePreviewLabel_->setText(preview.text);
  // The toolbar lies over the canvas's top and the settings sheet over its lower part: the label
  // keeps to the preview's top, just below the toolbar, as tall as its text.
  const gfx::Rect inside = preview.labelFrame;
  // With the preview at 0, a label area from 12 to 200 and the toolbar ending at 50, the margin of
  // 12 is kept below the toolbar: top becomes max(12, 50 + 12 - 0) = 62, which leaves at most 138
  // for the text.
  double top = inside.minY();
  if (toolbarCard_ && toolbarCard_->superview()) {
    const double toolbarBottom =
        canvasView_->convertRectFrom(toolbarCard_->frame(), toolbarCard_->superview().get()).maxY();
    top = std::max(top, toolbarBottom + inside.minY() - preview.frame.minY());
  }
  const double textHeight =
      mousePreviewLabel_->sizeThatFits({inside.width(), std::numeric_limits<double>::max()}).height;
  // Should the toolbar reach past the label area, inside.maxY() - top is negative, and the outer
  // max makes the height 0.
  mousePreviewLabel_->setFrame(
      {inside.minX(), top, inside.width(), std::max(0.0, std::min(textHeight, inside.maxY() - top))});
  canvasView_->bringSubviewToFront(mousePreviewOverlayView_);
}

// Copies the model's plan settings into the widgets and then applies the section state. It writes
// in one direction only; changes made by the user travel back through the sender methods.
void StreamKeyboardLayoutEditorViewController::loadPlanState() {
  const PlanSettingsValues& values = model_.settingsValues();
  panels_->mouseModeControl->setSelectedSegmentIndex(int(values.mouseModeIndex));
  panels_->controlAreaControl->setSelectedSegmentIndex(int(values.controlAreaIndex));
  panels_->autoHideSwitch->setOn(values.autoHideVirtualKeys);
  panels_->disableGameClickSwitch->setOn(values.disableGameClick);
  panels_->disableZoomSwitch->setOn(values.disableZoom);
  updateMouseSensitivityControls();
  refreshAutoHideKeySettingsState();
  applyCurrentSectionState();
}

// Sets the sliders as well as the labels, so that both show the value held by the model and not
// the raw position of a drag.
void StreamKeyboardLayoutEditorViewController::updateMouseSensitivityControls() {
  const PlanSettingsValues& values = model_.settingsValues();
  panels_->mouseXSensitivitySlider->setValue(float(values.mouseXSliderValue));
  panels_->mouseYSensitivitySlider->setValue(float(values.mouseYSliderValue));
  panels_->mouseXSensitivityValueLabel->setText(values.mouseXSensitivityLabel());
  panels_->mouseYSensitivityValueLabel->setText(values.mouseYSensitivityLabel());
}

void StreamKeyboardLayoutEditorViewController::refreshAutoHideKeySettingsState() {
  const StreamKeyboardEditorAutoHideEntryRow row = model_.autoHideKeySettingsEntryRow();
  // Hidden, the row also gives up its height: no blank row at the card's end.
  panels_->autoHideKeySettingsRow->setHidden(!row.rowShown);
  panels_->autoHideKeySettingsRow->updateConstraints([&](ui::layout::ConstraintMaker& make) {
    make.height.equalTo(row.rowShown ? StreamKeyboardEditorWidgetKit::kSettingsRowHeight : 0);
  });
  // The model can withdraw the overlay together with its entry row. If the overlay was never
  // opened, this call does nothing.
  if (row.overlayHidden) hideAutoHideKeySettingsOverlay();
  const auto& button = panels_->autoHideKeySettingsButton;
  button->setEnabled(row.buttonEnabled);
  button->setAlpha(row.buttonAlpha);
  button->setTitleColor(gfx::Color::kWhite);
  button->setTitle(row.buttonTitle);
  button->setFont(gfx::Font::system(13, gfx::FontWeight::kMedium));
  panels_->autoHideKeySettingsBlock->setAlpha(1);
}

// Switches the look and focus of the name field; whether an edit is running is decided by the
// model beforehand. The field stays enabled in both modes, so a tap on it can start an edit.
void StreamKeyboardLayoutEditorViewController::updateSelectedNameEditMode(bool editing) {
  const auto& field = selectedPropertyNameField_;
  field->setEnabled(true);
  field->setUserInteractionEnabled(true);
  field->setTextColor(gfx::Color::kWhite);
  if (editing) {
    field->setTintColor(kEditorAccent);
    selectedPropertyNamePill_->layer()->setBorderColor(kEditorAccent);
    field->setClearButtonMode(ui::TextFieldViewMode::kWhileEditing);
    // Taking the focus can call textFieldDidBeginEditing. The model already counts as editing by
    // then, so no second edit is started.
    if (!field->isFirstResponder()) field->becomeFirstResponder();
    field->selectAll();
    // A tap that began the edit places its caret after this: select again once it is over.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::DispatchQueue::main().async([weak] {
      auto self = std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock());
      // The edit may have ended before this block runs, so the model and the focus are checked
      // again; otherwise text would be selected in a field no longer being edited.
      if (self && self->model_.selectedNameEditing() &&
          self->selectedPropertyNameField_->isFirstResponder())
        self->selectedPropertyNameField_->selectAll();
    });
  } else {
    field->setTintColor(gfx::Color::kClear);
    selectedPropertyNamePill_->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.08));
    field->setClearButtonMode(ui::TextFieldViewMode::kNever);
    // The property bar calls this once the model has left editing, so an end-of-editing call
    // caused by giving up the focus copies no text into the model.
    if (field->isFirstResponder()) field->resignFirstResponder();
  }
}

// ---- Senders ----

void StreamKeyboardLayoutEditorViewController::sectionButtonTapped(ui::Control& sender) {
  // The button's tag must carry the section number by which the model and sectionButtons_ know it.
  applyRefresh(model_.sectionButtonTapped(sender.tag()));
}

void StreamKeyboardLayoutEditorViewController::bottomSheetCloseAction() {
  applyRefresh(model_.bottomSheetCloseAction());
}

void StreamKeyboardLayoutEditorViewController::keyboardKeyButtonTapped(ui::Control& sender) {
  // The visible title is sent along with the identifier, since recorded hot key names are matched
  // against titles. A sender that is not a button yields an empty title.
  auto* button = dynamic_cast<ui::Button*>(&sender);
  const std::string title =
      button ? button->titleForState(ui::kControlStateNormal).value_or("") : std::string();
  applyRefresh(
      model_.keyboardKeyButtonTapped(sender.accessibilityIdentifier(), title, canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::mouseActionTapped(ui::Control& sender) {
  applyRefresh(model_.mouseActionTapped(sender.accessibilityIdentifier(), canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::rockerModeTapped(ui::Control& sender) {
  applyRefresh(model_.rockerModeTapped(sender.accessibilityIdentifier(), canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::addHotKeyAction() {
  applyRefresh(model_.addHotKeyAction());
}

void StreamKeyboardLayoutEditorViewController::cancelHotKeySelection() {
  applyRefresh(model_.cancelHotKeySelection());
}

void StreamKeyboardLayoutEditorViewController::saveHotKeySelection() {
  applyRefresh(model_.saveHotKeySelection(canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::mouseOptionChanged(ui::Control&) {
  // Both segmented controls are read whichever one changed, so a single handler serves them and
  // the model gets a matching pair.
  applyRefresh(model_.mouseOptionChanged(panels_->mouseModeControl->selectedSegmentIndex(),
                                         panels_->controlAreaControl->selectedSegmentIndex()));
}

void StreamKeyboardLayoutEditorViewController::mouseSensitivityChanged(ui::Control& sender) {
  auto* slider = dynamic_cast<ui::Slider*>(&sender);
  if (!slider) return;
  // The X slider is recognised by its pointer, and any other slider counts as Y. Only these two
  // may be connected to this method.
  applyRefresh(model_.mouseSensitivityChanged(slider == panels_->mouseXSensitivitySlider.get(),
                                              slider->value()));
}

void StreamKeyboardLayoutEditorViewController::settingsSwitchChanged(ui::Control& sender) {
  auto* toggle = dynamic_cast<ui::Switch*>(&sender);
  if (!toggle) return;
  StreamKeyboardEditorSwitch which;
  if (toggle == panels_->autoHideSwitch.get()) {
    which = StreamKeyboardEditorSwitch::kAutoHide;
  } else if (toggle == panels_->disableGameClickSwitch.get()) {
    which = StreamKeyboardEditorSwitch::kDisableGameClick;
  } else if (toggle == panels_->disableZoomSwitch.get()) {
    which = StreamKeyboardEditorSwitch::kDisableZoom;
  } else {
    // An unknown switch leaves here, before the still unset value of which could be read.
    return;
  }
  applyRefresh(model_.settingsSwitchChanged(which, toggle->isOn()));
}

void StreamKeyboardLayoutEditorViewController::autoHideKeySettingsAction() {
  if (model_.canShowAutoHideKeySettingsOverlay()) showAutoHideKeySettingsOverlay();
}

// Builds the overlay at the first call and uses it again afterwards. The controller owns the
// overlay, so the callbacks hold only a weak reference; a strong one would keep both alive.
void StreamKeyboardLayoutEditorViewController::showAutoHideKeySettingsOverlay() {
  if (!autoHideOverlay_) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] {
      return std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock());
    };
    StreamKeyboardAutoHideKeySettingsOverlayActions actions;
    actions.displayName = [self](std::string_view identifier) {
      auto editor = self();
      return editor ? editor->model_.displayNameForIdentifier(identifier) : std::string();
    };
    // A row's switch writes its own item, never the first one with its identifier.
    actions.keyToggled = [self](const std::shared_ptr<VirtualControlItem>& item, bool on) {
      if (auto editor = self())
        editor->applyRefresh(editor->model_.autoHideKeyToggleChanged(item, on));
    };
    autoHideOverlay_ =
        std::make_shared<StreamKeyboardAutoHideKeySettingsOverlay>(view(), *kit_, actions);
  }
  // The list is fetched at each showing, because controls may have been added, deleted or renamed
  // since the last one.
  autoHideOverlay_->show(model_.visibleControlItemsForAutoHideSettings());
}

void StreamKeyboardLayoutEditorViewController::hideAutoHideKeySettingsOverlay() {
  if (autoHideOverlay_) autoHideOverlay_->hide();
}

const std::shared_ptr<ui::Button>&
StreamKeyboardLayoutEditorViewController::selectedPressModeButton(const std::string& mode) const {
  // The method returns a reference, so an unknown mode needs an empty pointer that outlives the
  // call.
  static const std::shared_ptr<ui::Button> none;
  auto found = selectedPressModeButtons_.find(mode);
  return found == selectedPressModeButtons_.end() ? none : found->second;
}

void StreamKeyboardLayoutEditorViewController::selectedSizeChanged(ui::Control& sender) {
  auto* slider = dynamic_cast<ui::Slider*>(&sender);
  if (!slider) return;
  applyRefresh(model_.selectedSizeChanged(slider->value(), canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::selectedAlphaChanged(ui::Control& sender) {
  auto* slider = dynamic_cast<ui::Slider*>(&sender);
  if (!slider) return;
  applyRefresh(model_.selectedAlphaChanged(slider->value()));
}

void StreamKeyboardLayoutEditorViewController::selectedPressModeTapped(ui::Control& sender) {
  applyRefresh(model_.selectedPressModeTapped(sender.accessibilityIdentifier()));
}

void StreamKeyboardLayoutEditorViewController::selectedPropertySliderTouchDown() {
  // The strip must not take the slider's drag.
  selectedPropertyScrollView_->setScrollEnabled(false);
}

// Undoes the lock set at touch-down by measuring again instead of simply enabling the strip, so
// one whose content fits stays fixed.
void StreamKeyboardLayoutEditorViewController::selectedPropertySliderTouchUp() {
  updateSelectedPropertyScrollState();
}

void StreamKeyboardLayoutEditorViewController::deleteSelectedControlAction() {
  // Hands over the typed name while the item is still selected, before the model deals with the
  // deletion.
  selectedNameEditingChanged();
  applyRefresh(model_.deleteSelectedControlAction());
}

// Copies the field's text to the model while a name is being edited. The handlers that may end an
// edit or change the selection call it first, so the model holds the latest typing. Outside an
// edit it does nothing, so a name merely on display is not taken for input.
void StreamKeyboardLayoutEditorViewController::selectedNameEditingChanged() {
  if (model_.selectedNameEditing())
    model_.setSelectedNameFieldText(selectedPropertyNameField_->text());
}

void StreamKeyboardLayoutEditorViewController::selectedNameEditingDidEnd() {
  selectedNameEditingChanged();
  applyRefresh(model_.selectedNameEditingDidEnd());
}

void StreamKeyboardLayoutEditorViewController::selectedPropertyNamePillTapped(
    ui::TapGestureRecognizer& recognizer) {
  if (recognizer.state() != ui::GestureRecognizerState::kEnded || !model_.selectedItem()) return;
  // With an edit already running, a tap only brings the keyboard back; starting anew would replace
  // the typed text.
  if (model_.selectedNameEditing()) {
    selectedPropertyNameField_->becomeFirstResponder();
  } else {
    beginSelectedNameEditing();
  }
}

void StreamKeyboardLayoutEditorViewController::beginSelectedNameEditing() {
  // The model may refuse the edit, and then the field and the focus are left as they were.
  if (!model_.beginSelectedNameEditing()) return;
  // The text goes in before the mode is switched, because switching selects the whole text and a
  // later write could undo that.
  selectedPropertyNameField_->setText(model_.selectedNameFieldText());
  updateSelectedNameEditMode(true);
}

void StreamKeyboardLayoutEditorViewController::commitSelectedNameEditing() {
  selectedNameEditingChanged();
  EditorRefresh refresh = EditorRefresh::kNone;
  // Read before the commit, which can end the edit. The added kPropertyBar flag then takes the
  // field out of its editing look; without a running edit no such refresh is added.
  const bool wasEditing = model_.selectedNameEditing();
  model_.commitSelectedNameEditing(&refresh);
  if (wasEditing) refresh |= EditorRefresh::kPropertyBar;
  applyRefresh(refresh);
}

void StreamKeyboardLayoutEditorViewController::handleControlTap(
    ui::TapGestureRecognizer& recognizer) {
  auto control = std::dynamic_pointer_cast<VirtualControlLayoutControlView>(recognizer.view());
  if (!control || recognizer.state() != ui::GestureRecognizerState::kEnded) return;
  selectedNameEditingChanged();
  applyRefresh(model_.handleControlTap(control->item()));
}

void StreamKeyboardLayoutEditorViewController::handleControlPan(
    ui::PanGestureRecognizer& recognizer) {
  auto control = std::dynamic_pointer_cast<VirtualControlLayoutControlView>(recognizer.view());
  if (!control) return;
  selectedNameEditingChanged();
  // Measured in the canvas, which stays still, because the control itself moves under the finger.
  const gfx::Point translation = recognizer.translationInView(canvasView_.get());
  const auto state = recognizer.state();
  applyRefresh(model_.handleControlPan(control->item(), panStateFor(state), translation,
                                       canvasGeometry()));
  // The movement that started the pan is applied by the first change: only what was applied is
  // taken off.
  if (state == ui::GestureRecognizerState::kChanged || state == ui::GestureRecognizerState::kEnded)
    recognizer.setTranslation({0, 0}, canvasView_.get());
}

void StreamKeyboardLayoutEditorViewController::handleCanvasTap(
    ui::TapGestureRecognizer& recognizer) {
  if (recognizer.state() != ui::GestureRecognizerState::kEnded) return;
  selectedNameEditingChanged();
  // Converted to canvas coordinates, the same space in which the model's control frames are given.
  const gfx::Point location = recognizer.locationInView(canvasView_.get());
  applyRefresh(model_.handleCanvasTap(location, canvasGeometry()));
}

// ---- Name field ----

bool StreamKeyboardLayoutEditorViewController::textFieldShouldBeginEditing(ui::TextField& field) {
  // The rules below are for the name in the property bar; any other field with this delegate may
  // be edited freely.
  if (&field != selectedPropertyNameField_.get()) return true;
  return model_.nameFieldShouldBeginEditing();
}

void StreamKeyboardLayoutEditorViewController::textFieldDidBeginEditing(ui::TextField& field) {
  // The field can gain focus by a direct tap, without the pill's handler, and the edit then starts
  // here. When beginSelectedNameEditing itself caused the focus, the model is already editing and
  // the check stops a second start.
  if (&field == selectedPropertyNameField_.get() && !model_.selectedNameEditing())
    beginSelectedNameEditing();
}

bool StreamKeyboardLayoutEditorViewController::shouldChangeCharactersInRange(
    ui::TextField& field, ui::TextRange range, const std::string& replacement) {
  if (&field != selectedPropertyNameField_.get()) return true;
  return rules::nameFieldShouldChangeCharacters(field.text(), range.location, range.length,
                                                replacement);
}

bool StreamKeyboardLayoutEditorViewController::textFieldShouldReturn(ui::TextField& field) {
  if (&field != selectedPropertyNameField_.get()) {
    field.resignFirstResponder();
    return true;
  }
  // The keyboard is put away by the property bar refresh that follows the commit, so the focus is
  // not given up here directly.
  commitSelectedNameEditing();
  return true;
}

// ---- Close and save ----

void StreamKeyboardLayoutEditorViewController::closeAction() {
  // The check also commits a name still being typed, so that text counts as a change before the
  // question is decided.
  if (!hasUnsavedChanges()) {
    dismissEditor();
  } else {
    presentSaveBeforeClosingAlert();
  }
}

// Not a plain query: it ends a running name edit first. The geometry goes along so that the model
// can judge the layout against the present canvas.
bool StreamKeyboardLayoutEditorViewController::hasUnsavedChanges() {
  commitSelectedNameEditing();
  return model_.shouldPromptForSaveBeforeClosing(canvasGeometry());
}

void StreamKeyboardLayoutEditorViewController::resetAction() {
  // Passes on the typed text first, so the model knows the state of the edit when it resets.
  selectedNameEditingChanged();
  applyRefresh(model_.resetAction(canvasGeometry()));
}

void StreamKeyboardLayoutEditorViewController::presentSaveBeforeClosingAlert() {
  auto alert = std::make_shared<ui::AlertController>("保存方案", "是否保存当前方案后返回列表？",
                                                     ui::AlertControllerStyle::kAlert);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto self = [weak] {
    return std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock());
  };
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::kCancel));
  // Leaves without calling the save handler, so the edits are given up.
  alert->addAction(std::make_shared<ui::AlertAction>("不保存", ui::AlertActionStyle::kDestructive,
                                                     [self](ui::AlertAction&) {
                                                       if (auto editor = self())
                                                         editor->dismissEditor();
                                                     }));
  alert->addAction(std::make_shared<ui::AlertAction>(
      "保存", ui::AlertActionStyle::kDefault, [weak](ui::AlertAction&) {
        // Put off to the main queue so that this alert's handler returns first; saveAction
        // presents another alert from the same controller.
        base::DispatchQueue::main().async([weak] {
          if (auto editor =
                  std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock()))
            editor->saveAction();
        });
      }));
  present(alert, true);
}

void StreamKeyboardLayoutEditorViewController::saveAction() {
  // A control name still in the field becomes part of the plan before the plan's own name is asked
  // for.
  commitSelectedNameEditing();
  presentSaveNameAlertWithSuggestedName(kit::trim(model_.editingPlan()->name()), "");
}

void StreamKeyboardLayoutEditorViewController::presentSaveNameAlertWithSuggestedName(
    const std::string& suggested, const std::string& message) {
  auto alert =
      std::make_shared<ui::AlertController>("保存方案", message, ui::AlertControllerStyle::kAlert);
  alert->addTextField([&suggested](ui::TextField& field) {
    field.setPlaceholder("请输入方案名称");
    field.setClearButtonMode(ui::TextFieldViewMode::kWhileEditing);
    field.setReturnKeyType(ui::ReturnKeyType::kDone);
    // The return key stays usable on an empty field. An empty name is caught after the tap on save
    // instead, by asking again.
    field.setEnablesReturnKeyAutomatically(false);
    field.setText(suggested);
  });
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The alert holds both the field and the actions, so the save handler keeps a weak reference and
  // does not extend the field's life.
  std::weak_ptr<ui::TextField> weakField = alert->textFields().front();
  using Self = StreamKeyboardLayoutEditorViewController;
  alert->addAction(std::make_shared<ui::AlertAction>("取消", ui::AlertActionStyle::kCancel));
  auto save = std::make_shared<ui::AlertAction>(
      "保存", ui::AlertActionStyle::kDefault, [weak, weakField](ui::AlertAction&) {
        auto field = weakField.lock();
        // Read at once and copied into the deferred block, as the alert and its field may be gone
        // when that block runs.
        const std::string text = field ? field->text() : std::string();
        const std::string name = kit::trim(text);
        base::DispatchQueue::main().async([weak, text, name] {
          auto editor = std::static_pointer_cast<Self>(weak.lock());
          if (!editor) return;
          // A name of blanks only is empty after trimming, so the prompt returns with a message
          // and the text exactly as typed. Otherwise the trimmed form is saved: " A " becomes "A".
          if (name.empty()) {
            editor->presentSaveNameAlertWithSuggestedName(text, "请输入方案名称");
          } else {
            editor->completeSaveWithRequestedName(name);
          }
        });
      });
  alert->addAction(save);
  alert->setPreferredAction(save);

  // The field must have the keyboard even when the presentation takes it elsewhere.
  std::weak_ptr<ui::AlertController> weakAlert = alert;
  auto focus = [weakAlert, weakField] {
    auto shown = weakAlert.lock();
    auto field = weakField.lock();
    if (!shown || !field) return;
    shown->view()->layoutIfNeeded();
    if (!field->isFirstResponder()) field->becomeFirstResponder();
  };
  // Tries three times for the keyboard: when the presentation completes, on the next turn of the
  // main queue, and after the retry delay. Each attempt does nothing if the field already has the
  // focus.
  present(alert, true, [focus, weakAlert, weakField] {
    focus();
    base::DispatchQueue::main().async(focus);
    base::DispatchQueue::main().after(kPromptFocusRetryDelay, [weakAlert, weakField] {
      auto shown = weakAlert.lock();
      auto field = weakField.lock();
      // By the last attempt the user may have closed the prompt; the check for a presenter keeps
      // the keyboard from opening for an alert no longer on screen.
      if (!shown || !field || !shown->presentingViewController()) return;
      if (!field->isFirstResponder()) field->becomeFirstResponder();
    });
  });
}

void StreamKeyboardLayoutEditorViewController::completeSaveWithRequestedName(
    const std::string& name) {
  // Another presentation has to be gone before a failure alert can be shown or the editor
  // dismissed. It is closed first, and the method calls itself again from the completion with its
  // own copy of the name, so the save below runs once.
  if (presentedViewController()) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dismiss(true, [weak, name] {
      if (auto self =
              std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock()))
        self->completeSaveWithRequestedName(name);
    });
    return;
  }
  std::shared_ptr<VirtualControlLayoutPlan> saved = model_.completeSave(name, canvasGeometry());
  // Without a handler the save counts as successful. A handler reports failure by returning false,
  // and the editor then stays open.
  if (saveHandler_ && !saveHandler_(saved)) {
    // Nothing was stored: the edits stay, and the user is told.
    presentPlanSaveFailedAlert(*this);
    return;
  }
  // The plan has just been handed over: no save question.
  if (closeAfterSave_) dismissEditor();
}

// Chooses the way out by how the editor was shown. If it is the root of a presented navigation
// controller, that whole controller is dismissed; if it was presented alone, it dismisses itself;
// otherwise it is popped, or only the handler is called when there is no navigation controller.
void StreamKeyboardLayoutEditorViewController::dismissEditor() {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Runs after the dismissal, when the controller may already be gone; the weak reference then
  // makes it do nothing.
  auto told = [weak] {
    auto self = std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock());
    if (self && self->dismissHandler_) self->dismissHandler_();
  };
  std::shared_ptr<ui::NavigationController> navigation = navigationController();
  if (navigation && navigation->viewControllers().front().get() == this &&
      navigation->presentingViewController()) {
    navigation->dismiss(true, told);
  } else if (!navigation && presentingViewController()) {
    dismiss(true, told);
  } else {
    // Popping is given no completion here, so the handler is called before it, while the
    // controller is certainly alive. In the two branches above it is called after the dismissal.
    if (dismissHandler_) dismissHandler_();
    if (navigation) navigation->popViewController(true);
  }
}

}  // namespace farview
