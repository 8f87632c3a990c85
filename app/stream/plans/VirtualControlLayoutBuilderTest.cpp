/*
 * Pins down the arithmetic of the layout builder: size rates to sides and back, font sizes, frames
 * in points and in fractions of the bounds, the repair of stored items, and the default control
 * set. The tests call the builder's static functions on small items and compare the results with
 * fixed numbers. The default set also depends on the current device, which is shared state, so the
 * two tests that cover it hold a ScopedIdiom while they ask for the set.
 */
#include "stream/plans/VirtualControlLayoutBuilder.h"

#include <gtest/gtest.h>

#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/app/Device.h"

namespace farview {
namespace {

using Builder = VirtualControlLayoutBuilder;

// Builds an item that the builder sorts into the wanted category. The direction pad differs from
// the plain key in its identifier alone, while the combination key and the mouse key need their
// display style set after creation. Default leaves the switch and gets the plain key.
std::shared_ptr<VirtualControlItem> itemOf(VirtualControlSizeCategory category) {
  switch (category) {
    case VirtualControlSizeCategoryDirectionPad:
      return VirtualControlItem::itemWithIdentifier("direction_wasd_1", 0, std::nullopt, {});
    case VirtualControlSizeCategoryStick:
      return VirtualControlItem::itemWithIdentifier("stick_left", 1, std::nullopt, {});
    case VirtualControlSizeCategoryHotkey: {
      auto item = VirtualControlItem::itemWithIdentifier("hotkey_1", 0, std::nullopt, {});
      item->setDisplayStyle(VirtualControlDisplayStyleHotkey);
      return item;
    }
    case VirtualControlSizeCategoryMouse: {
      auto item = VirtualControlItem::itemWithIdentifier("mouse_left_1", 0, std::nullopt, {});
      item->setDisplayStyle(VirtualControlDisplayStyleMouse);
      return item;
    }
    case VirtualControlSizeCategoryDefault:
      break;
  }
  return VirtualControlItem::itemWithIdentifier("key_1", 0, std::nullopt, {});
}

// Replaces the current device's idiom for one test.
class ScopedIdiom {
 public:
  // The exchange runs in the initialiser, before the body, so the idiom is set on the fresh device
  // and the previous one is kept unchanged for the destructor to put back.
  explicit ScopedIdiom(ui::UserInterfaceIdiom idiom)
      : previous_(ui::Device::exchangeCurrent(std::make_shared<ui::Device>())) {
    ui::Device::current()->setUserInterfaceIdiom(idiom);
  }
  ~ScopedIdiom() { ui::Device::exchangeCurrent(previous_); }

 private:
  std::shared_ptr<ui::Device> previous_;
};

TEST(VirtualControlLayoutBuilderTest, SizeRuleForEveryCategoryAndRate) {
  // Sides at rates 1, 5, 10 and 20: plain, mouse, direction pad, stick, combination key.
  struct Row {
    VirtualControlSizeCategory category;
    // The unrounded side grows evenly over the 19 steps between rates 1 and 20. A plain key goes
    // from 32 to 108, so rate 5 gives 32 + 76 * 4/19 = 48. A direction pad at rate 10 gives 124 +
    // 200 * 9/19 = 218.7, which becomes 219 and then 220.
    double at1, at5, at10, at20;
  } rows[] = {
      {VirtualControlSizeCategoryDefault, 32, 48, 68, 108},
      {VirtualControlSizeCategoryMouse, 32, 48, 68, 108},
      {VirtualControlSizeCategoryDirectionPad, 124, 166, 220, 324},
      {VirtualControlSizeCategoryStick, 124, 164, 214, 314},
      {VirtualControlSizeCategoryHotkey, 32, 54, 80, 132},
  };
  for (const Row& row : rows) {
    auto item = itemOf(row.category);
    // The rows mean nothing if itemOf yields another category, so this stops the test at once.
    ASSERT_EQ(Builder::sizeCategoryForItem(*item), row.category);
    // A combination key is 28 points taller than it is wide, for example 54 by 82 at rate 5; the
    // other categories are square.
    const double extra = row.category == VirtualControlSizeCategoryHotkey ? 28 : 0;
    // Checks the height on each call, so the loops below cover both dimensions while comparing
    // widths only.
    auto side = [&](int64_t rate) {
      gfx::Size size = Builder::resolvedSizeForControlItem(*item, rate);
      EXPECT_EQ(size.height, size.width + extra);
      return size.width;
    };
    EXPECT_EQ(side(1), row.at1);
    EXPECT_EQ(side(5), row.at5);
    EXPECT_EQ(side(10), row.at10);
    EXPECT_EQ(side(20), row.at20);
    // Rates outside 1 to 20 measure like the nearest end: 0 and -3 like 1, 21 and 99 like 20.
    for (int64_t rate : {0, -3}) EXPECT_EQ(side(rate), row.at1) << rate;
    for (int64_t rate : {21, 99}) EXPECT_EQ(side(rate), row.at20) << rate;
    double previous = 0;
    for (int64_t rate = -3; rate <= 99; ++rate) {
      const double s = side(rate);
      EXPECT_EQ(static_cast<int64_t>(s) % 2, 0) << rate;  // always even
      // Equal neighbours are allowed because the sweep runs past both ends, where the side stays
      // constant.
      EXPECT_GE(s, previous);
      previous = s;
    }
  }
  // A category picked in order: a direction pad that is also a stick measures as a pad.
  auto pad = itemOf(VirtualControlSizeCategoryDirectionPad);
  // The identifier still says direction pad while the kind now says stick, so the result shows
  // which of the two is looked at first.
  pad->setKind(VirtualControlKindStick);
  EXPECT_EQ(Builder::sizeCategoryForItem(*pad), VirtualControlSizeCategoryDirectionPad);
}

TEST(VirtualControlLayoutBuilderTest, HalfSidesRoundAwayFromZeroThenBecomeEven) {
  auto item = itemOf(VirtualControlSizeCategoryDefault);
  // Plain rate 6: 32 + 76 * 5/19 = 52; the direction pad at rate 3: 145.05… → 145 → 146.
  EXPECT_EQ(Builder::resolvedSizeForControlItem(*item, 6).width, 52);
  EXPECT_EQ(
      Builder::resolvedSizeForControlItem(*itemOf(VirtualControlSizeCategoryDirectionPad), 3).width,
      146);
  // Two steps are visible here: 56.5 rounds to 57 and is raised to 58, while 56.49 rounds to 56
  // and stays. 55.5 rounds up to 56, which is already even.
  for (auto [side, even] : {std::pair{56.5f, 58}, {57.0f, 58}, {56.49f, 56}, {55.5f, 56}}) {
    EXPECT_EQ(Builder::roundedEvenSide(side), even) << side;
  }
  // Odd results are raised: the combination key at rate 5 is 53.05… → 53 → 54, at rate 6
  // 58.3… → 58.
  auto hotkey = itemOf(VirtualControlSizeCategoryHotkey);
  EXPECT_EQ(Builder::resolvedSizeForControlItem(*hotkey, 5).width, 54);
  EXPECT_EQ(Builder::resolvedSizeForControlItem(*hotkey, 6).width, 58);
  // The inverse rule: 48 points is rate 5, and the ends saturate.
  EXPECT_EQ(Builder::resolvedSizeRateForControlItem(*item, {0, 0, 48, 48}), 5);
  // Widths at or below the side of rate 1 give rate 1, zero included. The height of 1 fits no
  // rate, which shows that the width decides.
  for (double width : {0.0, 10.0, 32.0}) {
    EXPECT_EQ(Builder::resolvedSizeRateForControlItem(*item, {0, 0, width, 1}), 1) << width;
  }
  // 108 is the plain side at rate 20, so wider frames cannot give a higher rate.
  for (double width : {108.0, 500.0}) {
    EXPECT_EQ(Builder::resolvedSizeRateForControlItem(*item, {0, 0, width, 1}), 20) << width;
  }
  // Every rate's own side maps back to that rate.
  for (auto category : {VirtualControlSizeCategoryDefault, VirtualControlSizeCategoryStick,
                        VirtualControlSizeCategoryDirectionPad, VirtualControlSizeCategoryHotkey}) {
    auto sample = itemOf(category);
    // Rounding to an even side moves it by at most 1.5 points, less than half the smallest step
    // between two rates (4 points, for the plain key). Neighbouring rates therefore keep distinct
    // sides, and the inverse can tell them apart.
    for (int64_t rate = 1; rate <= 20; ++rate) {
      const gfx::Size size = Builder::resolvedSizeForControlItem(*sample, rate);
      EXPECT_EQ(Builder::resolvedSizeRateForControlItem(*sample, {{0, 0}, size}), rate)
          << category << " " << rate;
    }
  }
}

// Titles run from 7 to 32 points and names start at 6. Rates are clamped as for sides, but the
// result is not rounded: the name size at rate 5 is about 11.05.
TEST(VirtualControlLayoutBuilderTest, FontSizesSpanTheirRanges) {
  EXPECT_DOUBLE_EQ(Builder::resolvedTitleFontSizeForRate(1), 7);
  EXPECT_DOUBLE_EQ(Builder::resolvedTitleFontSizeForRate(20), 32);
  EXPECT_DOUBLE_EQ(Builder::resolvedTitleFontSizeForRate(99), 32);
  EXPECT_DOUBLE_EQ(Builder::resolvedNameFontSizeForRate(-2), 6);
  EXPECT_DOUBLE_EQ(Builder::resolvedNameFontSizeForRate(5), 6 + 24.0 * 4 / 19);
}

TEST(VirtualControlLayoutBuilderTest, FramesConvertWithBoundsFlooredAtOne) {
  // The origin is not zero and the sides differ, so a forgotten offset or swapped axes would show
  // in the results.
  const gfx::Rect bounds(10, 20, 200, 100);
  // The origin is taken relative to the bounds, then each axis is divided by its own side: (30 -
  // 10) / 200 = 0.1 and (70 - 20) / 100 = 0.5.
  EXPECT_EQ(Builder::normalizedFrameForFrame({30, 70, 50, 25}, bounds),
            gfx::Rect(0.1, 0.5, 0.25, 0.25));
  // Nothing clamps a frame outside the bounds.
  EXPECT_EQ(Builder::normalizedFrameForFrame({-10, 220, 400, 0}, bounds), gfx::Rect(-0.1, 2, 2, 0));
  // Zero-sized bounds act as 1 × 1: no division by zero.
  EXPECT_EQ(Builder::normalizedFrameForFrame({3, 4, 5, 6}, {}), gfx::Rect(3, 4, 5, 6));
  // The way back uses the same floor of 1, so a fraction of empty bounds comes out as the same
  // number of points.
  EXPECT_EQ(Builder::resolvedFrameFromNormalizedFrame({0.5, 0.5, 1, 1}, {}),
            gfx::Rect(0.5, 0.5, 1, 1));

  // The stored size of 9 by 9 must have no effect while the item has a size rate. The origin comes
  // from the fractions, 10 + 0.1 * 200 = 30, and the size from the rate, 48.
  auto item = VirtualControlItem::itemWithIdentifier("key_1", 0, std::nullopt, {0.1, 0.5, 9, 9});
  EXPECT_EQ(Builder::resolvedFrameForItem(item.get(), bounds), gfx::Rect(30, 70, 48, 48));
  // A rate of 0 means that no rate is set, so the size comes from the normalised frame: 9 * 200 by
  // 9 * 100.
  item->setSizeRate(0);
  EXPECT_EQ(Builder::resolvedFrameForItem(item.get(), bounds), gfx::Rect(30, 70, 1800, 900));
  EXPECT_EQ(Builder::resolvedFrameForItem(nullptr, bounds), gfx::Rect());
}

TEST(VirtualControlLayoutBuilderTest, RepairDerivesRatesAndClamps) {
  const gfx::Rect bounds(0, 0, 844, 390);
  auto zeroWidth = VirtualControlItem::itemWithIdentifier("key_1", 0, std::nullopt, {});
  // With neither a rate nor a width there is nothing to derive from, and the repair falls back to
  // rate 5.
  zeroWidth->setSizeRate(0);
  zeroWidth->setReferenceSizeRate(0);
  Builder::normalizeControlItem(zeroWidth.get(), bounds);
  EXPECT_EQ(zeroWidth->sizeRate(), 5);
  EXPECT_EQ(zeroWidth->referenceSizeRate(), 5);

  // 68 points wide is rate 10; the reference frame, 32 wide, is rate 1.
  auto sized =
      VirtualControlItem::itemWithIdentifier("key_2", 0, std::nullopt, {0, 0, 68.0 / 844, 0.1});
  sized->setReferenceNormalizedFrame({0, 0, 32.0 / 844, 0.1});
  sized->setSizeRate(0);
  // A negative rate counts as missing, just like 0, and is derived from the frame instead of being
  // clamped to 1.
  sized->setReferenceSizeRate(-4);
  sized->setAlpha(140);
  sized->setReferenceAlpha(-3);
  Builder::normalizeControlItem(sized.get(), bounds);
  EXPECT_EQ(sized->sizeRate(), 10);
  EXPECT_EQ(sized->referenceSizeRate(), 1);
  EXPECT_EQ(sized->alpha(), 100);
  EXPECT_EQ(sized->referenceAlpha(), 0);

  auto big = VirtualControlItem::itemWithIdentifier("key_3", 0, std::nullopt, {});
  // A rate that is set but too high is clamped, not derived from the frame.
  big->setSizeRate(40);
  big->setReferenceSizeRate(0);
  Builder::normalizeControlItem(big.get(), bounds);
  EXPECT_EQ(big->sizeRate(), 20);
  EXPECT_EQ(big->referenceSizeRate(), 20);  // zero-width reference takes the clamped rate
  Builder::normalizeControlItem(nullptr, bounds);
}

TEST(VirtualControlLayoutBuilderTest, ControlsToShow) {
  const gfx::Rect bounds(0, 0, 844, 390);
  EXPECT_EQ(Builder::controlItemsForPlan(nullptr, bounds).size(), 16u);
  VirtualControlLayoutPlan plan;
  // A plan whose list was never set behaves like no plan and shows the 16 default controls. A list
  // that was set but is empty, as below, shows nothing.
  EXPECT_EQ(Builder::controlItemsForPlan(&plan, bounds).size(), 16u);
  plan.setControlItems(VirtualControlItemList{});
  EXPECT_TRUE(Builder::controlItemsForPlan(&plan, bounds).empty());

  auto shown = VirtualControlItem::itemWithIdentifier("key_a", 0, std::nullopt, {});
  shown->setSizeRate(0);
  auto hidden = VirtualControlItem::itemWithIdentifier("key_b", 0, std::nullopt, {});
  hidden->setHidden(true);
  auto unnamed = VirtualControlItem::itemWithIdentifier("", 0, std::nullopt, {});
  // Of the three items, the hidden one and the one without an identifier drop out.
  plan.setControlItems(VirtualControlItemList{hidden, shown, unnamed});
  VirtualControlItemList items = Builder::controlItemsForPlan(&plan, bounds);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->identifier(), "key_a");
  EXPECT_NE(items[0], shown);          // a copy
  EXPECT_EQ(items[0]->sizeRate(), 5);  // repaired
  EXPECT_EQ(shown->sizeRate(), 0);     // the plan's own item untouched

  auto first = VirtualControlItem::itemWithIdentifier("same", 0, std::nullopt, {});
  auto second = VirtualControlItem::itemWithIdentifier("same", 0, std::nullopt, {});
  // Of two items with the same identifier the later one stays, and an item without an identifier
  // gets no entry.
  auto map = Builder::itemMapFromItems({first, unnamed, second});
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["same"], second);
}

TEST(VirtualControlLayoutBuilderTest, DefaultSetOnAPhone) {
  ScopedIdiom phone(ui::UserInterfaceIdiom::kPhone);
  const gfx::Rect bounds(0, 0, 844, 390);
  struct Expected {
    const char* identifier;
    const char* image;
    // These are top left corners in points, not centres. The four face buttons sit 44 points from
    // the middle of their cross and the direction buttons 34, for example 210 + 44 = 254 for
    // button_a.
    double x, y, side;
    int64_t group;
  } expected[] = {
      {"button_a", "AButton", 701.84, 254, 48, 0},
      {"button_b", "BButton", 745.84, 210, 48, 0},
      {"button_x", "XButton", 657.84, 210, 48, 0},
      {"button_y", "YButton", 701.84, 166, 48, 0},
      {"dpad_down", "DownButton", 94.16, 244, 48, 2},
      {"dpad_right", "RightButton", 128.16, 210, 48, 2},
      {"dpad_up", "UpButton", 94.16, 176, 48, 2},
      {"dpad_left", "LeftButton", 60.16, 210, 48, 2},
      {"button_l1", "L1", 94.16, 81.3, 48, 0},
      {"button_l2", "L2", 94.16, 15, 48, 0},
      {"button_r1", "R1", 701.84, 81.3, 48, 0},
      {"button_r2", "R2", 701.84, 15, 48, 0},
      {"button_start", "StartButton", 701.84, 327, 48, 0},
      {"button_select", "SelectButton", 94.16, 327, 48, 0},
      {"stick_left", nullptr, 226.06, 210.5, 164, 2},
      {"stick_right", nullptr, 453.94, 210.5, 164, 2},
  };
  VirtualControlItemList items = Builder::defaultControlItemsForBounds(bounds);
  ASSERT_EQ(items.size(), std::size(expected));
  // Items are compared by position, so the order of the default set is checked too.
  for (size_t i = 0; i < items.size(); ++i) {
    const Expected& e = expected[i];
    const VirtualControlItem& item = *items[i];
    SCOPED_TRACE(e.identifier);
    EXPECT_EQ(item.identifier(), e.identifier);
    EXPECT_EQ(item.imageName().value_or(""), e.image ? e.image : "");
    // In this table a side of 164 marks the two sticks; the others are buttons.
    EXPECT_EQ(item.kind(), e.side == 164 ? 1 : 0);
    EXPECT_EQ(item.displayStyle(), VirtualControlDisplayStyleImage);
    EXPECT_EQ(item.controlGroup(), e.group);
    EXPECT_EQ(item.sizeRate(), 5);
    EXPECT_EQ(item.alpha(), 100);
    EXPECT_EQ(item.normalizedFrame(), item.referenceNormalizedFrame());
    const gfx::Rect frame =
        Builder::resolvedFrameFromNormalizedFrame(item.normalizedFrame(), bounds);
    // The frame went from points to fractions and back, so a tiny rounding difference is allowed.
    EXPECT_NEAR(frame.origin.x, e.x, 1e-9);
    EXPECT_NEAR(frame.origin.y, e.y, 1e-9);
    EXPECT_NEAR(frame.size.width, e.side, 1e-9);
    EXPECT_NEAR(frame.size.height, e.side, 1e-9);
    // The size rule at rate 5 gives the same side.
    EXPECT_EQ(Builder::resolvedFrameForItem(&item, bounds).size.width, e.side);
  }
}

TEST(VirtualControlLayoutBuilderTest, DefaultSetOnATabletUsesTheLowerHalf) {
  ScopedIdiom pad(ui::UserInterfaceIdiom::kPad);
  const gfx::Rect bounds(0, 0, 844, 390);
  VirtualControlItemList items = Builder::defaultControlItemsForBounds(bounds);
  // An unknown identifier is reported as a failure and yields the zero point, so the remaining
  // checks still run.
  auto originOf = [&](const char* identifier) {
    for (const auto& item : items) {
      if (item->identifier() == identifier) {
        return Builder::resolvedFrameFromNormalizedFrame(item->normalizedFrame(), bounds).origin;
      }
    }
    ADD_FAILURE() << identifier;
    return gfx::Point();
  };
  EXPECT_NEAR(originOf("button_a").x, 735.6, 1e-9);
  // The face buttons centre on 0.6 of the height on a phone and on 0.5 + 0.6 / 2 = 0.8 here. That
  // gives 312, plus 44 down to button_a, minus half a side of 24: 332.
  EXPECT_NEAR(originOf("button_a").y, 332, 1e-9);
  EXPECT_NEAR(originOf("stick_left").x, 103.68, 1e-9);
  EXPECT_NEAR(originOf("stick_left").y, 259.25, 1e-9);
  EXPECT_NEAR(originOf("button_l1").x, 0.05 * 844 - 24, 1e-9);
}

}  // namespace
}  // namespace farview
