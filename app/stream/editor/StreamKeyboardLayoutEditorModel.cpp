/*
 * Holds the state of the key-layout editor and turns each user action into changes to that state
 * plus a set of refresh flags telling the caller what to redraw. One plan copy is kept as the
 * source for restore and comparison, and a second is edited. Controls live in a working list built
 * from the edited plan once it is needed; the selection points into that list, so a rebuild finds
 * it again by identifier. Settings and controls are written back to a plan only for a comparison
 * or a save. Actions that move the selection commit a pending name first.
 */
#include "stream/editor/StreamKeyboardLayoutEditorModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/Uuid.h"
#include "kit/Trim.h"
#include "stream/plans/StreamKeyboardKeyTables.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"

namespace farview {

namespace rules = StreamKeyboardEditorPropertyRules;

namespace {

// While set, StreamKeyboardComparablePlanData returns nothing, which drives
// shouldPromptForSaveBeforeClosing into its cannot-compare branch. Atomic, so it can be set and
// read from different threads.
std::atomic<bool> comparablePlanDataFails{false};

// Points kept between new controls and between a new control and the right and bottom canvas
// edges.
constexpr double kPlacementGap = 20;

// Comparisons with NaN are false, so a NaN side counts as no size. An infinite side passes, which
// is why callers that do arithmetic also check isFinite.
bool hasSize(const gfx::Rect& bounds) { return bounds.size.width > 0 && bounds.size.height > 0; }

bool isFinite(const gfx::Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

// A canvas whose bounds are not numbers counts as one without a size.
CanvasGeometry finiteGeometry(const CanvasGeometry& geometry) {
  CanvasGeometry finite = geometry;
  if (!isFinite(finite.canvasBounds)) finite.canvasBounds = gfx::Rect();
  // Zero is what defaultFrameForNewControlWithSize reads as "no card", so a bad value falls back
  // to the quarter-height start.
  if (!std::isfinite(finite.propertyCardMaxY)) finite.propertyCardMaxY = 0;
  return finite;
}

// A single key whose label is also the key it sends.
bool isSingleKeyItem(const VirtualControlItem& item) {
  // Matches the "key" prefix and text style that keyboardKeyButtonTapped gives its controls.
  // Hotkeys start with "hotkey_" and direction pads with "direction_", so neither passes.
  return item.identifier().starts_with("key_") &&
         item.displayStyle() == VirtualControlDisplayStyleText;
}

}  // namespace

// A null plan starts from the default one. The given plan is copied and then copied again, so
// edits reach neither the caller's plan nor the source that reset and restore go back to.
StreamKeyboardLayoutEditorModel::StreamKeyboardLayoutEditorModel(
    const VirtualControlLayoutPlan* plan)
    : sourcePlan_(plan ? plan->copy() : VirtualControlLayoutPlan::defaultPlan()),
      editingPlan_(sourcePlan_->copy()),
      settings_(PlanSettingsValues::fromPlan(*editingPlan_)) {}

// ---- Layout ----

bool StreamKeyboardLayoutEditorModel::usesCompactEditorLayout(const gfx::Size& viewSize,
                                                              const gfx::Size& screenSize) {
  // The screen size stands in until the view has both sides. The shorter side decides, so
  // orientation does not matter: 844 × 390 is compact, 932 × 430 is not.
  const gfx::Size& size = viewSize.width > 0 && viewSize.height > 0 ? viewSize : screenSize;
  return std::min(size.width, size.height) <= 390;
}

StreamKeyboardEditorLayoutMetrics StreamKeyboardLayoutEditorModel::layoutMetrics(bool compact) {
  StreamKeyboardEditorLayoutMetrics metrics{};
  metrics.toolbarCardHeight = compact ? 70 : 74;
  metrics.keyboardPanelHeaderHeight = compact ? 48 : 52;
  metrics.keyboardPanelRowHeight = compact ? 30 : 34;
  metrics.keyboardPanelRowSpacing = compact ? 3 : 4;
  metrics.keyboardPanelContentInsets =
      compact ? gfx::EdgeInsets(6, 6, 6, 6) : gfx::EdgeInsets(8, 6, 8, 6);
  // Room for the header, six key rows and the five gaps between them. Compact: 6 + 48 + 6 + 6 × 30
  // + 5 × 3 = 255; regular: 8 + 52 + 8 + 6 × 34 + 5 × 4 = 292. A change in the number of key rows
  // has to change both factors.
  metrics.keyboardPanelHeight =
      metrics.keyboardPanelContentInsets.top + metrics.keyboardPanelHeaderHeight +
      metrics.keyboardPanelContentInsets.bottom + 6 * metrics.keyboardPanelRowHeight +
      5 * metrics.keyboardPanelRowSpacing;
  metrics.settingsSheetHeight = compact ? 332 : 356;
  metrics.rockerSheetHeight = compact ? 176 : 182;
  metrics.keysSheetHeight = compact ? 214 : 226;
  return metrics;
}

// Any section other than settings and rocker, including none, gets the height of the keys sheet.
double StreamKeyboardLayoutEditorModel::preferredBottomSheetHeight(int64_t section, bool compact) {
  const StreamKeyboardEditorLayoutMetrics metrics = layoutMetrics(compact);
  if (section == StreamKeyboardEditorSectionSettings) return metrics.settingsSheetHeight;
  if (section == StreamKeyboardEditorSectionRocker) return metrics.rockerSheetHeight;
  return metrics.keysSheetHeight;
}

// Called on each layout pass, so it asks for as little as possible: a full rebuild when no working
// list exists yet, a re-layout when the size changed, and only the preview and toolbar when it did
// not. Edits survive a resize because the working list is kept and frames are stored normalized.
EditorRefresh StreamKeyboardLayoutEditorModel::canvasDidLayout(const CanvasGeometry& geometry) {
  const gfx::Rect& bounds = geometry.canvasBounds;
  // Returns before any state is touched, so the first pass with a usable size still counts as the
  // first.
  if (!isFinite(bounds) || !hasSize(bounds)) return EditorRefresh::kNone;
  // Rebuilt on each sized pass because the items are resolved against the bounds. Restore looks
  // controls up here.
  sourceItemMap_ = VirtualControlLayoutBuilder::itemMapFromItems(
      VirtualControlLayoutBuilder::controlItemsForPlan(sourcePlan_.get(), bounds));
  if (!workingItems_) {
    loadWorkingItems(geometry);
    lastCanvasSize_ = bounds.size;
    return rebuildCanvasControls(geometry);
  }
  if (bounds.size == lastCanvasSize_) {
    return EditorRefresh::kMousePreview | EditorRefresh::kToolbarHighlight;
  }
  lastCanvasSize_ = bounds.size;
  return EditorRefresh::kCanvasLayout;
}

gfx::Rect StreamKeyboardLayoutEditorModel::frameForItem(const VirtualControlItem& item,
                                                        const CanvasGeometry& geometry) const {
  // Frames are resolved from the item and the present bounds on each call, so there is no cached
  // frame to invalidate after an edit.
  return VirtualControlLayoutBuilder::resolvedFrameForItem(&item, geometry.canvasBounds);
}

// ---- State ----

VirtualControlItemList StreamKeyboardLayoutEditorModel::canvasItems() const {
  VirtualControlItemList shown;
  if (!workingItems_) return shown;
  for (const auto& item : *workingItems_) {
    // Deleted controls stay in the working list as hidden items, so anything that shows or
    // hit-tests controls must go through this filter.
    if (!item->isHidden()) shown.push_back(item);
  }
  return shown;
}

std::string StreamKeyboardLayoutEditorModel::pendingHotKeyText() const {
  std::string text;
  // The names "Ctrl", "C" become "Ctrl + C". This string is also stored as the hotkey's detail
  // text, so the separator is part of the saved plan, not just of the display.
  for (const std::string& name : pendingHotKeyNames_) {
    if (!text.empty()) text += " + ";
    text += name;
  }
  return text;
}

int64_t StreamKeyboardLayoutEditorModel::selectedSizeRate(const CanvasGeometry& geometry) const {
  return rules::selectedSizeRateForItem(selectedItem_.get(), geometry.canvasBounds);
}

int64_t StreamKeyboardLayoutEditorModel::selectedAlphaPercent() const {
  // With nothing selected the slider shows full opacity.
  return selectedItem_ ? rules::clampedAlphaPercent(selectedItem_->alpha()) : 100;
}

std::string StreamKeyboardLayoutEditorModel::selectedPressMode() const {
  return rules::effectivePressModeForItem(selectedItem_.get());
}

std::string StreamKeyboardLayoutEditorModel::displayNameForIdentifier(
    std::string_view identifier) const {
  // The item may be null when no working item has the identifier; the rules then have only the
  // identifier to go by.
  return rules::displayNameForIdentifier(identifier, workingItemForIdentifier(identifier).get());
}

rules::MousePreview StreamKeyboardLayoutEditorModel::mousePreview(
    const CanvasGeometry& geometry) const {
  // Uses the settings being edited, not those of the plan, so the preview follows a change before
  // it is saved.
  return rules::mousePreviewForSection(currentSection_, geometry.canvasBounds,
                                       settings_.mouseModeIndex, settings_.controlAreaIndex);
}

// ---- Working items ----

void StreamKeyboardLayoutEditorModel::loadWorkingItems(const CanvasGeometry& geometry) {
  // The builder hands out fresh copies, never the plan's own items.
  workingItems_ = VirtualControlLayoutBuilder::controlItemsForPlan(
      editingPlan_.get(), finiteGeometry(geometry).canvasBounds);
}

// Loads even when the canvas has no size, because adding a control needs a list to add to.
// Existing edits are never reloaded over.
void StreamKeyboardLayoutEditorModel::loadWorkingItemsIfNeeded(const CanvasGeometry& geometry) {
  if (!workingItems_) loadWorkingItems(geometry);
}

// For comparing and saving, which must not create a list just because they were asked: with no
// size the list stays absent, and writeSettingsInto relies on that absence.
void StreamKeyboardLayoutEditorModel::loadWorkingItemsIfCanvasHasSize(
    const CanvasGeometry& geometry) {
  if (!workingItems_ && !finiteGeometry(geometry).canvasBounds.isEmpty()) {
    loadWorkingItems(geometry);
  }
}

// Returns the first match, hidden or not. Use shownItemForIdentifier where the result must be on
// the canvas.
std::shared_ptr<VirtualControlItem> StreamKeyboardLayoutEditorModel::workingItemForIdentifier(
    std::string_view identifier) const {
  if (!workingItems_ || identifier.empty()) return nullptr;
  for (const auto& item : *workingItems_) {
    if (item->identifier() == identifier) return item;
  }
  return nullptr;
}

std::shared_ptr<VirtualControlItem> StreamKeyboardLayoutEditorModel::shownItemForIdentifier(
    std::string_view identifier) const {
  if (!workingItems_ || identifier.empty()) return nullptr;
  // Views are registered by identifier, so of two shown items with one identifier the later
  // one holds the registration.
  for (auto it = workingItems_->rbegin(); it != workingItems_->rend(); ++it) {
    // Hidden items are skipped, so a deleted control cannot be selected again through its
    // identifier.
    if (!(*it)->isHidden() && (*it)->identifier() == identifier) return *it;
  }
  return nullptr;
}

// Compares pointers, not identifiers. A view may still hold an item that a restore or reset has
// replaced, and editing that one would change nothing that gets saved.
bool StreamKeyboardLayoutEditorModel::isWorkingItem(const VirtualControlItem* item) const {
  if (!item || !workingItems_) return false;
  return std::any_of(workingItems_->begin(), workingItems_->end(),
                     [item](const auto& working) { return working.get() == item; });
}

// Replaces the first item with the same identifier in its slot, so the list order is kept, and
// appends when there is none. The replaced object is no longer a working item afterwards, so a
// selection pointing at it must be renewed.
void StreamKeyboardLayoutEditorModel::upsertWorkingItem(
    const std::shared_ptr<VirtualControlItem>& item) {
  if (!item || item->identifier().empty() || !workingItems_) return;
  for (auto& working : *workingItems_) {
    if (working->identifier() == item->identifier()) {
      working = item;
      return;
    }
  }
  workingItems_->push_back(item);
}

std::shared_ptr<VirtualControlItem>
StreamKeyboardLayoutEditorModel::restoreReferenceItemForIdentifier(
    std::string_view identifier, const std::shared_ptr<VirtualControlItem>& fallback) const {
  if (identifier.empty()) return nullptr;
  if (auto found = sourceItemMap_.find(std::string(identifier)); found != sourceItemMap_.end()) {
    // Copied so that later edits do not reach the map, which has to serve the next restore too.
    // The source item may itself be hidden, hence the explicit unhide.
    auto restored = found->second->copy();
    restored->setHidden(false);
    return restored;
  }
  // Controls added during editing are not in the source plan. They go back to the reference values
  // recorded when they were made; the name, press mode and other fields are left as the copy has
  // them.
  std::shared_ptr<VirtualControlItem> base =
      fallback ? fallback : workingItemForIdentifier(identifier);
  if (!base) return nullptr;
  auto restored = base->copy();
  // An all-zero frame means no reference was recorded, and the present frame is kept instead of
  // collapsing the control. Likewise a size rate below 1 counts as unset.
  if (base->referenceNormalizedFrame() != gfx::Rect()) {
    restored->setNormalizedFrame(base->referenceNormalizedFrame());
  }
  if (base->referenceSizeRate() >= 1) restored->setSizeRate(base->referenceSizeRate());
  restored->setAlpha(rules::clampedAlphaPercent(base->referenceAlpha()));
  restored->setHidden(false);
  return restored;
}

EditorRefresh StreamKeyboardLayoutEditorModel::rebuildCanvasControls(
    const CanvasGeometry& geometry) {
  // The identifier is taken before anything is reloaded: the selection is found again by it.
  const std::string identifier = selectedItem_ ? selectedItem_->identifier() : std::string();
  loadWorkingItemsIfNeeded(geometry);
  const std::shared_ptr<VirtualControlItem> previous = selectedItem_;
  // Comes back null when the selected control is now hidden or gone, which clears the selection.
  selectedItem_ = shownItemForIdentifier(identifier);
  EditorRefresh refresh = EditorRefresh::kCanvasRebuild;
  // After a reload the identifier can match a new object, so pointers are compared and the caller
  // is told to rebind even though the name is the same.
  if (selectedItem_ != previous) refresh |= EditorRefresh::kSelection;
  return refresh;
}

// ---- New controls ----

std::shared_ptr<VirtualControlItem>
StreamKeyboardLayoutEditorModel::customControlItemWithIdentifierPrefix(
    std::string_view prefix, std::optional<std::string> displayName,
    std::optional<std::string> detailText, std::optional<std::string> imageName,
    int64_t displayStyle, int64_t controlGroup, const gfx::Size& fallbackSize,
    const CanvasGeometry& geometry) {
  // The list is loaded first so that the plan's own controls are in it before the new one is
  // appended; otherwise a later load would have to discard the addition.
  loadWorkingItemsIfNeeded(geometry);
  // The random suffix lets the same key be added many times, each with its own identifier for
  // selection and view registration. The prefix stays readable, as isSingleKeyItem depends on it.
  // The empty frame is filled in at the end.
  auto item = VirtualControlItem::itemWithIdentifier(
      std::string(prefix) + "_" + base::Uuid::random().lowercaseString(), VirtualControlKindButton,
      std::move(imageName), gfx::Rect());
  item->setDisplayStyle(displayStyle);
  item->setControlGroup(controlGroup);
  item->setDisplayName(std::move(displayName));
  item->setDetailText(std::move(detailText));
  item->setSizeRate(VirtualControlLayoutBuilder::defaultSizeRate());
  // The reference values equal the starting ones, so restoring an added control returns it to how
  // it first appeared.
  item->setReferenceSizeRate(item->sizeRate());
  item->setAlpha(100);
  item->setReferenceAlpha(100);
  // Goes after the size rate is set, because that rate is used to resolve the size.
  prepareNewControlItem(item.get(), fallbackSize, geometry);
  return item;
}

std::shared_ptr<VirtualControlItem>
StreamKeyboardLayoutEditorModel::customStickControlItemWithIdentifierPrefix(
    std::string_view prefix, std::optional<std::string> displayName, const gfx::Size& fallbackSize,
    const CanvasGeometry& geometry) {
  // Same sequence as for buttons, but a stick gets no image, detail text or display style, and its
  // group is fixed to directions.
  loadWorkingItemsIfNeeded(geometry);
  auto item = VirtualControlItem::itemWithIdentifier(
      std::string(prefix) + "_" + base::Uuid::random().lowercaseString(), VirtualControlKindStick,
      std::nullopt, gfx::Rect());
  item->setControlGroup(VirtualControlGroupDirections);
  item->setDisplayName(std::move(displayName));
  item->setSizeRate(VirtualControlLayoutBuilder::defaultSizeRate());
  item->setReferenceSizeRate(item->sizeRate());
  item->setAlpha(100);
  item->setReferenceAlpha(100);
  prepareNewControlItem(item.get(), fallbackSize, geometry);
  return item;
}

void StreamKeyboardLayoutEditorModel::prepareNewControlItem(VirtualControlItem* item,
                                                            const gfx::Size& fallbackSize,
                                                            const CanvasGeometry& geometry) {
  if (!item) return;
  gfx::Size size = VirtualControlLayoutBuilder::resolvedSizeForControlItem(*item, item->sizeRate());
  // The fallback is used when the resolved size lacks either side, and only if it is not itself
  // zero in both. If both are missing, the control is placed with the size as resolved.
  if ((size.width <= 0 || size.height <= 0) &&
      !(fallbackSize.width == 0 && fallbackSize.height == 0)) {
    size = fallbackSize;
  }
  const gfx::Rect frame = defaultFrameForNewControlWithSize(size, geometry);
  const gfx::Rect normalized = VirtualControlLayoutBuilder::normalizedFrameForFrame(
      frame, finiteGeometry(geometry).canvasBounds);
  item->setNormalizedFrame(normalized);
  // The first position doubles as the reference, so restore moves the control back to where it was
  // placed.
  item->setReferenceNormalizedFrame(normalized);
}

// Places controls left to right in rows, remembering the next origin between calls. On an 800 ×
// 360 canvas without a card, 72 × 72 controls start at (145.6, 90) and step by 92 up to x = 697.6,
// as long as bounding leaves them in place. The next row starts at (20, 182), and the one after at
// y = 274 would pass the limit of 268, so placement starts over.
gfx::Rect StreamKeyboardLayoutEditorModel::defaultFrameForNewControlWithSize(
    const gfx::Size& size, const CanvasGeometry& given) {
  const CanvasGeometry geometry = finiteGeometry(given);
  // Before the canvas has a size, places as on a small landscape canvas; the frame is then kept
  // inside the real one.
  gfx::Rect space = geometry.canvasBounds;
  if (!(space.size.width > 0) || !(space.size.height > 0)) space = gfx::Rect(0, 0, 320, 180);
  const double w = size.width;
  const double h = size.height;
  const double cardBottom = geometry.propertyCardMaxY;

  const double minLeft = std::max((space.size.width - w) / 5, kPlacementGap);
  const double quarter = space.size.height * 0.25;
  // Starts 16 below the property card when there is one. A card ending at 120 on a canvas 360 high
  // gives 136, which beats the quarter height of 90.
  const double topCandidate = cardBottom > 0 ? cardBottom + 16 : quarter;
  const double minTop = std::max(quarter, topCandidate);
  // Taking the larger value keeps the range from inverting when the control is nearly as big as
  // the canvas; both limits then fall back to the starting position.
  const double maxLeft = std::max(minLeft, space.maxX() - w - kPlacementGap);
  const double maxTop = std::max(minTop, space.maxY() - h - kPlacementGap);

  double x = hasNextCustomControlOrigin_ ? nextCustomControlOrigin_.x : minLeft;
  double y = hasNextCustomControlOrigin_ ? nextCustomControlOrigin_.y : minTop;
  // The remembered origin was worked out for the previous control's size, so a wider control may
  // not fit there and wraps to the next row.
  if (x > maxLeft) {
    x = kPlacementGap;
    y += h + kPlacementGap;
  } else {
    x = std::max(x, kPlacementGap);
  }
  // No row is left below, so the control is centred, though never above or left of the normal
  // start. This overrides the wrap just made.
  if (y > maxTop) {
    x = std::max(minLeft, (space.size.width - w) * 0.5);
    y = std::max(minTop, (space.size.height - h) * 0.5);
  }
  const gfx::Rect placed = rules::boundedFrameForFrame({x, y, w, h}, geometry.canvasBounds);

  // Uses the placed frame, not the requested one, since bounding may have moved it. The limit is
  // the largest left edge for this width.
  if (placed.maxX() + kPlacementGap > maxLeft) {
    nextCustomControlOrigin_ = {kPlacementGap, placed.minY() + placed.height() + kPlacementGap};
  } else {
    nextCustomControlOrigin_ = {placed.maxX() + kPlacementGap, placed.minY()};
  }
  // An origin below the last usable row is forgotten, so the next control starts again at the top
  // left and may cover earlier ones.
  hasNextCustomControlOrigin_ = nextCustomControlOrigin_.y <= maxTop;
  return placed;
}

// The order matters: the item joins the list first, because selectControl refuses items that are
// not in it. The earlier selection is kept through the rebuild so that selectControl can still
// commit a name being typed for it.
EditorRefresh StreamKeyboardLayoutEditorModel::appendCustomControlItem(
    const std::shared_ptr<VirtualControlItem>& item, const CanvasGeometry& geometry) {
  if (!item) return EditorRefresh::kNone;
  loadWorkingItemsIfNeeded(geometry);
  workingItems_->push_back(item);
  EditorRefresh refresh = rebuildCanvasControls(geometry);
  refresh |= selectControl(shownItemForIdentifier(item->identifier()));
  return refresh | EditorRefresh::kSectionState;
}

// ---- Actions ----

EditorRefresh StreamKeyboardLayoutEditorModel::sectionButtonTapped(int64_t section) {
  // A second tap on the open section's button closes it.
  currentSection_ = currentSection_ == section ? StreamKeyboardEditorSectionNone : section;
  return EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::bottomSheetCloseAction() {
  if (currentSection_ == StreamKeyboardEditorSectionNone) return EditorRefresh::kNone;
  currentSection_ = StreamKeyboardEditorSectionNone;
  return EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::rockerModeTapped(std::string_view mode,
                                                                const CanvasGeometry& geometry) {
  // Past this check the mode is remembered and the rocker sheet stays open, even for a mode that
  // matches neither pair below and so adds no control.
  if (mode.empty()) return EditorRefresh::kNone;
  selectedRockerMode_ = std::string(mode);
  currentSection_ = StreamKeyboardEditorSectionRocker;
  const gfx::Size padSize(124, 124);
  if (mode == "key_wasd" || mode == "key_direction") {
    const bool wasd = mode == "key_wasd";
    return appendCustomControlItem(
        customControlItemWithIdentifierPrefix(wasd ? "direction_wasd" : "direction_arrow",
                                              wasd ? "按键WASD" : "方向键", std::nullopt,
                                              std::nullopt, VirtualControlDisplayStyleText,
                                              VirtualControlGroupDirections, padSize, geometry),
        geometry);
  }
  if (mode == "rocker_wasd" || mode == "rocker_direction") {
    const bool wasd = mode == "rocker_wasd";
    return appendCustomControlItem(customStickControlItemWithIdentifierPrefix(
                                       wasd ? "rocker_wasd" : "rocker_arrow",
                                       wasd ? "摇杆WASD" : "摇杆方向", padSize, geometry),
                                   geometry);
  }
  return EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::mouseActionTapped(std::string_view token,
                                                                 const CanvasGeometry& geometry) {
  if (token.empty()) return EditorRefresh::kNone;
  // A command rather than a control: it is handled before the table lookup and closes the sheet.
  if (token == "close") {
    currentSection_ = StreamKeyboardEditorSectionNone;
    return EditorRefresh::kSectionState;
  }
  const auto& options = StreamKeyboardMouseConfigurations();
  auto option = options.find(token);
  if (option == options.end()) return EditorRefresh::kNone;
  // The token becomes the identifier prefix, and title and image come from the shared table, so
  // new entries there need no change here.
  return appendCustomControlItem(
      customControlItemWithIdentifierPrefix(token, option->second.title, std::nullopt,
                                            option->second.image, VirtualControlDisplayStyleMouse,
                                            VirtualControlGroupMouse, {72, 72}, geometry),
      geometry);
}

EditorRefresh StreamKeyboardLayoutEditorModel::keyboardKeyButtonTapped(
    std::string_view token, std::string_view title, const CanvasGeometry& geometry) {
  if (token.empty() || title.empty()) return EditorRefresh::kNone;
  if (comboSelectionMode_) {
    // While a combination is being picked, backspace removes the last name and so cannot itself be
    // part of one. Outside this mode it adds a control like any other key.
    if (token == "backspace") {
      if (!pendingHotKeyNames_.empty()) pendingHotKeyNames_.pop_back();
    } else {
      pendingHotKeyNames_.emplace_back(title);
    }
    return EditorRefresh::kHotKeySelection;
  }
  // The title becomes the display name, which is also what names the key to send; the token is not
  // stored.
  return appendCustomControlItem(
      customControlItemWithIdentifierPrefix("key", std::string(title), std::nullopt, std::nullopt,
                                            VirtualControlDisplayStyleText, VirtualControlGroupKeys,
                                            {72, 72}, geometry),
      geometry);
}

// Starting again drops the names picked so far.
EditorRefresh StreamKeyboardLayoutEditorModel::addHotKeyAction() {
  comboSelectionMode_ = true;
  pendingHotKeyNames_.clear();
  return EditorRefresh::kHotKeySelection;
}

EditorRefresh StreamKeyboardLayoutEditorModel::cancelHotKeySelection() {
  comboSelectionMode_ = false;
  pendingHotKeyNames_.clear();
  return EditorRefresh::kHotKeySelection;
}

EditorRefresh StreamKeyboardLayoutEditorModel::saveHotKeySelection(const CanvasGeometry& geometry) {
  // Saving with no keys picked acts as cancel, so no empty hotkey is added.
  if (pendingHotKeyNames_.empty()) return cancelHotKeySelection();
  EditorRefresh refresh = appendCustomControlItem(
      customControlItemWithIdentifierPrefix("hotkey", "组合键", pendingHotKeyText(), std::nullopt,
                                            VirtualControlDisplayStyleHotkey,
                                            VirtualControlGroupKeys, {92, 108}, geometry),
      geometry);
  // The names are cleared only now, because pendingHotKeyText had to read them for the detail text
  // above.
  return refresh | cancelHotKeySelection();
}

EditorRefresh StreamKeyboardLayoutEditorModel::mouseOptionChanged(int64_t mouseModeIndex,
                                                                  int64_t controlAreaIndex) {
  settings_.mouseModeIndex = mouseModeIndex;
  settings_.controlAreaIndex = controlAreaIndex;
  // Changing an option also makes settings the current section, so the sheet stays open while it
  // is being used.
  currentSection_ = StreamKeyboardEditorSectionSettings;
  return EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::mouseSensitivityChanged(bool xAxis,
                                                                       double sliderValue) {
  // Converting to a sensitivity and back moves the slider to a position that stands for a real
  // sensitivity value, so the thumb and its label agree.
  const double snapped = PlanFormRules::sliderValueForMouseSensitivity(
      PlanFormRules::mouseSensitivityForSliderValue(sliderValue));
  (xAxis ? settings_.mouseXSliderValue : settings_.mouseYSliderValue) = snapped;
  currentSection_ = StreamKeyboardEditorSectionSettings;
  return EditorRefresh::kSensitivityLabels | EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::settingsSwitchChanged(
    StreamKeyboardEditorSwitch which, bool on) {
  EditorRefresh refresh = EditorRefresh::kSectionState;
  switch (which) {
    case StreamKeyboardEditorSwitch::kAutoHide:
      settings_.autoHideVirtualKeys = on;
      // Only this switch affects the row that leads to the per-key list, so only it asks for that
      // row's refresh.
      refresh |= EditorRefresh::kAutoHideEntry;
      break;
    case StreamKeyboardEditorSwitch::kDisableGameClick:
      settings_.disableGameClick = on;
      break;
    case StreamKeyboardEditorSwitch::kDisableZoom:
      settings_.disableZoom = on;
      break;
  }
  currentSection_ = StreamKeyboardEditorSectionSettings;
  return refresh;
}

VirtualControlItemList StreamKeyboardLayoutEditorModel::visibleControlItemsForAutoHideSettings()
    const {
  return canvasItems();
}

StreamKeyboardEditorAutoHideEntryRow StreamKeyboardLayoutEditorModel::autoHideKeySettingsEntryRow()
    const {
  // With auto-hide on but every control deleted, the row is shown with its button disabled at 0.55
  // alpha. With auto-hide off the row goes away and the overlay is hidden with it.
  const bool anyVisible = !visibleControlItemsForAutoHideSettings().empty();
  StreamKeyboardEditorAutoHideEntryRow row;
  row.rowShown = settings_.autoHideVirtualKeys;
  row.overlayHidden = !settings_.autoHideVirtualKeys;
  row.buttonTitle = anyVisible ? "管理" : "暂无按键";
  row.buttonEnabled = anyVisible;
  row.buttonAlpha = anyVisible ? 1.0 : 0.55;
  return row;
}

bool StreamKeyboardLayoutEditorModel::canShowAutoHideKeySettingsOverlay() const {
  // The same two conditions that show and enable the entry row, so the overlay cannot open onto an
  // empty list.
  return settings_.autoHideVirtualKeys && !visibleControlItemsForAutoHideSettings().empty();
}

EditorRefresh StreamKeyboardLayoutEditorModel::autoHideKeyToggleChanged(
    const std::shared_ptr<VirtualControlItem>& item, bool on) {
  // The row's own item, not the first with its identifier: a document may hold two.
  if (!isWorkingItem(item.get())) return EditorRefresh::kNone;
  // Written straight to the working item; it reaches a plan through the next comparison or save.
  item->setFollowAutoHide(on);
  currentSection_ = StreamKeyboardEditorSectionSettings;
  return EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::selectedSizeChanged(double sliderValue,
                                                                   const CanvasGeometry& geometry) {
  // While the suppress flag is set, slider events are ignored, so values set on the controls from
  // the selection are not applied back to it.
  if (suppressSelectionControlEvents_ || !selectedItem_) return EditorRefresh::kNone;
  return applySelectedSizeRate(rules::sizeRateForSliderValue(sliderValue), geometry);
}

EditorRefresh StreamKeyboardLayoutEditorModel::selectedAlphaChanged(double sliderValue) {
  if (suppressSelectionControlEvents_ || !selectedItem_) return EditorRefresh::kNone;
  return applySelectedAlpha(rules::alphaPercentForSliderValue(sliderValue));
}

EditorRefresh StreamKeyboardLayoutEditorModel::selectedPressModeTapped(std::string_view mode) {
  if (suppressSelectionControlEvents_ || !selectedItem_) return EditorRefresh::kNone;
  // An empty mode means click.
  return applySelectedPressMode(mode.empty() ? VirtualControlPressModeClick : mode);
}

EditorRefresh StreamKeyboardLayoutEditorModel::applySelectedSizeRate(
    int64_t rate, const CanvasGeometry& geometry) {
  if (!selectedItem_ || !isFinite(geometry.canvasBounds)) return EditorRefresh::kNone;
  const int64_t clamped = VirtualControlLayoutBuilder::clampedSizeRate(rate);
  // The new frame is worked out before the rate is stored, because it starts from the control's
  // frame at the old rate. Storing the rate first could change that starting frame.
  const gfx::Rect frame = rules::frameForSizeRate(
      *selectedItem_, clamped, frameForItem(*selectedItem_, geometry), geometry.canvasBounds);
  selectedItem_->setSizeRate(clamped);
  // Stored normalized along with the rate; setting one without the other would leave size and
  // frame out of step.
  selectedItem_->setNormalizedFrame(
      VirtualControlLayoutBuilder::normalizedFrameForFrame(frame, geometry.canvasBounds));
  return EditorRefresh::kSelectedControl | EditorRefresh::kSelectionInfo |
         EditorRefresh::kPropertyBar;
}

EditorRefresh StreamKeyboardLayoutEditorModel::applySelectedAlpha(int64_t alpha) {
  if (!selectedItem_) return EditorRefresh::kNone;
  // Clamped here as well, so a caller other than the slider cannot store a value out of range.
  selectedItem_->setAlpha(rules::clampedAlphaPercent(alpha));
  return EditorRefresh::kSelectionLook | EditorRefresh::kSelectionInfo |
         EditorRefresh::kPropertyBar;
}

EditorRefresh StreamKeyboardLayoutEditorModel::applySelectedPressMode(std::string_view mode) {
  // The rules decide whether the mode applies to this item; no result leaves the item untouched
  // and asks for no refresh.
  std::optional<std::string> applied = rules::pressModeToApplyForItem(selectedItem_.get(), mode);
  if (!applied) return EditorRefresh::kNone;
  selectedItem_->setPressMode(std::move(*applied));
  return EditorRefresh::kPropertyBar;
}

EditorRefresh StreamKeyboardLayoutEditorModel::deleteSelectedControlAction() {
  // Done while the control is still selected, so the typed name lands on it and the editing state
  // does not outlive the selection.
  EditorRefresh refresh = commitPendingNameEdit();
  if (!selectedItem_) return refresh;
  // Kept in the list, so the save stores it hidden.
  selectedItem_->setHidden(true);
  selectedItem_ = nullptr;
  return refresh | EditorRefresh::kCanvasRebuild | EditorRefresh::kSelection |
         EditorRefresh::kSectionState;
}

EditorRefresh StreamKeyboardLayoutEditorModel::restoreSelectedControlAction() {
  EditorRefresh refresh = commitPendingNameEdit();
  if (!selectedItem_ || !rules::hasRestoreReferenceForItem(selectedItem_.get(), sourceItemMap_)) {
    return refresh;
  }
  // Copied, because the selection it comes from is dropped below while the identifier is still
  // needed.
  const std::string identifier = selectedItem_->identifier();
  upsertWorkingItem(restoreReferenceItemForIdentifier(identifier, selectedItem_));
  // The old object has left the working list. Clearing the selection first makes selectControl
  // pick up the restored copy as a new selection.
  selectedItem_ = nullptr;
  refresh |= EditorRefresh::kCanvasRebuild | EditorRefresh::kSectionState;
  return refresh | selectControl(shownItemForIdentifier(identifier));
}

EditorRefresh StreamKeyboardLayoutEditorModel::resetAction(const CanvasGeometry& geometry) {
  // Ends the editing state. The name itself goes with the items that are discarded next.
  EditorRefresh refresh = commitPendingNameEdit();
  return refresh | restoreEditorStateFromSourcePlan(geometry);
}

// Returns everything but the current section to the source plan. The edited plan is replaced
// first, because both the settings and the working items are read from it.
EditorRefresh StreamKeyboardLayoutEditorModel::restoreEditorStateFromSourcePlan(
    const CanvasGeometry& geometry) {
  editingPlan_ = sourcePlan_->copy();
  workingItems_.reset();
  comboSelectionMode_ = false;
  pendingHotKeyNames_.clear();
  settings_ = PlanSettingsValues::fromPlan(*editingPlan_);
  loadWorkingItems(geometry);
  // New controls are again placed from the starting position, as the ones they would have followed
  // are gone.
  hasNextCustomControlOrigin_ = false;
  // Cleared before the rebuild, which would otherwise select the control with the same identifier
  // in the fresh list.
  selectedItem_ = nullptr;
  return rebuildCanvasControls(geometry) | EditorRefresh::kPlanSettings |
         EditorRefresh::kSensitivityLabels | EditorRefresh::kAutoHideEntry |
         EditorRefresh::kHotKeySelection | EditorRefresh::kSelection | EditorRefresh::kSectionState;
}

// ---- Name editing ----

bool StreamKeyboardLayoutEditorModel::beginSelectedNameEditing() {
  if (!selectedItem_ || selectedNameEditing_) return false;
  // The shown name, which may be a default and not stored in the item, is what the commit compares
  // with to tell whether the user changed anything.
  selectedNameInitialValue_ = displayNameForIdentifier(selectedItem_->identifier());
  selectedNameFieldText_ = selectedNameInitialValue_;
  selectedNameEditing_ = true;
  return true;
}

// Returns true only when a changed name was written. The refresh flags are added whenever an edit
// ends with a control selected, so a field with stray spaces is redrawn even if nothing changed.
bool StreamKeyboardLayoutEditorModel::commitSelectedNameEditing(EditorRefresh* refresh) {
  if (!selectedNameEditing_) return false;
  const bool changed = kit::trim(selectedNameFieldText_) != selectedNameInitialValue_;
  // Cleared before anything else happens, so a second end-of-editing event for the same edit does
  // nothing.
  selectedNameEditing_ = false;
  selectedNameInitialValue_.clear();
  if (!selectedItem_) return false;
  // An unchanged name leaves the control as it was, so a shown default name (a gamepad name, an
  // identifier) is not written into it.
  if (changed) {
    VirtualControlItem& item = *selectedItem_;
    // A single key's label is also its key: keep the key in the detail text before the label
    // changes, where the overlay and the document look when the label names no key.
    const std::string presentName = kit::trim(item.displayName().value_or(""));
    // If Enter names a key, renaming it to Jump stores Enter as detail text and Jump as label.
    // Renaming again finds the detail filled and keeps Enter, so the control still sends the
    // original key.
    if (isSingleKeyItem(item) && kit::trim(item.detailText().value_or("")).empty() &&
        StreamRuntimeVirtualKeyCodeForToken(presentName) != 0) {
      item.setDetailText(presentName);
    }
    item.setDisplayName(rules::committedDisplayName(selectedNameFieldText_));
  }
  if (refresh) {
    *refresh |= EditorRefresh::kSelectedControl | EditorRefresh::kSelectionInfo |
                EditorRefresh::kPropertyBar;
  }
  return changed;
}

EditorRefresh StreamKeyboardLayoutEditorModel::commitPendingNameEdit() {
  EditorRefresh refresh = EditorRefresh::kNone;
  commitSelectedNameEditing(&refresh);
  return refresh;
}

EditorRefresh StreamKeyboardLayoutEditorModel::selectedNameEditingDidEnd() {
  // Ending the field's editing while the flag is set leaves the edit pending for a later commit.
  if (suppressSelectionControlEvents_) return EditorRefresh::kNone;
  return commitPendingNameEdit();
}

// ---- Canvas gestures ----

EditorRefresh StreamKeyboardLayoutEditorModel::selectControl(
    const std::shared_ptr<VirtualControlItem>& item) {
  // Null clears the selection. An item that is no longer in the list is refused, so a stale view
  // cannot become the selection.
  if (item && !isWorkingItem(item.get())) return EditorRefresh::kNone;
  EditorRefresh refresh = EditorRefresh::kNone;
  if (item != selectedItem_) {
    // A name typed for one control lands on it before another is selected.
    refresh |= commitPendingNameEdit();
    selectedItem_ = item;
  }
  return refresh | EditorRefresh::kSelection;
}

EditorRefresh StreamKeyboardLayoutEditorModel::handleControlTap(
    const std::shared_ptr<VirtualControlItem>& item) {
  if (!isWorkingItem(item.get())) return EditorRefresh::kNone;
  // A tap on the selected control deselects it.
  return selectControl(item == selectedItem_ ? nullptr : item);
}

// The translation is added to the item's present frame on each call, so it must be the movement
// since the last call, not since the gesture began. Moves of 10 and then 5 shift the control by
// 15, unless bounding stops it.
EditorRefresh StreamKeyboardLayoutEditorModel::handleControlPan(
    const std::shared_ptr<VirtualControlItem>& item, StreamKeyboardEditorPanState state,
    gfx::Point translation, const CanvasGeometry& geometry) {
  if (!isWorkingItem(item.get())) return EditorRefresh::kNone;
  EditorRefresh refresh = EditorRefresh::kNone;
  // Dragging the control already selected would not commit its name, as selectControl does so only
  // when the selection changes.
  if (state == StreamKeyboardEditorPanState::kBegan) refresh |= commitPendingNameEdit();
  refresh |= selectControl(item);
  // Beginning a pan only selects; the control moves on changed and ended, and other states leave
  // it where the last move put it.
  if (state != StreamKeyboardEditorPanState::kChanged &&
      state != StreamKeyboardEditorPanState::kEnded) {
    return refresh;
  }
  // One NaN or infinite value would end up in the stored normalized frame, from which no later
  // move could recover.
  if (!std::isfinite(translation.x) || !std::isfinite(translation.y) ||
      !isFinite(geometry.canvasBounds)) {
    return refresh;
  }
  const gfx::Rect& bounds = geometry.canvasBounds;
  const gfx::Rect moved = rules::boundedFrameForFrame(
      frameForItem(*item, geometry).offsetBy(translation.x, translation.y), bounds);
  item->setNormalizedFrame(VirtualControlLayoutBuilder::normalizedFrameForFrame(moved, bounds));
  return refresh | EditorRefresh::kSelectedControl | EditorRefresh::kSelectionInfo;
}

EditorRefresh StreamKeyboardLayoutEditorModel::handleCanvasTap(gfx::Point location,
                                                               const CanvasGeometry& geometry) {
  for (const auto& item : canvasItems()) {
    // A tap inside a visible control is left to handleControlTap; clearing the selection here too
    // would undo what that tap selects.
    if (frameForItem(*item, geometry).contains(location)) return EditorRefresh::kNone;
  }
  return selectControl(nullptr);
}

// ---- Close and save ----

bool StreamKeyboardLayoutEditorModel::sourcePlanExistsInStore() const {
  const std::string& identifier = sourcePlan_->identifier();
  // A plan without an identifier cannot be matched, so it counts as not stored.
  if (identifier.empty()) return false;
  const VirtualControlLayoutPlanList plans = VirtualControlLayoutStore::allPlans();
  return std::any_of(plans.begin(), plans.end(),
                     [&](const auto& plan) { return plan->identifier() == identifier; });
}

// Deep enough for a plan to own: the items are copied, from the working list if there is one,
// otherwise from the edited plan. The result is empty when neither has a list.
VirtualControlItemList StreamKeyboardLayoutEditorModel::copiedWorkingItems() const {
  if (workingItems_) return copyControlItems(*workingItems_);
  if (editingPlan_->controlItems()) return copyControlItems(*editingPlan_->controlItems());
  return {};
}

// Also used on the edited plan itself. That works because the items are copied into a new list
// before the plan's own is replaced.
void StreamKeyboardLayoutEditorModel::writeSettingsInto(VirtualControlLayoutPlan& plan) const {
  settings_.writeToPlan(plan);
  // Without a working list (the canvas never had a size) a plan without an item list keeps
  // showing the default set: an empty list would save a plan with no controls at all.
  if (workingItems_ || editingPlan_->controlItems()) plan.setControlItems(copiedWorkingItems());
}

std::shared_ptr<VirtualControlLayoutPlan>
StreamKeyboardLayoutEditorModel::currentPlanSnapshotForComparison(const CanvasGeometry& geometry) {
  // May load the working list, which is why asking whether to save is not a const operation. An
  // existing list is left alone.
  loadWorkingItemsIfCanvasHasSize(geometry);
  auto snapshot = editingPlan_->copy();
  // Trimmed so that spaces around the edited name do not by themselves decide the comparison.
  snapshot->setName(kit::trim(snapshot->name()));
  writeSettingsInto(*snapshot);
  return snapshot;
}

bool StreamKeyboardLayoutEditorModel::shouldPromptForSaveBeforeClosing(
    const CanvasGeometry& geometry) {
  // A plan that is not in the store prompts even when unedited, since closing would lose it
  // altogether.
  if (!sourcePlanExistsInStore()) return true;
  const auto snapshot =
      StreamKeyboardComparablePlanData(currentPlanSnapshotForComparison(geometry).get());
  const auto source = StreamKeyboardComparablePlanData(sourcePlan_.get());
  // When the two cannot be compared, ask: closing would otherwise drop edits unasked.
  if (!snapshot || !source || snapshot->empty() || source->empty()) return true;
  // Compares the archived bytes, so any difference that reaches the archive counts as an edit,
  // while interface state such as the selection does not.
  return *snapshot != *source;
}

std::shared_ptr<VirtualControlLayoutPlan> StreamKeyboardLayoutEditorModel::completeSave(
    const std::string& requestedName, const CanvasGeometry& geometry) {
  loadWorkingItemsIfCanvasHasSize(geometry);
  // Naming goes first and sees both plans; the settings and controls are then written into the
  // edited plan. The caller gets a copy, so later edits here do not change what it was handed.
  PlanFormRules::applySaveNaming(*sourcePlan_, *editingPlan_, requestedName);
  writeSettingsInto(*editingPlan_);
  return editingPlan_->copy();
}

std::optional<std::vector<uint8_t>> StreamKeyboardComparablePlanData(
    const VirtualControlLayoutPlan* plan) {
  // No result is distinct from empty data, but the closing check treats both as a reason to ask.
  if (!plan || comparablePlanDataFails.load()) return std::nullopt;
  return plan->archivedData();
}

// Holds for the whole process until called again with false, so a test that sets it must also
// clear it.
void StreamKeyboardComparablePlanDataFailsForTesting(bool fail) { comparablePlanDataFails = fail; }

}  // namespace farview
