/*
 * Turns what the property bar reads and receives into values a control can hold, without keeping
 * state or changing the item passed in. Field text, slider positions and sizes are clamped to an
 * accepted range, and stored values are clamped again when read back. The shown and the applied
 * press mode both start from supportsPressModeForItem, and a resized frame goes through
 * boundedFrameForFrame before it is returned. A null item gives a fixed fallback instead of an
 * error.
 */
#include "stream/editor/StreamKeyboardEditorPropertyRules.h"

#include <algorithm>
#include <cmath>

#include "base/Strings.h"
#include "kit/Trim.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"

namespace farview::StreamKeyboardEditorPropertyRules {
namespace {

// Narrowing to float comes before rounding, so a value a hair under a half can land on it:
// 10.49999999 becomes 10.5 as a float and rounds to 11, where rounding the double would give 10.
double roundedInFloat(double value) {
  return static_cast<double>(std::round(static_cast<float>(value)));
}

}  // namespace

bool nameFieldShouldChangeCharacters(std::string_view text, size_t location, size_t length,
                                     std::string_view replacement) {
  std::u16string units = base::toUtf16(text);
  // The location is clamped first so that the subtraction in the next line can't wrap below zero.
  // With 12 units, location 99 and length 5 become 12 and 0.
  location = std::min(location, units.size());
  length = std::min(length, units.size() - location);
  units.replace(location, length, base::toUtf16(replacement));
  return units.size() <= kMaximumNameLength;
}

std::optional<std::string> committedDisplayName(std::string_view fieldText) {
  // Cut between whole characters: a cut inside a surrogate pair would leave text that is not
  // UTF-8 and could not be stored or exported.
  std::string name = base::truncateUtf16(kit::trim(fieldText), kMaximumNameLength);
  if (name.empty()) return std::nullopt;
  return name;
}

bool supportsPressModeForItem(const VirtualControlItem* item) {
  if (!item || item->kind() != VirtualControlKindButton) return false;
  // A direction pad can be a button with a text face, which passes the other two tests, so its
  // identifier has to rule it out.
  if (StreamKeyboardItemIsDirectionPad(item->identifier())) return false;
  const int64_t style = item->displayStyle();
  return style == VirtualControlDisplayStyleText || style == VirtualControlDisplayStyleMouse ||
         style == VirtualControlDisplayStyleHotkey;
}

bool supportsMovablePressModeForItem(const VirtualControlItem* item) {
  return item && item->displayStyle() == VirtualControlDisplayStyleMouse &&
         (item->identifier().starts_with("mouse_left") ||
          item->identifier().starts_with("mouse_right"));
}

std::string effectivePressModeForItem(const VirtualControlItem* item) {
  if (!supportsPressModeForItem(item)) return VirtualControlPressModeClick;
  const std::string& mode = item->pressMode();
  if (mode == VirtualControlPressModeLock) return mode;
  // A stored movable mode counts only while the item can move; on a middle mouse button it reads
  // as click.
  if (mode == VirtualControlPressModeMovable && supportsMovablePressModeForItem(item)) return mode;
  return VirtualControlPressModeClick;
}

std::optional<std::string> pressModeToApplyForItem(const VirtualControlItem* item,
                                                   std::string_view mode) {
  if (!supportsPressModeForItem(item)) return std::nullopt;
  if (mode.empty()) return VirtualControlPressModeClick;
  if (mode == VirtualControlPressModeMovable && !supportsMovablePressModeForItem(item)) {
    return VirtualControlPressModeClick;
  }
  return std::string(mode);
}

bool hasRestoreReferenceForItem(const VirtualControlItem* item,
                                const StreamKeyboardEditorItemMap& sourceItemMap) {
  if (!item) return false;
  if (sourceItemMap.contains(item->identifier())) return true;
  // A reference frame equal to a default rectangle counts as having none.
  return item->referenceNormalizedFrame() != gfx::Rect();
}

int64_t selectedSizeRateForItem(const VirtualControlItem* item, const gfx::Rect& canvasBounds) {
  if (!item) return VirtualControlLayoutBuilder::defaultSizeRate();
  if (item->sizeRate() < 1) {
    return VirtualControlLayoutBuilder::resolvedSizeRateForControlItem(
        *item, VirtualControlLayoutBuilder::resolvedFrameForItem(item, canvasBounds));
  }
  return VirtualControlLayoutBuilder::clampedSizeRate(item->sizeRate());
}

int64_t sizeRateForSliderValue(double value) {
  // Casting NaN or an infinity to an integer is undefined, so they leave here. NaN fails the
  // comparison and gives 1, as minus infinity does.
  if (!std::isfinite(value)) return value > 0 ? 20 : 1;
  // The inner clamp is a little wider than the accepted range and is there to keep the cast in
  // range; clampedSizeRate does the real limiting. So 25 becomes 21 and then 20.
  return VirtualControlLayoutBuilder::clampedSizeRate(
      static_cast<int64_t>(std::round(std::clamp(value, -1.0, 21.0))));
}

gfx::Rect frameForSizeRate(const VirtualControlItem& item, int64_t rate, const gfx::Rect& frame,
                           const gfx::Rect& canvasBounds) {
  const gfx::Size size = VirtualControlLayoutBuilder::resolvedSizeForControlItem(
      item, VirtualControlLayoutBuilder::clampedSizeRate(rate));
  // Half the new size is taken off the old centre: a 48-point square at (400, 200) is centred on
  // (424, 224), so at 108 points it starts at (370, 170).
  const gfx::Rect centred(frame.midX() - size.width * 0.5, frame.midY() - size.height * 0.5,
                          size.width, size.height);
  return boundedFrameForFrame(centred, canvasBounds);
}

int64_t clampedAlphaPercent(int64_t alpha) { return std::clamp<int64_t>(alpha, 0, 100); }

int64_t alphaPercentForSliderValue(double value) {
  if (!std::isfinite(value)) return value > 0 ? 100 : 0;
  const double rounded = std::round(value);
  // Both limits are tested on the double, so a huge value never reaches the cast.
  if (rounded > 99) return 100;
  if (rounded < 1) return 0;
  return static_cast<int64_t>(rounded);
}

double normalizedAlphaForControlItem(const VirtualControlItem* item) {
  if (!item) return 1.0;
  return static_cast<double>(clampedAlphaPercent(item->alpha())) / 100.0;
}

gfx::Rect boundedFrameForFrame(const gfx::Rect& frame, const gfx::Rect& canvasBounds) {
  const gfx::Rect& b = canvasBounds;
  const double w = std::min(frame.size.width, b.size.width);
  const double h = std::min(frame.size.height, b.size.height);
  // The width is already capped to the canvas, so the right-hand limit can't fall left of minX. A
  // 48-wide frame at x 826 on an 844-wide canvas moves to 796.
  const double x = std::max(b.minX(), std::min(frame.origin.x, b.maxX() - w));
  const double y = std::max(b.minY(), std::min(frame.origin.y, b.maxY() - h));
  return {roundedInFloat(x), roundedInFloat(y), roundedInFloat(w), roundedInFloat(h)};
}

std::string mouseModeTitle(int64_t mouseModeIndex) {
  switch (mouseModeIndex) {
    case 1:
      return "左拖拽";
    case 2:
      return "右拖拽";
    default:
      return "跟随";
  }
}

std::string controlAreaTitle(int64_t controlAreaIndex) {
  return controlAreaIndex == 1 ? "右半屏" : "全屏";
}

MousePreview mousePreviewForSection(int64_t section, const gfx::Rect& canvasBounds,
                                    int64_t mouseModeIndex, int64_t controlAreaIndex) {
  MousePreview preview;
  preview.hidden = section != StreamKeyboardEditorSectionSettings;
  // By now hidden is set, so on an empty canvas the settings preview is visible but not placed,
  // with its frames and text left at their defaults.
  if (preview.hidden || canvasBounds.isEmpty()) return preview;
  gfx::Rect area = canvasBounds;
  if (controlAreaIndex == 1) {
    area = gfx::Rect(canvasBounds.origin.x + canvasBounds.size.width * 0.5, canvasBounds.origin.y,
                     canvasBounds.size.width * 0.5, canvasBounds.size.height);
  }
  preview.placed = true;
  preview.frame = area.inset({10, 10, 10, 10});
  // The label lives in the preview's own coordinates, hence the zero origin before the inset.
  preview.labelFrame = gfx::Rect(gfx::Point(), preview.frame.size).inset({12, 12, 12, 12});
  preview.text =
      "区域鼠标\n" + mouseModeTitle(mouseModeIndex) + " · " + controlAreaTitle(controlAreaIndex);
  return preview;
}

std::string displayNameForIdentifier(std::string_view identifier,
                                     const VirtualControlItem* workingItem) {
  if (workingItem && workingItem->displayName() && !workingItem->displayName()->empty()) {
    return *workingItem->displayName();
  }
  const auto& names = StreamKeyboardEditorGamepadDisplayNames();
  if (auto found = names.find(identifier); found != names.end()) return found->second;
  return std::string(identifier);
}

}  // namespace farview::StreamKeyboardEditorPropertyRules
