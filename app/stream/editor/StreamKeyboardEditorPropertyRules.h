// What the key-layout editor's property bar may do to the selected control: the name field's
// length rule, the press modes a control takes, size and opacity, keeping a frame inside the
// canvas, the region-mouse preview over the canvas, and the name shown for a control. Pure
// functions over an item and the canvas bounds; the editor's model and screen call them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/Rect.h"
#include "stream/plans/StreamKeyboardKeyTables.h"
#include "stream/plans/VirtualControlItem.h"

namespace farview {

// Identifier → the source plan's item as laid out for the canvas.
using StreamKeyboardEditorItemMap = std::map<std::string, std::shared_ptr<VirtualControlItem>>;

// Sections of the key-layout editor.
enum StreamKeyboardEditorSection : int64_t {
  StreamKeyboardEditorSectionNone = -1,
  StreamKeyboardEditorSectionKey = 0,
  StreamKeyboardEditorSectionMouse = 1,
  StreamKeyboardEditorSectionRocker = 2,
  StreamKeyboardEditorSectionSettings = 3,
};

// The names the editor shows for the default gamepad controls ("dpad_left" → "方向左").
inline const StreamKeyboardStringTable& StreamKeyboardEditorGamepadDisplayNames() {
  return StreamKeyboardGamepadDisplayNameByIdentifier();
}

namespace StreamKeyboardEditorPropertyRules {

// A control's name is at most 12 UTF-16 units.
inline constexpr size_t kMaximumNameLength = 12;

// Whether the name field takes an edit: the text it would give (the range, in UTF-16 units,
// replaced; a range past the end is clamped) must stay below 13 units.
bool nameFieldShouldChangeCharacters(std::string_view text, size_t location, size_t length,
                                     std::string_view replacement);
// The name a committed field text gives: trimmed, cut to at most 12 units between whole
// characters; nullopt for an empty name (the control shows its default name).
std::optional<std::string> committedDisplayName(std::string_view fieldText);

// Buttons with a text, mouse or combination face (not sticks or direction pads).
bool supportsPressModeForItem(const VirtualControlItem* item);
// Left and right mouse buttons.
bool supportsMovablePressModeForItem(const VirtualControlItem* item);
// The mode the bar shows: "click", "lock" or "movable" (unknown and unsupported modes: "click").
std::string effectivePressModeForItem(const VirtualControlItem* item);
// The mode a tap on `mode` stores (empty is "click"; "movable" without support is "click"), or
// nullopt when the item has no press mode.
std::optional<std::string> pressModeToApplyForItem(const VirtualControlItem* item,
                                                   std::string_view mode);

// Whether the control can be put back: it is in the source plan, or it carries a reference frame.
bool hasRestoreReferenceForItem(const VirtualControlItem* item,
                                const StreamKeyboardEditorItemMap& sourceItemMap);

// The size slider's value: the stored rate clamped to 1..20, the rate of the control's frame
// when none is stored, 5 without an item.
int64_t selectedSizeRateForItem(const VirtualControlItem* item, const gfx::Rect& canvasBounds);
// A slider position as a size rate: rounded, held to 1..20 (NaN is 1).
int64_t sizeRateForSliderValue(double value);
// The frame a control gets at a size rate: its size at that rate about the centre of `frame`,
// kept inside the canvas.
gfx::Rect frameForSizeRate(const VirtualControlItem& item, int64_t rate, const gfx::Rect& frame,
                           const gfx::Rect& canvasBounds);

// An opacity percent held to 0..100.
int64_t clampedAlphaPercent(int64_t alpha);
// A slider position as an opacity percent: rounded half away from zero, held to 0..100 (NaN is 0).
int64_t alphaPercentForSliderValue(double value);
// The item's opacity as a fraction, 1.0 without an item.
double normalizedAlphaForControlItem(const VirtualControlItem* item);

// The frame moved, and shrunk where it is larger, to lie inside the canvas; x, y, width and
// height each rounded half away from zero in single precision.
gfx::Rect boundedFrameForFrame(const gfx::Rect& frame, const gfx::Rect& canvasBounds);

// "跟随", "左拖拽", "右拖拽" by the mouse mode segment; "全屏" or "右半屏" by the area segment.
std::string mouseModeTitle(int64_t mouseModeIndex);
std::string controlAreaTitle(int64_t controlAreaIndex);

// The region-mouse preview: shown only in the settings section; on a canvas with a size it covers
// the whole canvas or its right half, inset 10, and its label the preview's own bounds inset 12.
// On a canvas without a size it keeps its place (placed is false).
struct MousePreview {
  bool hidden = true;
  bool placed = false;
  gfx::Rect frame;
  gfx::Rect labelFrame;
  std::string text;
};
MousePreview mousePreviewForSection(int64_t section, const gfx::Rect& canvasBounds,
                                    int64_t mouseModeIndex, int64_t controlAreaIndex);

// The control's own name when it has one, else the gamepad name of the identifier, else the
// identifier. `workingItem` is the editor's item with that identifier, if any.
std::string displayNameForIdentifier(std::string_view identifier,
                                     const VirtualControlItem* workingItem);

}  // namespace StreamKeyboardEditorPropertyRules
}  // namespace farview
