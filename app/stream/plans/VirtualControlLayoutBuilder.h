// Where and how large a plan's controls are: normalised frames (fractions of a layout rectangle)
// to points and back, the size rule that maps a size step 1-20 to a side for each kind of
// control, the font sizes of a step, and the default gamepad set shown for a plan without items.
// The overlay, the plan document and the key editor all place controls through these rules, so a
// plan looks the same in each.
//
// Divisions by the bounds' width or height use them floored at 1. Pure functions; the default set
// reads ui::Device::current(), so call it on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "gfx/Rect.h"
#include "stream/plans/VirtualControlItem.h"

namespace farview {

class VirtualControlLayoutPlan;

enum VirtualControlSizeCategory : int64_t {
  VirtualControlSizeCategoryDefault = 0,       // 32-108
  VirtualControlSizeCategoryMouse = 1,         // 32-108
  VirtualControlSizeCategoryDirectionPad = 2,  // 124-324
  VirtualControlSizeCategoryStick = 3,         // 124-314
  VirtualControlSizeCategoryHotkey = 4,        // 32-132, height + 28
};

// True for identifiers of key direction pads ("direction_wasd_…", "direction_arrow_…").
bool StreamKeyboardItemIsDirectionPad(std::string_view identifier);

class VirtualControlLayoutBuilder {
 public:
  static constexpr int64_t defaultSizeRate() { return 5; }
  static int64_t clampedSizeRate(int64_t rate);

  // The controls to show: copies of the default set when the plan (or its list) is absent; none
  // for an empty list; otherwise copies of the visible items with an identifier, repaired for the
  // bounds, in plan order.
  static VirtualControlItemList controlItemsForPlan(const VirtualControlLayoutPlan* plan,
                                                    const gfx::Rect& fallbackViewBounds);
  // Identifier → the item itself (not a copy); items without an identifier are left out and the
  // later of two equal identifiers wins.
  static std::map<std::string, std::shared_ptr<VirtualControlItem>> itemMapFromItems(
      const VirtualControlItemList& items);

  // The item's frame in points: its normalised origin in the bounds with the size rule's size, or
  // the whole normalised frame scaled when its size rate is below 1. Zero for nullptr.
  static gfx::Rect resolvedFrameForItem(const VirtualControlItem* item, const gfx::Rect& bounds);
  // The normalised frame scaled into the bounds.
  static gfx::Rect resolvedFrameFromNormalizedFrame(const gfx::Rect& normalizedFrame,
                                                    const gfx::Rect& bounds);
  // ((x − minX) / W, (y − minY) / H, w / W, h / H); nothing is clamped.
  static gfx::Rect normalizedFrameForFrame(const gfx::Rect& frame, const gfx::Rect& bounds);

  static VirtualControlSizeCategory sizeCategoryForItem(const VirtualControlItem& item);
  // The side for the rate, even, square except a combination key's (28 taller). Rates below 1 act
  // as 1, above 20 as 20.
  static gfx::Size resolvedSizeForControlItem(const VirtualControlItem& item, int64_t rate);
  // A computed side as a whole even length: rounded half away from zero, an odd result raised.
  static int64_t roundedEvenSide(float side);
  // The rate whose side is nearest the frame's width.
  static int64_t resolvedSizeRateForControlItem(const VirtualControlItem& item,
                                                const gfx::Rect& frame);
  // 7-32 and 6-30 points over rates 1-20, not rounded.
  static double resolvedTitleFontSizeForRate(int64_t rate);
  static double resolvedNameFontSizeForRate(int64_t rate);

  // Derives missing size rates from the frames, clamps rates to 1-20 and alphas to 0-100.
  static void normalizeControlItem(VirtualControlItem* item, const gfx::Rect& bounds);

  // The sixteen gamepad controls (face buttons, direction buttons, shoulders, start / select,
  // sticks), placed for a phone or, when the device is a pad, in the lower half.
  static VirtualControlItemList defaultControlItemsForBounds(const gfx::Rect& bounds);
  static std::shared_ptr<VirtualControlItem> buttonItemWithIdentifier(const std::string& identifier,
                                                                      const std::string& imageName,
                                                                      const gfx::Rect& frame,
                                                                      const gfx::Rect& bounds);
  static std::shared_ptr<VirtualControlItem> stickItemWithIdentifier(const std::string& identifier,
                                                                     const gfx::Rect& frame,
                                                                     const gfx::Rect& bounds);

  // Squares of side s: centred on a point; hanging below baseY; standing on baseY; ending at
  // baseX; starting at baseX.
  static gfx::Rect centeredSquareFrameWithSide(double side, gfx::Point center);
  static gfx::Rect bottomCenteredFrameWithSide(double side, double centerX, double baseY);
  static gfx::Rect topCenteredFrameWithSide(double side, double centerX, double baseY);
  static gfx::Rect leftCenteredFrameWithSide(double side, double centerY, double baseX);
  static gfx::Rect rightCenteredFrameWithSide(double side, double centerY, double baseX);
};

}  // namespace farview
