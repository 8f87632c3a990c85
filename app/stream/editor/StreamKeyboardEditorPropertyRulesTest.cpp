/*
 * Checks the property bar rules with literal expected values, mostly on an 844 by 390 canvas.
 * Items come from a small helper that takes the raw kind and style numbers, so a table row can
 * describe a control in one line. The table tests run each row through the same checks under a
 * trace that names the row, while the others walk through single calls. Null items, NaN, empty
 * text and an empty canvas are covered next to the ordinary values.
 */
#include "stream/editor/StreamKeyboardEditorPropertyRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/Strings.h"

namespace farview {
namespace {

namespace rules = StreamKeyboardEditorPropertyRules;

std::shared_ptr<VirtualControlItem> item(const std::string& identifier, int64_t kind,
                                         int64_t style) {
  auto made = VirtualControlItem::itemWithIdentifier(identifier, kind, std::nullopt, {});
  made->setDisplayStyle(style);
  return made;
}

TEST(StreamKeyboardEditorPropertyRulesTest, PressModes) {
  struct Case {
    const char* what;
    std::shared_ptr<VirtualControlItem> item;
    std::string stored;
    std::string shown;  // what the bar shows for the stored mode
    std::string requested;
    std::string applied;  // "": the tap changes nothing
    bool movable;
  };
  // The last three rows each fail supportsPressModeForItem in a different way: the direction pad
  // by its identifier, the stick by its kind and the image button by its style.
  const Case cases[] = {
      {"key, lock", item("key_1", 0, 1), "lock", "lock", "lock", "lock", false},
      {"key asked to move", item("key_1", 0, 1), "click", "click", "movable", "click", false},
      {"combination, lock", item("hotkey_1", 0, 3), "click", "click", "lock", "lock", false},
      {"combination asked to move", item("hotkey_1", 0, 3), "lock", "lock", "movable", "click",
       false},
      {"left mouse button moves", item("mouse_left_1", 0, 2), "movable", "movable", "movable",
       "movable", true},
      {"right mouse button moves", item("mouse_right_1", 0, 2), "click", "click", "movable",
       "movable", true},
      {"middle mouse button cannot", item("mouse_middle_1", 0, 2), "movable", "click", "movable",
       "click", false},
      {"unknown stored mode", item("key_1", 0, 1), "hold", "click", "", "click", false},
      {"direction pad", item("direction_wasd_1", 0, 1), "lock", "click", "lock", "", false},
      {"stick", item("rocker_wasd_1", 1, 1), "lock", "click", "lock", "", false},
      {"image button", item("button_a", 0, 0), "lock", "click", "lock", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The shown mode is read from the item, so the stored mode has to be set before the checks.
    // The applied mode depends on the request and on what the item supports, not on the stored
    // mode.
    c.item->setPressMode(c.stored);
    EXPECT_EQ(rules::effectivePressModeForItem(c.item.get()), c.shown);
    EXPECT_EQ(rules::supportsMovablePressModeForItem(c.item.get()), c.movable);
    // An empty string can stand for a missing result here because an empty request on a supported
    // item comes back as click, never as empty.
    EXPECT_EQ(rules::pressModeToApplyForItem(c.item.get(), c.requested).value_or(""), c.applied);
  }
  EXPECT_EQ(rules::effectivePressModeForItem(nullptr), "click");
  EXPECT_FALSE(rules::pressModeToApplyForItem(nullptr, "lock"));
}

TEST(StreamKeyboardEditorPropertyRulesTest, SliderPositionsRoundToSizeAndOpacity) {
  EXPECT_EQ(rules::alphaPercentForSliderValue(0.4), 0);
  EXPECT_EQ(rules::alphaPercentForSliderValue(0.6), 1);
  EXPECT_EQ(rules::alphaPercentForSliderValue(99.6), 100);
  EXPECT_EQ(rules::alphaPercentForSliderValue(99.4), 99);
  // A half goes away from zero to 51, not to the even neighbour 50.
  EXPECT_EQ(rules::alphaPercentForSliderValue(50.5), 51);
  EXPECT_EQ(rules::alphaPercentForSliderValue(std::nan("")), 0);
  EXPECT_EQ(rules::sizeRateForSliderValue(1.4), 1);
  EXPECT_EQ(rules::sizeRateForSliderValue(19.5), 20);
  EXPECT_EQ(rules::sizeRateForSliderValue(0), 1);
  EXPECT_EQ(rules::sizeRateForSliderValue(25), 20);
  EXPECT_EQ(rules::sizeRateForSliderValue(std::nan("")), 1);
  EXPECT_EQ(rules::clampedAlphaPercent(-5), 0);
  EXPECT_EQ(rules::clampedAlphaPercent(150), 100);

  auto key = item("key_1", 0, 1);
  key->setAlpha(150);
  EXPECT_EQ(rules::normalizedAlphaForControlItem(key.get()), 1.0);
  key->setAlpha(35);
  // The exact comparison holds because 35 divided by 100 rounds to the same double as the literal
  // 0.35.
  EXPECT_EQ(rules::normalizedAlphaForControlItem(key.get()), 0.35);
  EXPECT_EQ(rules::normalizedAlphaForControlItem(nullptr), 1.0);
}

TEST(StreamKeyboardEditorPropertyRulesTest, SizeRateKeepsTheCentreAndTheCanvas) {
  const gfx::Rect canvas(0, 0, 844, 390);
  auto key = item("key_1", 0, 1);
  // Rate 5 is 48 × 48; rate 20 is 108 × 108 about the same centre.
  EXPECT_EQ(rules::frameForSizeRate(*key, 20, {400, 200, 48, 48}, canvas),
            gfx::Rect(370, 170, 108, 108));
  // Rate 0 is raised to 1, which is 32 by 32 here, and the centre (424, 224) less 16 each way
  // gives (408, 208). In the next case the centre is at x 820, so 108 points would reach 874; the
  // frame moves left to 844 - 108 = 736.
  EXPECT_EQ(rules::frameForSizeRate(*key, 0, {400, 200, 48, 48}, canvas),
            gfx::Rect(408, 208, 32, 32));
  // At the right edge the control grows inward.
  EXPECT_EQ(rules::frameForSizeRate(*key, 20, {796, 200, 48, 48}, canvas),
            gfx::Rect(736, 170, 108, 108));

  // The slider shows the stored rate, else the rate of the frame.
  key->setSizeRate(25);
  EXPECT_EQ(rules::selectedSizeRateForItem(key.get(), canvas), 20);
  // With the rate at 0 the lookup falls back to the frame: 108/844 of an 844-wide canvas is 108
  // points, the size that belongs to rate 20.
  key->setSizeRate(0);
  key->setNormalizedFrame({0.1, 0.1, 108.0 / 844, 108.0 / 390});
  EXPECT_EQ(rules::selectedSizeRateForItem(key.get(), canvas), 20);
  EXPECT_EQ(rules::selectedSizeRateForItem(nullptr, canvas), 5);
}

TEST(StreamKeyboardEditorPropertyRulesTest, BoundedFrames) {
  const gfx::Rect canvas(0, 0, 844, 390);
  struct Case {
    const char* what;
    gfx::Rect frame, bounded;
  };
  // In the oversized row the size shrinks to the canvas first, which leaves 0 as the one possible
  // origin. The last row shows that position and size are rounded separately, so 47.5 becomes 48
  // whatever happens to x.
  const Case cases[] = {
      {"inside", {100, 100, 48, 48}, {100, 100, 48, 48}},
      {"larger than the canvas", {-10, -10, 900.4, 500}, {0, 0, 844, 390}},
      {"30 off the right edge", {826, 100, 48, 48}, {796, 100, 48, 48}},
      {"above and left", {-20, -1, 48, 48}, {0, 0, 48, 48}},
      {"halves away from zero", {10.5, 20.5, 47.5, 48.5}, {11, 21, 48, 49}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rules::boundedFrameForFrame(c.frame, canvas), c.bounded);
  }
}

TEST(StreamKeyboardEditorPropertyRulesTest, NameFieldCountsUtf16Units) {
  const std::string eleven = "abcdefghijk";
  EXPECT_TRUE(rules::nameFieldShouldChangeCharacters(eleven, 11, 0, "l"));         // 12
  EXPECT_FALSE(rules::nameFieldShouldChangeCharacters(eleven + "l", 12, 0, "m"));  // 13th
  EXPECT_FALSE(rules::nameFieldShouldChangeCharacters("", 0, 0, std::string(20, 'x')));
  EXPECT_FALSE(rules::nameFieldShouldChangeCharacters(eleven, 11, 0, "😀"));       // 11 + 2
  // One unit goes out and one comes in, so a full field still takes the edit.
  EXPECT_TRUE(rules::nameFieldShouldChangeCharacters(eleven + "l", 0, 1, "拾"));  // replace one
  // The range clamps to an empty one at the end, so the text stays at 12 units and passes.
  EXPECT_TRUE(rules::nameFieldShouldChangeCharacters(eleven + "l", 99, 5, ""));   // past the end

  EXPECT_EQ(rules::committedDisplayName("  拾取 \n"), "拾取");
  // Blank text trims down to nothing and commits as no name, not as an empty one.
  EXPECT_EQ(rules::committedDisplayName(" \t"), std::nullopt);
  // 13 units ending in an emoji: cut between whole characters, never inside the pair.
  const std::optional<std::string> cut = rules::committedDisplayName(eleven + "x😀");
  // Eleven letters, the x and a two-unit emoji count 14 units, and the cut at 12 falls just before
  // the emoji.
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, eleven + "x");
  // Here the emoji takes units 12 and 13, so a cut at 12 would split it. The whole emoji goes and
  // 11 units remain.
  const std::optional<std::string> emojiCut = rules::committedDisplayName(eleven + "😀");
  ASSERT_TRUE(emojiCut);
  EXPECT_EQ(*emojiCut, eleven);
  EXPECT_TRUE(base::isValidUtf8(*emojiCut));
}

TEST(StreamKeyboardEditorPropertyRulesTest, DisplayNamesAndRestoreReference) {
  EXPECT_EQ(rules::displayNameForIdentifier("dpad_left", nullptr), "方向左");
  EXPECT_EQ(rules::displayNameForIdentifier("stick_right", nullptr), "右摇杆");
  EXPECT_EQ(rules::displayNameForIdentifier("key_abc", nullptr), "key_abc");
  auto named = item("dpad_left", 0, 0);
  named->setDisplayName("左");
  EXPECT_EQ(rules::displayNameForIdentifier("dpad_left", named.get()), "左");
  named->setDisplayName("");
  // An empty stored name counts as none, so the gamepad table answers again.
  EXPECT_EQ(rules::displayNameForIdentifier("dpad_left", named.get()), "方向左");
  EXPECT_EQ(StreamKeyboardEditorGamepadDisplayNames().size(), 16u);

  StreamKeyboardEditorItemMap source;
  auto fromSource = item("button_a", 0, 0);
  source[fromSource->identifier()] = fromSource;
  auto added = item("key_1", 0, 1);
  // This one passes by its key in the map; the test gives it no reference frame.
  EXPECT_TRUE(rules::hasRestoreReferenceForItem(fromSource.get(), source));
  EXPECT_FALSE(rules::hasRestoreReferenceForItem(added.get(), source));  // zero reference
  added->setReferenceNormalizedFrame({0.1, 0.1, 0.05, 0.1});
  EXPECT_TRUE(rules::hasRestoreReferenceForItem(added.get(), source));
  EXPECT_FALSE(rules::hasRestoreReferenceForItem(nullptr, source));
}

TEST(StreamKeyboardEditorPropertyRulesTest, MousePreviewOnlyInTheSettingsSection) {
  const gfx::Rect canvas(0, 0, 844, 390);
  for (int64_t section : {-1, 0, 1, 2}) {
    EXPECT_TRUE(rules::mousePreviewForSection(section, canvas, 0, 1).hidden) << section;
  }
  rules::MousePreview whole = rules::mousePreviewForSection(3, canvas, 1, 0);
  EXPECT_FALSE(whole.hidden);
  EXPECT_EQ(whole.frame, gfx::Rect(10, 10, 824, 370));
  // The label starts from the preview's size of 824 by 370 and loses 12 on each side.
  EXPECT_EQ(whole.labelFrame, gfx::Rect(12, 12, 800, 346));
  EXPECT_EQ(whole.text, "区域鼠标\n左拖拽 · 全屏");
  rules::MousePreview right = rules::mousePreviewForSection(3, canvas, 2, 1);
  // The right half starts at x 422 and is 422 wide; the inset of 10 turns that into 432 and 402.
  EXPECT_EQ(right.frame, gfx::Rect(432, 10, 402, 370));
  EXPECT_EQ(right.text, "区域鼠标\n右拖拽 · 右半屏");
  rules::MousePreview unsized = rules::mousePreviewForSection(3, gfx::Rect(), 0, 0);
  // The section decides hidden and the canvas decides placed, so an empty canvas leaves the
  // preview visible.
  EXPECT_FALSE(unsized.hidden);
  EXPECT_FALSE(unsized.placed);
}

}  // namespace
}  // namespace farview
