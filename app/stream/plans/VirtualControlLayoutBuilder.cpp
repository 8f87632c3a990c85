/*
 * Turns a plan's controls into frames in points, and frames back into fractions and size rates.
 * controlItemsForPlan copies the visible items and repairs the copies with normalizeControlItem,
 * or builds the default gamepad when there is no list. resolvedFrameForItem then takes the
 * position from the normalised frame but the size from the size rate. Rate to side and width to
 * rate both go through sizeCategoryForItem and sideRangeForCategory, which keeps the two
 * directions in step.
 */
#include "stream/plans/VirtualControlLayoutBuilder.h"

#include <algorithm>
#include <cmath>

#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/app/Device.h"

namespace farview {
namespace {

// Shortest and longest side in points, reached at rates 1 and 20.
struct SideRange {
  double min;
  double max;
};

// There is no default label, so compilers can warn when a new category is not handled. Mouse and
// default controls share the range after the switch.
SideRange sideRangeForCategory(VirtualControlSizeCategory category) {
  switch (category) {
    case VirtualControlSizeCategoryDirectionPad:
      return {124, 324};
    case VirtualControlSizeCategoryStick:
      return {124, 314};
    case VirtualControlSizeCategoryHotkey:
      return {32, 132};
    case VirtualControlSizeCategoryMouse:
    case VirtualControlSizeCategoryDefault:
      break;
  }
  return {32, 108};
}

// Scaling and its inverse must use the same floor, or a round trip would change the frame. With
// bounds 0 wide, a 48 point control normalises to 48 and resolves back to 48.
double flooredAtOne(double length) { return std::max(length, 1.0); }

// These two sides equal the size rule's result at the default rate 5: 32 + 76 * 4 / 19 = 48 and
// 124 + 190 * 4 / 19 = 164. With other values the default controls would sit off centre, since
// resolvedFrameForItem keeps the origin but replaces the size.
constexpr double kButtonSide = 48;
constexpr double kStickSide = 164;

}  // namespace

// The trailing underscore is part of the match, so a bare "direction_wasd" is not a pad.
bool StreamKeyboardItemIsDirectionPad(std::string_view identifier) {
  return identifier.starts_with("direction_wasd_") || identifier.starts_with("direction_arrow_");
}

int64_t VirtualControlLayoutBuilder::clampedSizeRate(int64_t rate) {
  return std::clamp<int64_t>(rate, 1, 20);
}

VirtualControlItemList VirtualControlLayoutBuilder::controlItemsForPlan(
    const VirtualControlLayoutPlan* plan, const gfx::Rect& fallbackViewBounds) {
  // A missing list gives the default set, whereas a list that is present but empty falls through
  // and shows nothing.
  if (!plan || !plan->controlItems()) return defaultControlItemsForBounds(fallbackViewBounds);
  VirtualControlItemList shown;
  for (const auto& item : *plan->controlItems()) {
    if (!item || item->identifier().empty() || item->isHidden()) continue;
    // normalizeControlItem writes into the item it is given, so working on a copy keeps derived
    // rates and clamped values out of the plan.
    auto copy = item->copy();
    normalizeControlItem(copy.get(), fallbackViewBounds);
    shown.push_back(std::move(copy));
  }
  return shown;
}

std::map<std::string, std::shared_ptr<VirtualControlItem>>
VirtualControlLayoutBuilder::itemMapFromItems(const VirtualControlItemList& items) {
  std::map<std::string, std::shared_ptr<VirtualControlItem>> map;
  for (const auto& item : items) {
    // Assigning through the subscript is what lets a later duplicate win; emplace would keep the
    // first.
    if (item && !item->identifier().empty()) map[item->identifier()] = item;
  }
  return map;
}

// Example: {0.5, 0.25, 0.1, 0.1} in bounds of 800 by 400 at the origin gives {400, 100, 80, 40}.
gfx::Rect VirtualControlLayoutBuilder::resolvedFrameFromNormalizedFrame(
    const gfx::Rect& normalizedFrame, const gfx::Rect& bounds) {
  const double w = flooredAtOne(bounds.size.width);
  const double h = flooredAtOne(bounds.size.height);
  return {bounds.origin.x + normalizedFrame.origin.x * w,
          bounds.origin.y + normalizedFrame.origin.y * h, normalizedFrame.size.width * w,
          normalizedFrame.size.height * h};
}

gfx::Rect VirtualControlLayoutBuilder::resolvedFrameForItem(const VirtualControlItem* item,
                                                            const gfx::Rect& bounds) {
  if (!item) return {};
  gfx::Rect frame = resolvedFrameFromNormalizedFrame(item->normalizedFrame(), bounds);
  if (item->sizeRate() < 1) return frame;
  // The top-left corner stays put while the size is replaced, so a larger rate grows the control
  // right and down. A button whose fraction would give 80 points is still 48 at rate 5.
  frame.size = resolvedSizeForControlItem(*item, item->sizeRate());
  return frame;
}

gfx::Rect VirtualControlLayoutBuilder::normalizedFrameForFrame(const gfx::Rect& frame,
                                                               const gfx::Rect& bounds) {
  const double w = flooredAtOne(bounds.size.width);
  const double h = flooredAtOne(bounds.size.height);
  return {(frame.origin.x - bounds.origin.x) / w, (frame.origin.y - bounds.origin.y) / h,
          frame.size.width / w, frame.size.height / h};
}

// The order of the tests decides overlaps: a pad identifier outranks the kind, and the stick kind
// outranks the display style.
VirtualControlSizeCategory VirtualControlLayoutBuilder::sizeCategoryForItem(
    const VirtualControlItem& item) {
  if (StreamKeyboardItemIsDirectionPad(item.identifier())) {
    return VirtualControlSizeCategoryDirectionPad;
  }
  if (item.kind() == VirtualControlKindStick) return VirtualControlSizeCategoryStick;
  if (item.displayStyle() == VirtualControlDisplayStyleHotkey) {
    return VirtualControlSizeCategoryHotkey;
  }
  if (item.displayStyle() == VirtualControlDisplayStyleMouse) {
    return VirtualControlSizeCategoryMouse;
  }
  return VirtualControlSizeCategoryDefault;
}

gfx::Size VirtualControlLayoutBuilder::resolvedSizeForControlItem(const VirtualControlItem& item,
                                                                  int64_t rate) {
  const SideRange range = sideRangeForCategory(sizeCategoryForItem(item));
  // Rates 1 to 20 span 19 equal steps. For a default control rate 10 gives 32 + 76 * 9 / 19 = 68,
  // and rates below 1 leave f at 0, the shortest side.
  double f = 0;
  if (rate > 19) {
    f = 1;
  } else if (rate >= 1) {
    f = static_cast<double>(rate - 1) / 19.0;
  }
  // The side is worked out in single precision and rounded half away from zero, then made even.
  const double length = static_cast<double>(
      roundedEvenSide(static_cast<float>(range.min + (range.max - range.min) * f)));
  // A combination key at rate 2 computes 37.26, which becomes 37 and then 38, so it is 38 wide and
  // 66 high.
  if (item.displayStyle() == VirtualControlDisplayStyleHotkey) return {length, length + 28};
  return {length, length};
}

// An even side keeps half of it whole when centring: 53.05 rounds to 53 and is raised to 54.
int64_t VirtualControlLayoutBuilder::roundedEvenSide(float side) {
  int64_t rounded = static_cast<int64_t>(std::round(side));
  if (rounded % 2 != 0) ++rounded;
  return rounded;
}

// Inverts resolvedSizeForControlItem from the width alone; the height is ignored.
int64_t VirtualControlLayoutBuilder::resolvedSizeRateForControlItem(const VirtualControlItem& item,
                                                                    const gfx::Rect& frame) {
  const SideRange range = sideRangeForCategory(sizeCategoryForItem(item));
  const double w = frame.size.width;
  if (!(w > range.min)) return 1;  // NaN widths fall here too
  if (w >= range.max) return 20;
  // Counts the nearest of the 19 steps. A default control 80 wide is 48 / 76 of the way, which is
  // step 12, so rate 13. The early returns above keep the fraction between 0 and 1.
  const float n = std::round(static_cast<float>((w - range.min) / (range.max - range.min)) * 19.0f);
  return clampedSizeRate(static_cast<int64_t>(n) + 1);
}

double VirtualControlLayoutBuilder::resolvedTitleFontSizeForRate(int64_t rate) {
  // Rate 5 gives 7 + 25 * 4 / 19, about 12.3 points.
  return 7.0 + 25.0 * static_cast<double>(clampedSizeRate(rate) - 1) / 19.0;
}

double VirtualControlLayoutBuilder::resolvedNameFontSizeForRate(int64_t rate) {
  // Rate 5 gives 6 + 24 * 4 / 19, about 11.1 points.
  return 6.0 + 24.0 * static_cast<double>(clampedSizeRate(rate) - 1) / 19.0;
}

void VirtualControlLayoutBuilder::normalizeControlItem(VirtualControlItem* item,
                                                       const gfx::Rect& bounds) {
  if (!item) return;
  // A rate of 1 or more is kept even if the frame suggests another. With rate 0 and a fraction of
  // 0.1 in bounds 800 wide, the default range gives 80 points and so rate 13.
  if (item->sizeRate() < 1) {
    const gfx::Rect frame = resolvedFrameFromNormalizedFrame(item->normalizedFrame(), bounds);
    item->setSizeRate(frame.size.width > 0 ? resolvedSizeRateForControlItem(*item, frame)
                                           : defaultSizeRate());
  }
  item->setSizeRate(clampedSizeRate(item->sizeRate()));
  // Comes after the size rate is settled, because a reference frame without width borrows that
  // rate.
  if (item->referenceSizeRate() < 1) {
    const gfx::Rect frame =
        resolvedFrameFromNormalizedFrame(item->referenceNormalizedFrame(), bounds);
    item->setReferenceSizeRate(frame.size.width > 0 ? resolvedSizeRateForControlItem(*item, frame)
                                                    : item->sizeRate());
  }
  item->setReferenceSizeRate(clampedSizeRate(item->referenceSizeRate()));
  // Repeats the range limit of decodeAlpha because setAlpha and setReferenceAlpha accept any
  // number.
  item->setAlpha(std::clamp<int64_t>(item->alpha(), 0, 100));
  item->setReferenceAlpha(std::clamp<int64_t>(item->referenceAlpha(), 0, 100));
}

VirtualControlItemList VirtualControlLayoutBuilder::defaultControlItemsForBounds(
    const gfx::Rect& bounds) {
  const double W = bounds.size.width;
  const double H = bounds.size.height;
  const double X0 = bounds.origin.x;
  const double Y0 = bounds.origin.y;
  // Selects the region that the row and column fractions below refer to: the full width and lower
  // half on a pad, the full height with 5 % side margins otherwise.
  const bool tablet = ui::Device::current()->userInterfaceIdiom() == ui::UserInterfaceIdiom::kPad;

  double rx, rw, ry, rh, leftStickX, rightStickX, shoulderLeftX, shoulderRightX;
  if (tablet) {
    rx = X0;
    rw = W;
    ry = Y0 + H - 0.5 * H;
    rh = 0.5 * H;
    leftStickX = X0 + 0.22 * W;
    rightStickX = X0 + 0.77 * W;
    shoulderLeftX = rx + 0.05 * rw;
    shoulderRightX = rx + 0.95 * rw;
  } else {
    rx = X0 + 0.05 * W;
    rw = W - 2 * 0.05 * W;
    ry = Y0;
    rh = H;
    leftStickX = rx + 0.35 * rw;
    rightStickX = rx + 0.65 * rw;
    shoulderLeftX = rx + 0.10 * rw;
    shoulderRightX = rx + 0.90 * rw;
  }
  // On a phone layout of 800 by 400 at the origin, rx is 40 and rw 720, so the face buttons centre
  // on x 688, the direction buttons on x 112, and both on y 240.
  const double fx = rx + 0.9 * rw;   // face buttons
  const double dx = rx + 0.1 * rw;   // direction buttons
  const double by = ry + 0.6 * rh;   // their centre row
  const double s1 = ry + 0.27 * rh;  // upper shoulder row
  const double s2 = ry + 0.1 * rh;   // lower shoulder row, nearer the top edge
  const double sy = ry + 0.9 * rh;   // start / select
  const double ky = ry + 0.75 * rh;  // sticks
  const double b = kButtonSide;

  VirtualControlItemList items;
  auto button = [&](const char* identifier, const char* image, const gfx::Rect& frame) {
    items.push_back(buttonItemWithIdentifier(identifier, image, frame, bounds));
  };
  // The offset from the centre is where a button's near edge lies, so opposite face buttons are 40
  // points apart and opposite direction buttons 20.
  button("button_a", "AButton", bottomCenteredFrameWithSide(b, fx, by + 20));
  button("button_b", "BButton", rightCenteredFrameWithSide(b, by, fx + 20));
  button("button_x", "XButton", leftCenteredFrameWithSide(b, by, fx - 20));
  button("button_y", "YButton", topCenteredFrameWithSide(b, fx, by - 20));
  button("dpad_down", "DownButton", bottomCenteredFrameWithSide(b, dx, by + 10));
  button("dpad_right", "RightButton", rightCenteredFrameWithSide(b, by, dx + 10));
  button("dpad_up", "UpButton", topCenteredFrameWithSide(b, dx, by - 10));
  button("dpad_left", "LeftButton", leftCenteredFrameWithSide(b, by, dx - 10));
  button("button_l1", "L1", centeredSquareFrameWithSide(b, {shoulderLeftX, s1}));
  button("button_l2", "L2", centeredSquareFrameWithSide(b, {shoulderLeftX, s2}));
  button("button_r1", "R1", centeredSquareFrameWithSide(b, {shoulderRightX, s1}));
  button("button_r2", "R2", centeredSquareFrameWithSide(b, {shoulderRightX, s2}));
  button("button_start", "StartButton", centeredSquareFrameWithSide(b, {fx, sy}));
  button("button_select", "SelectButton", centeredSquareFrameWithSide(b, {dx, sy}));
  // Sticks are appended last. Like the buttons they keep the class default rate of 5, which
  // resolves to the same 164 points used here.
  items.push_back(stickItemWithIdentifier(
      "stick_left", centeredSquareFrameWithSide(kStickSide, {leftStickX, ky}), bounds));
  items.push_back(stickItemWithIdentifier(
      "stick_right", centeredSquareFrameWithSide(kStickSide, {rightStickX, ky}), bounds));
  return items;
}

std::shared_ptr<VirtualControlItem> VirtualControlLayoutBuilder::buttonItemWithIdentifier(
    const std::string& identifier, const std::string& imageName, const gfx::Rect& frame,
    const gfx::Rect& bounds) {
  auto item = VirtualControlItem::itemWithIdentifier(
      identifier, VirtualControlKindButton, imageName, normalizedFrameForFrame(frame, bounds));
  // itemWithIdentifier puts anything that is not a stick with the keys, so the direction buttons
  // are moved to their group here.
  item->setControlGroup(identifier.starts_with("dpad_") ? VirtualControlGroupDirections
                                                        : VirtualControlGroupKeys);
  return item;
}

std::shared_ptr<VirtualControlItem> VirtualControlLayoutBuilder::stickItemWithIdentifier(
    const std::string& identifier, const gfx::Rect& frame, const gfx::Rect& bounds) {
  // Passing no image name makes itemWithIdentifier choose the text style, which is why the style
  // is set again afterwards.
  auto item = VirtualControlItem::itemWithIdentifier(
      identifier, VirtualControlKindStick, std::nullopt, normalizedFrameForFrame(frame, bounds));
  // Sticks draw their own artwork, so they count as image controls though they name none.
  item->setDisplayStyle(VirtualControlDisplayStyleImage);
  item->setControlGroup(VirtualControlGroupDirections);
  return item;
}

// Side 164 around (292, 300) gives {210, 218, 164, 164}.
gfx::Rect VirtualControlLayoutBuilder::centeredSquareFrameWithSide(double side, gfx::Point center) {
  return {center.x - side / 2, center.y - side / 2, side, side};
}

// Y grows downwards, so baseY is the top edge: side 48, centre 688 and base 260 give {664, 260,
// 48, 48}.
gfx::Rect VirtualControlLayoutBuilder::bottomCenteredFrameWithSide(double side, double centerX,
                                                                   double baseY) {
  return {centerX - side / 2, baseY, side, side};
}

// Here baseY is the bottom edge: side 48 on base 220 starts at y 172.
gfx::Rect VirtualControlLayoutBuilder::topCenteredFrameWithSide(double side, double centerX,
                                                                double baseY) {
  return {centerX - side / 2, baseY - side, side, side};
}

// Here baseX is the right edge: side 48 ending at 668 starts at x 620.
gfx::Rect VirtualControlLayoutBuilder::leftCenteredFrameWithSide(double side, double centerY,
                                                                 double baseX) {
  return {baseX - side, centerY - side / 2, side, side};
}

// Here baseX is the left edge, so x is used unchanged and y alone is shifted by half a side.
gfx::Rect VirtualControlLayoutBuilder::rightCenteredFrameWithSide(double side, double centerY,
                                                                  double baseX) {
  return {baseX, centerY - side / 2, side, side};
}

}  // namespace farview
