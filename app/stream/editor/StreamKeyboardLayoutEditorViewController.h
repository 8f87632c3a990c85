// The key-layout editor's screen: a toolbar of section tabs over a canvas showing the plan's
// controls, the keyboard, mouse, direction and settings panels, and a property card for the
// selected control. Every decision is the model's (StreamKeyboardLayoutEditorModel); the screen
// forwards each user action to it and redraws what the returned EditorRefresh flags name.
//
// The editor never writes the plan library: "保存" asks for a name, then hands a copy of the
// edited plan to `saveHandler`, whose owner stores it and says whether it did; with
// `closeAfterSave` the editor then closes. A save that was not stored keeps the editor open with
// its edits and shows "保存失败". Closing with unsaved changes asks first. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stream/editor/StreamKeyboardEditorPanels.h"
#include "stream/editor/StreamKeyboardEditorWidgetKit.h"
#include "stream/editor/StreamKeyboardLayoutEditorModel.h"
#include "stream/editor/VirtualControlLayoutControlView.h"
#include "ui/control/TextField.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/ViewController.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/TapGestureRecognizer.h"
#include "ui/view/ViewConstraint.h"

namespace farview {

class StreamKeyboardAutoHideKeySettingsOverlay;

// A control view's preview opacity: `alpha` held to [0.30, 0.68], or [0.42, 0.78] emphasised.
double StreamKeyboardEditorPreviewAlpha(bool emphasised, double alpha);

class StreamKeyboardLayoutEditorViewController : public ui::ViewController,
                                                 public ui::TextFieldDelegate {
 public:
  // Returns whether the plan was stored.
  using SaveHandler = std::function<bool(std::shared_ptr<VirtualControlLayoutPlan>)>;

  // Edits a copy of `plan` (the default plan when null); builds nothing yet.
  explicit StreamKeyboardLayoutEditorViewController(const VirtualControlLayoutPlan* plan);
  ~StreamKeyboardLayoutEditorViewController() override;

  void setSaveHandler(SaveHandler handler) { saveHandler_ = std::move(handler); }
  void setDismissHandler(std::function<void()> handler) { dismissHandler_ = std::move(handler); }
  // Whether a save also closes the editor (the plan library closes it itself).
  bool closeAfterSave() const { return closeAfterSave_; }
  void setCloseAfterSave(bool close) { closeAfterSave_ = close; }

  const std::shared_ptr<const VirtualControlLayoutPlan>& sourcePlan() const {
    return model_.sourcePlan();
  }
  const std::shared_ptr<VirtualControlLayoutPlan>& editingPlan() const {
    return model_.editingPlan();
  }
  const StreamKeyboardLayoutEditorModel& model() const { return model_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // "返回" and "取消": closes, asking first when there is something to save.
  void closeAction();
  // Whether closing now would lose edits (what "返回" asks about); a name being typed counts.
  bool hasUnsavedChanges();
  // "保存": asks for the plan's name.
  void saveAction();
  // "恢复": throws every edit away.
  void resetAction();
  // Saves under `name` (trimmed; the naming rules of a save apply); a prompt still shown is
  // dismissed first and the save runs once it has gone.
  void completeSaveWithRequestedName(const std::string& name);
  // Takes the editor off screen by the way it came, then tells the dismiss handler.
  void dismissEditor();

  // The one refresh after each model transition.
  void applyRefresh(EditorRefresh refresh);
  // Panels, sheet, tab styles, selection look, combination row, auto-hide row and preview for
  // the model's section.
  void applyCurrentSectionState();

  // Where the canvas is, as last laid out.
  CanvasGeometry canvasGeometry() const;
  bool usesCompactLayout() const { return compact_; }

  // Text field delegate: the control-name field keeps to the naming rules; others are free.
  bool textFieldShouldBeginEditing(ui::TextField& field) override;
  void textFieldDidBeginEditing(ui::TextField& field) override;
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(ui::TextField& field) override;

  // ---- Views, for the tests ----
  const std::shared_ptr<ui::View>& toolbarCard() const { return toolbarCard_; }
  const std::shared_ptr<StreamKeyboardEditorTabHighlightView>& toolbarSelectionView() const {
    return toolbarSelectionView_;
  }
  const std::map<int64_t, std::shared_ptr<ui::Button>>& sectionButtons() const {
    return sectionButtons_;
  }
  const std::shared_ptr<ui::Button>& resetButton() const { return resetButton_; }
  const std::shared_ptr<ui::Button>& cancelToolbarButton() const { return cancelToolbarButton_; }
  const std::shared_ptr<ui::Button>& saveToolbarButton() const { return saveToolbarButton_; }
  const std::shared_ptr<ui::View>& bottomSheetCard() const { return bottomSheetCard_; }
  const std::shared_ptr<ui::View>& bottomSheetHandleView() const { return bottomSheetHandleView_; }
  const std::shared_ptr<ui::Label>& bottomSheetTitleLabel() const { return bottomSheetTitleLabel_; }
  const std::shared_ptr<ui::Button>& bottomSheetCloseButton() const {
    return bottomSheetCloseButton_;
  }
  const std::shared_ptr<ui::View>& bottomSheetSeparatorView() const {
    return bottomSheetSeparatorView_;
  }
  const std::shared_ptr<ui::View>& bottomSheetContentView() const {
    return bottomSheetContentView_;
  }
  const std::shared_ptr<ui::layout::ViewConstraint>& bottomSheetHeightConstraint() const {
    return bottomSheetHeightConstraint_;
  }
  const std::shared_ptr<ui::View>& buttonPanel() const { return buttonPanel_; }
  const std::shared_ptr<ui::View>& mousePanel() const { return mousePanel_; }
  const std::shared_ptr<ui::View>& rockerPanel() const { return rockerPanel_; }
  const std::shared_ptr<ui::View>& settingsPanel() const { return settingsPanel_; }
  const StreamKeyboardEditorPanels& panels() const { return *panels_; }
  const std::shared_ptr<ui::View>& selectedPropertyCard() const { return selectedPropertyCard_; }
  const std::shared_ptr<ui::ScrollView>& selectedPropertyScrollView() const {
    return selectedPropertyScrollView_;
  }
  const std::shared_ptr<ui::View>& selectedPropertyContentView() const {
    return selectedPropertyContentView_;
  }
  const std::shared_ptr<ui::View>& selectedPropertyNamePill() const {
    return selectedPropertyNamePill_;
  }
  const std::shared_ptr<ui::TextField>& selectedPropertyNameField() const {
    return selectedPropertyNameField_;
  }
  const std::shared_ptr<ui::Slider>& selectedSizeSlider() const { return selectedSizeSlider_; }
  const std::shared_ptr<ui::Label>& selectedSizeValueLabel() const {
    return selectedSizeValueLabel_;
  }
  const std::shared_ptr<ui::Slider>& selectedAlphaSlider() const { return selectedAlphaSlider_; }
  const std::shared_ptr<ui::Label>& selectedAlphaValueLabel() const {
    return selectedAlphaValueLabel_;
  }
  const std::shared_ptr<ui::Button>& deleteSelectedButton() const { return deleteSelectedButton_; }
  const std::shared_ptr<ui::View>& selectedPressModeRow() const { return selectedPressModeRow_; }
  // "click", "lock", "movable".
  const std::shared_ptr<ui::Button>& selectedPressModeButton(const std::string& mode) const;
  const std::shared_ptr<ui::View>& canvasView() const { return canvasView_; }
  const std::shared_ptr<ui::View>& mousePreviewOverlayView() const {
    return mousePreviewOverlayView_;
  }
  const std::shared_ptr<ui::Label>& mousePreviewLabel() const { return mousePreviewLabel_; }
  // One view per shown working item, in list order.
  const std::vector<std::shared_ptr<VirtualControlLayoutControlView>>& canvasControlViews() const {
    return canvasControlViews_;
  }
  // The view of the selected control, or null.
  std::shared_ptr<VirtualControlLayoutControlView> selectedControlView() const;
  // The auto-hide key overlay: made at its first showing, then kept (its rows are remade at
  // every showing).
  const std::shared_ptr<StreamKeyboardAutoHideKeySettingsOverlay>& autoHideKeySettingsOverlay()
      const {
    return autoHideOverlay_;
  }

 private:
  // Build (StreamKeyboardLayoutEditorViewControllerBuild.cpp).
  void buildUI();
  std::shared_ptr<ui::View> buildCanvasCard();
  std::shared_ptr<ui::View> buildToolbarCard();
  std::shared_ptr<ui::Button> toolbarSectionButtonWithTitle(const std::string& title,
                                                            const std::string& imageName,
                                                            const std::string& selectedImageName,
                                                            int64_t section);
  std::shared_ptr<ui::View> buildBottomSheetCard();
  std::shared_ptr<ui::View> buildSelectedPropertyCard();
  StreamKeyboardEditorWidgetActions widgetActions();
  StreamKeyboardEditorPanelActions panelActions();
  // A control action calling `method` on this editor while it lives.
  StreamKeyboardEditorControlAction senderAction(
      void (StreamKeyboardLayoutEditorViewController::*method)(ui::Control&));
  ui::Control::Action plainAction(void (StreamKeyboardLayoutEditorViewController::*method)());

  // Refresh.
  void rebuildCanvasControls();
  void layoutCanvasControls();
  void layoutToolbarSelectionView();
  void updateSectionButtonStyles();
  void updateModeButtonStyles();
  void updateButtonSelectionButtonStyles();
  void updateHotKeySelectionUI();
  void refreshCanvasControlSelectionState();
  void refreshSelectedControl();
  void refreshSelectedPropertyBar();
  void stylePropertyModeButton(ui::Button* button, bool selected);
  void updateSelectedPropertyScrollState();
  void updateMousePreviewOverlay();
  void loadPlanState();
  void updateMouseSensitivityControls();
  void refreshAutoHideKeySettingsState();
  void updateSelectedNameEditMode(bool editing);

  // Senders.
  void sectionButtonTapped(ui::Control& sender);
  void bottomSheetCloseAction();
  void keyboardKeyButtonTapped(ui::Control& sender);
  void mouseActionTapped(ui::Control& sender);
  void rockerModeTapped(ui::Control& sender);
  void addHotKeyAction();
  void cancelHotKeySelection();
  void saveHotKeySelection();
  void mouseOptionChanged(ui::Control& sender);
  void mouseSensitivityChanged(ui::Control& sender);
  void settingsSwitchChanged(ui::Control& sender);
  void autoHideKeySettingsAction();
  void showAutoHideKeySettingsOverlay();
  void hideAutoHideKeySettingsOverlay();
  void selectedSizeChanged(ui::Control& sender);
  void selectedAlphaChanged(ui::Control& sender);
  void selectedPressModeTapped(ui::Control& sender);
  void selectedPropertySliderTouchDown();
  void selectedPropertySliderTouchUp();
  void deleteSelectedControlAction();
  void selectedNameEditingChanged();
  void selectedNameEditingDidEnd();
  void selectedPropertyNamePillTapped(ui::TapGestureRecognizer& recognizer);
  void beginSelectedNameEditing();
  void commitSelectedNameEditing();
  void handleControlTap(ui::TapGestureRecognizer& recognizer);
  void handleControlPan(ui::PanGestureRecognizer& recognizer);
  void handleCanvasTap(ui::TapGestureRecognizer& recognizer);

  // Close and save.
  void presentSaveBeforeClosingAlert();
  void presentSaveNameAlertWithSuggestedName(const std::string& suggested,
                                             const std::string& message);

  StreamKeyboardLayoutEditorModel model_;
  SaveHandler saveHandler_;
  std::function<void()> dismissHandler_;
  bool closeAfterSave_ = true;
  bool compact_ = true;
  bool savedInteractivePopGestureEnabled_ = false;
  bool capturedInteractivePopGestureState_ = false;

  std::unique_ptr<StreamKeyboardEditorWidgetKit> kit_;
  std::unique_ptr<StreamKeyboardEditorPanels> panels_;

  std::shared_ptr<ui::View> toolbarCard_;
  std::shared_ptr<StreamKeyboardEditorTabHighlightView> toolbarSelectionView_;
  std::map<int64_t, std::shared_ptr<ui::Button>> sectionButtons_;
  std::shared_ptr<ui::Button> resetButton_;
  std::shared_ptr<ui::Button> cancelToolbarButton_;
  std::shared_ptr<ui::Button> saveToolbarButton_;

  std::shared_ptr<ui::View> bottomSheetCard_;
  std::shared_ptr<ui::View> bottomSheetHandleView_;
  std::shared_ptr<ui::Label> bottomSheetTitleLabel_;
  std::shared_ptr<ui::Button> bottomSheetCloseButton_;
  std::shared_ptr<ui::View> bottomSheetSeparatorView_;
  std::shared_ptr<ui::View> bottomSheetContentView_;
  std::shared_ptr<ui::layout::ViewConstraint> bottomSheetHeightConstraint_;
  std::shared_ptr<ui::layout::ViewConstraint> bottomSheetContentTopConstraint_;
  std::shared_ptr<ui::View> rockerPanel_;
  std::shared_ptr<ui::View> settingsPanel_;
  std::shared_ptr<ui::View> buttonPanel_;
  std::shared_ptr<ui::View> mousePanel_;

  std::shared_ptr<ui::View> selectedPropertyCard_;
  std::shared_ptr<ui::ScrollView> selectedPropertyScrollView_;
  std::shared_ptr<ui::View> selectedPropertyContentView_;
  std::shared_ptr<ui::View> selectedPropertyNamePill_;
  std::shared_ptr<ui::TextField> selectedPropertyNameField_;
  std::shared_ptr<ui::Slider> selectedSizeSlider_;
  std::shared_ptr<ui::Label> selectedSizeValueLabel_;
  std::shared_ptr<ui::Slider> selectedAlphaSlider_;
  std::shared_ptr<ui::Label> selectedAlphaValueLabel_;
  std::shared_ptr<ui::Button> deleteSelectedButton_;
  std::shared_ptr<ui::View> selectedPressModeRow_;
  std::map<std::string, std::shared_ptr<ui::Button>> selectedPressModeButtons_;

  std::shared_ptr<ui::View> canvasCard_;
  std::shared_ptr<ui::View> canvasView_;
  std::shared_ptr<ui::View> mousePreviewOverlayView_;
  std::shared_ptr<ui::Label> mousePreviewLabel_;
  std::vector<std::shared_ptr<VirtualControlLayoutControlView>> canvasControlViews_;

  std::shared_ptr<StreamKeyboardAutoHideKeySettingsOverlay> autoHideOverlay_;
};

// The editor as the self-test mode opens it.
class KeyboardLayoutEditorViewController : public StreamKeyboardLayoutEditorViewController {
 public:
  using StreamKeyboardLayoutEditorViewController::StreamKeyboardLayoutEditorViewController;
};

}  // namespace farview
