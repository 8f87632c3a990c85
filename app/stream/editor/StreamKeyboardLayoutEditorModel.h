// Everything the key-layout editor decides, without a window: the plan copies it edits, the
// working items its canvas shows, the selection, the open section, combination recording, the
// name edit, where new controls land, what each user action does to them, the plan settings, when
// closing must ask, and what a save hands over.
//
// The screen lays itself out, then passes the canvas bounds and the property card's bottom edge
// (CanvasGeometry) to every call that places, bounds or loads controls; it forwards each user
// action and applies the EditorRefresh flags the action returns. Working items are shared with
// the canvas views (one view per canvasItems() entry, holding that very item); plans leave the
// model only as copies. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/EdgeInsets.h"
#include "gfx/Rect.h"
#include "stream/editor/PlanFormRules.h"
#include "stream/editor/StreamKeyboardEditorPropertyRules.h"
#include "stream/plans/VirtualControlLayoutPlan.h"

namespace farview {

// What the screen must redo after an action.
enum class EditorRefresh : uint32_t {
  kNone = 0,
  // Throw the canvas views away, make one per canvasItems() entry, then as kCanvasLayout.
  kCanvasRebuild = 1u << 0,
  // Give every canvas view frameForItem(), then the mouse preview and the section state.
  kCanvasLayout = 1u << 1,
  // Panels, sheet, hint, button styles, the canvas selection look, the combination row, the
  // auto-hide entry row and the mouse preview, for currentSection().
  kSectionState = 1u << 2,
  // The canvas selection look: each view's alpha and emphasis, the selected view in front.
  kSelectionLook = 1u << 3,
  // The selection and position labels.
  kSelectionInfo = 1u << 4,
  // The property card from selectedItem() (hidden without one).
  kPropertyBar = 1u << 5,
  // The selected control's view redraws from its item and takes frameForItem().
  kSelectedControl = 1u << 6,
  // The combination recording row and the key buttons' selected look.
  kHotKeySelection = 1u << 7,
  // Every settings control from settingsValues(), then labels, entry row and section state.
  kPlanSettings = 1u << 8,
  // The two sensitivity sliders and labels from settingsValues().
  kSensitivityLabels = 1u << 9,
  // The auto-hide entry row from autoHideKeySettingsEntryRow().
  kAutoHideEntry = 1u << 10,
  // The region-mouse preview from mousePreview().
  kMousePreview = 1u << 11,
  // The toolbar highlight behind the current section's button.
  kToolbarHighlight = 1u << 12,
  // A selection change: look, labels, key button styles and property card.
  kSelection = kSelectionLook | kSelectionInfo | kPropertyBar,
};

constexpr EditorRefresh operator|(EditorRefresh a, EditorRefresh b) {
  return static_cast<EditorRefresh>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr EditorRefresh& operator|=(EditorRefresh& a, EditorRefresh b) { return a = a | b; }
// True when every flag of `flags` is set in `refresh`.
constexpr bool hasRefresh(EditorRefresh refresh, EditorRefresh flags) {
  return (static_cast<uint32_t>(refresh) & static_cast<uint32_t>(flags)) ==
         static_cast<uint32_t>(flags);
}

// Where the canvas is, as the screen last laid it out.
struct CanvasGeometry {
  // The canvas's bounds: the space of every frame of the model.
  gfx::Rect canvasBounds;
  // The bottom edge of the property card's frame (new controls go below it).
  double propertyCardMaxY = 0;
};

// Sizes of the editor's chrome, compact or regular.
struct StreamKeyboardEditorLayoutMetrics {
  double toolbarCardHeight;
  double keyboardPanelHeaderHeight;
  double keyboardPanelRowHeight;
  double keyboardPanelRowSpacing;
  gfx::EdgeInsets keyboardPanelContentInsets;
  // Insets + header + 6 rows + 5 spacings.
  double keyboardPanelHeight;
  double settingsSheetHeight;
  double rockerSheetHeight;
  double keysSheetHeight;
};

// The auto-hide entry row of the settings section.
struct StreamKeyboardEditorAutoHideEntryRow {
  bool rowShown = false;      // only while the auto-hide switch is on
  bool overlayHidden = true;  // the key overlay closes when the switch goes off
  std::string buttonTitle;    // "管理", or "暂无按键" without a visible control
  bool buttonEnabled = false;
  double buttonAlpha = 0.55;
};

enum class StreamKeyboardEditorPanState { kBegan, kChanged, kEnded, kOther };

enum class StreamKeyboardEditorSwitch { kAutoHide, kDisableGameClick, kDisableZoom };

class StreamKeyboardLayoutEditorModel {
 public:
  // Edits copies of `plan` (the default plan when null); `plan` itself is never changed.
  explicit StreamKeyboardLayoutEditorModel(const VirtualControlLayoutPlan* plan);

  // ---- Layout ----

  // Compact when the shorter side is at most 390; a view without a size measures the screen.
  static bool usesCompactEditorLayout(const gfx::Size& viewSize, const gfx::Size& screenSize);
  static StreamKeyboardEditorLayoutMetrics layoutMetrics(bool compact);
  // The bottom sheet's height for a section (settings, rocker, or keys and mouse).
  static double preferredBottomSheetHeight(int64_t section, bool compact);

  // A layout pass of the canvas. Without a size: nothing. Otherwise the source items are laid
  // out for the bounds; the first such pass loads the working items and asks for a rebuild, a
  // pass at an unchanged size only refreshes the preview and highlight, a new size re-places.
  EditorRefresh canvasDidLayout(const CanvasGeometry& geometry);
  // The frame of a working item on the canvas.
  gfx::Rect frameForItem(const VirtualControlItem& item, const CanvasGeometry& geometry) const;

  // ---- State ----

  const std::shared_ptr<const VirtualControlLayoutPlan>& sourcePlan() const { return sourcePlan_; }
  const std::shared_ptr<VirtualControlLayoutPlan>& editingPlan() const { return editingPlan_; }
  // nullopt until first loaded (and for a moment during a reset).
  const std::optional<VirtualControlItemList>& workingItems() const { return workingItems_; }
  // The working items that get a canvas view: those not hidden, in list order.
  VirtualControlItemList canvasItems() const;
  const StreamKeyboardEditorItemMap& sourceItemMap() const { return sourceItemMap_; }
  int64_t currentSection() const { return currentSection_; }
  const std::string& selectedRockerMode() const { return selectedRockerMode_; }
  bool comboSelectionMode() const { return comboSelectionMode_; }
  const std::vector<std::string>& pendingHotKeyNames() const { return pendingHotKeyNames_; }
  // The recorded titles joined by " + ".
  std::string pendingHotKeyText() const;
  bool selectedNameEditing() const { return selectedNameEditing_; }
  const std::string& selectedNameInitialValue() const { return selectedNameInitialValue_; }
  // While set (the screen writes the property card), size, opacity, press mode and the end of a
  // name edit are ignored.
  bool suppressSelectionControlEvents() const { return suppressSelectionControlEvents_; }
  void setSuppressSelectionControlEvents(bool suppress) {
    suppressSelectionControlEvents_ = suppress;
  }
  const gfx::Point& nextCustomControlOrigin() const { return nextCustomControlOrigin_; }
  bool hasNextCustomControlOrigin() const { return hasNextCustomControlOrigin_; }
  const gfx::Size& lastCanvasSize() const { return lastCanvasSize_; }
  const PlanSettingsValues& settingsValues() const { return settings_; }

  // The selected working item, or null.
  const std::shared_ptr<VirtualControlItem>& selectedItem() const { return selectedItem_; }
  // The property card's values for the selection.
  int64_t selectedSizeRate(const CanvasGeometry& geometry) const;
  int64_t selectedAlphaPercent() const;
  std::string selectedPressMode() const;

  // The control's own name, its gamepad name, or the identifier.
  std::string displayNameForIdentifier(std::string_view identifier) const;
  // The region-mouse preview for the current section and settings.
  StreamKeyboardEditorPropertyRules::MousePreview mousePreview(
      const CanvasGeometry& geometry) const;

  // ---- Working items ----

  // (Re)loads the working items from the editing plan for the canvas bounds.
  void loadWorkingItems(const CanvasGeometry& geometry);
  // The first working item with the identifier, or null.
  std::shared_ptr<VirtualControlItem> workingItemForIdentifier(std::string_view identifier) const;
  // Replaces the first working item with the item's identifier, else appends it. Items without
  // an identifier are ignored.
  void upsertWorkingItem(const std::shared_ptr<VirtualControlItem>& item);
  // A copy of the control as it was: the source plan's item (shown again), else the reference
  // values `fallback` (or the working item) carries. Null without either.
  std::shared_ptr<VirtualControlItem> restoreReferenceItemForIdentifier(
      std::string_view identifier, const std::shared_ptr<VirtualControlItem>& fallback) const;
  // Re-resolves the selection by the identifier it had (loading the items when needed); a
  // control that is no longer shown is no longer selected.
  EditorRefresh rebuildCanvasControls(const CanvasGeometry& geometry);

  // ---- New controls ----

  // A new control "<prefix>_<lowercase uuid>", sized (the fallback size when the size rule
  // gives none) and placed; not yet in the working list.
  std::shared_ptr<VirtualControlItem> customControlItemWithIdentifierPrefix(
      std::string_view prefix, std::optional<std::string> displayName,
      std::optional<std::string> detailText, std::optional<std::string> imageName,
      int64_t displayStyle, int64_t controlGroup, const gfx::Size& fallbackSize,
      const CanvasGeometry& geometry);
  std::shared_ptr<VirtualControlItem> customStickControlItemWithIdentifierPrefix(
      std::string_view prefix, std::optional<std::string> displayName,
      const gfx::Size& fallbackSize, const CanvasGeometry& geometry);
  void prepareNewControlItem(VirtualControlItem* item, const gfx::Size& fallbackSize,
                             const CanvasGeometry& geometry);
  // Where the next new control of that size goes, in canvas coordinates; moves the cursor on.
  gfx::Rect defaultFrameForNewControlWithSize(const gfx::Size& size,
                                              const CanvasGeometry& geometry);
  // Adds the item, rebuilds the canvas and selects it.
  EditorRefresh appendCustomControlItem(const std::shared_ptr<VirtualControlItem>& item,
                                        const CanvasGeometry& geometry);

  // ---- Actions ----

  // A section tab: opens it, or closes it when it is open.
  EditorRefresh sectionButtonTapped(int64_t section);
  EditorRefresh bottomSheetCloseAction();
  EditorRefresh rockerModeTapped(std::string_view mode, const CanvasGeometry& geometry);
  EditorRefresh mouseActionTapped(std::string_view token, const CanvasGeometry& geometry);
  // A key of the bottom keyboard (its token and title): a new key control, or while recording a
  // combination the title is recorded ("backspace" takes the last one back).
  EditorRefresh keyboardKeyButtonTapped(std::string_view token, std::string_view title,
                                        const CanvasGeometry& geometry);
  EditorRefresh addHotKeyAction();
  EditorRefresh cancelHotKeySelection();
  EditorRefresh saveHotKeySelection(const CanvasGeometry& geometry);

  // Settings (section 3 opens with each).
  EditorRefresh mouseOptionChanged(int64_t mouseModeIndex, int64_t controlAreaIndex);
  // Snaps the slider to a whole step (settingsValues() holds it).
  EditorRefresh mouseSensitivityChanged(bool xAxis, double sliderValue);
  EditorRefresh settingsSwitchChanged(StreamKeyboardEditorSwitch which, bool on);
  // The working items listed in the auto-hide overlay: those not hidden, in list order.
  VirtualControlItemList visibleControlItemsForAutoHideSettings() const;
  StreamKeyboardEditorAutoHideEntryRow autoHideKeySettingsEntryRow() const;
  // Whether the entry row's button opens the overlay.
  bool canShowAutoHideKeySettingsOverlay() const;
  // A row's switch: its own item follows auto-hide or not (an item no longer in the working list
  // changes nothing).
  EditorRefresh autoHideKeyToggleChanged(const std::shared_ptr<VirtualControlItem>& item, bool on);

  // The property card (ignored while suppressed or without a selection).
  EditorRefresh selectedSizeChanged(double sliderValue, const CanvasGeometry& geometry);
  EditorRefresh selectedAlphaChanged(double sliderValue);
  EditorRefresh selectedPressModeTapped(std::string_view mode);
  EditorRefresh applySelectedSizeRate(int64_t rate, const CanvasGeometry& geometry);
  EditorRefresh applySelectedAlpha(int64_t alpha);
  EditorRefresh applySelectedPressMode(std::string_view mode);
  // Hides the selected control (it stays in the list and is saved hidden).
  EditorRefresh deleteSelectedControlAction();
  // Puts the selected control back to its reference (no button calls it).
  EditorRefresh restoreSelectedControlAction();
  // Throws every edit away and starts again from the source plan; the section stays.
  EditorRefresh resetAction(const CanvasGeometry& geometry);
  EditorRefresh restoreEditorStateFromSourcePlan(const CanvasGeometry& geometry);

  // Name editing of the selected control.
  bool nameFieldShouldBeginEditing() const { return selectedItem_ != nullptr; }
  // Starts an edit with the shown name in the field; false when nothing is selected or an edit
  // is already on.
  bool beginSelectedNameEditing();
  // The field's text as the user edits it.
  const std::string& selectedNameFieldText() const { return selectedNameFieldText_; }
  void setSelectedNameFieldText(std::string text) { selectedNameFieldText_ = std::move(text); }
  // Ends an edit and stores the trimmed name (cut to 12 units; empty shows the default name; an
  // unchanged name leaves the control as it was). Whether the name changed.
  bool commitSelectedNameEditing(EditorRefresh* refresh = nullptr);
  // The field's editing ended other than by return: commits unless suppressed.
  EditorRefresh selectedNameEditingDidEnd();

  // Canvas gestures. `item` is the item of the touched control's view.
  EditorRefresh selectControl(const std::shared_ptr<VirtualControlItem>& item);
  EditorRefresh handleControlTap(const std::shared_ptr<VirtualControlItem>& item);
  EditorRefresh handleControlPan(const std::shared_ptr<VirtualControlItem>& item,
                                 StreamKeyboardEditorPanState state, gfx::Point translation,
                                 const CanvasGeometry& geometry);
  // A tap on the canvas off every shown control clears the selection.
  EditorRefresh handleCanvasTap(gfx::Point location, const CanvasGeometry& geometry);

  // ---- Close and save ----

  // Whether any stored plan has the source plan's identifier.
  bool sourcePlanExistsInStore() const;
  // A copy of each working item (of the editing plan's items while there is no working list).
  VirtualControlItemList copiedWorkingItems() const;
  // The plan a save would hand over, built without touching the editing plan.
  std::shared_ptr<VirtualControlLayoutPlan> currentPlanSnapshotForComparison(
      const CanvasGeometry& geometry);
  // Closing asks when the source plan is not stored, when the snapshot's archive differs from the
  // source plan's, or when either archive cannot be made.
  bool shouldPromptForSaveBeforeClosing(const CanvasGeometry& geometry);
  // Writes the save into the editing plan (name rules, settings, working items) and returns the
  // copy to hand over. A later save starts from what this one wrote.
  std::shared_ptr<VirtualControlLayoutPlan> completeSave(const std::string& requestedName,
                                                         const CanvasGeometry& geometry);

 private:
  void loadWorkingItemsIfNeeded(const CanvasGeometry& geometry);
  void loadWorkingItemsIfCanvasHasSize(const CanvasGeometry& geometry);
  EditorRefresh commitPendingNameEdit();
  // The shown item registered under an identifier: the last visible one with it.
  std::shared_ptr<VirtualControlItem> shownItemForIdentifier(std::string_view identifier) const;
  bool isWorkingItem(const VirtualControlItem* item) const;
  void writeSettingsInto(VirtualControlLayoutPlan& plan) const;

  std::shared_ptr<const VirtualControlLayoutPlan> sourcePlan_;
  std::shared_ptr<VirtualControlLayoutPlan> editingPlan_;
  std::optional<VirtualControlItemList> workingItems_;
  StreamKeyboardEditorItemMap sourceItemMap_;
  std::shared_ptr<VirtualControlItem> selectedItem_;
  int64_t currentSection_ = StreamKeyboardEditorSectionNone;
  std::string selectedRockerMode_ = "rocker_wasd";
  bool comboSelectionMode_ = false;
  std::vector<std::string> pendingHotKeyNames_;
  bool suppressSelectionControlEvents_ = false;
  bool selectedNameEditing_ = false;
  std::string selectedNameInitialValue_;
  std::string selectedNameFieldText_;
  gfx::Size lastCanvasSize_;
  gfx::Point nextCustomControlOrigin_;
  bool hasNextCustomControlOrigin_ = false;
  PlanSettingsValues settings_;
};

// The keyed archive a close decision compares; nullopt for a null plan or when archiving fails.
std::optional<std::vector<uint8_t>> StreamKeyboardComparablePlanData(
    const VirtualControlLayoutPlan* plan);
// Makes StreamKeyboardComparablePlanData fail, as an archiver error would (tests).
void StreamKeyboardComparablePlanDataFailsForTesting(bool fail);

}  // namespace farview
