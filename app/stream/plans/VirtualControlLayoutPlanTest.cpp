/*
 * Checks plans and their items from the outside: defaults, archiving, lenient reading, exchange
 * with the settings, comparison and copying. Two routes lead into the decoder. samplePlan() and
 * bytesOf() go through the real encoder and compare whole archives byte for byte. RawRecord,
 * decodeItem() and decodePlan() instead write hand-picked keys under a real class name, so the
 * reader also meets missing, mistyped and out-of-range values.
 */
#include "stream/plans/VirtualControlLayoutPlan.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "base/Strings.h"

#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "stream/settings/Settings.h"

namespace farview {
namespace {

// Archives exactly the keys given, under a class name of our choice: old or damaged archives.
class RawRecord : public base::Archivable {
 public:
  // The class name decides which decoder later reads the record; the map decides which keys exist
  // at all.
  RawRecord(std::string className, std::map<std::string, base::ArchiveValue> keys)
      : className_(std::move(className)), keys_(std::move(keys)) {}
  std::string archiveClassName() const override { return className_; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override {
    for (const auto& [key, value] : keys_) coder.encodeObject(key, value);
  }

 private:
  std::string className_;
  std::map<std::string, base::ArchiveValue> keys_;
};

// Makes an item the root of the archive, which works with the plan's allow list because that names
// items as well as plans.
std::shared_ptr<VirtualControlItem> decodeItem(std::map<std::string, base::ArchiveValue> keys) {
  auto bytes = base::KeyedArchiver::archivedData(
      RawRecord(VirtualControlItem::kArchiveClassName, std::move(keys)));
  EXPECT_TRUE(bytes);
  auto item = base::KeyedUnarchiver::unarchivedObjectOfClass<VirtualControlItem>(
      *bytes, StreamKeyboardPlanArchiveAllowedClasses());
  EXPECT_TRUE(item);
  return item;
}

// Reads through fromArchivedData(), the entry point the round-trip tests use, so the same allow
// list applies.
std::shared_ptr<VirtualControlLayoutPlan> decodePlan(
    std::map<std::string, base::ArchiveValue> keys) {
  auto bytes = base::KeyedArchiver::archivedData(
      RawRecord(VirtualControlLayoutPlan::kArchiveClassName, std::move(keys)));
  EXPECT_TRUE(bytes);
  auto plan = VirtualControlLayoutPlan::fromArchivedData(*bytes);
  EXPECT_TRUE(plan);
  return plan;
}

// Two calls must archive to the same bytes, so a fixed identifier replaces the constructor's
// random one. Name, sensitivities and list differ from the defaults, which makes their loss
// visible, and 1.0 / 3 has no exact binary form, which would expose rounding.
std::shared_ptr<VirtualControlLayoutPlan> samplePlan() {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier("0d3c8a4e-1111-4222-8333-944455556666");
  plan->setName("测试方案");
  plan->setMouseXSensitivity(1.3f);
  plan->setMouseYSensitivity(0.7f);
  auto key = VirtualControlItem::itemWithIdentifier("key_1", VirtualControlKindButton, std::nullopt,
                                                    {0.1, 0.2, 0.3, 0.4});
  key->setDisplayName("Esc");
  auto stick = VirtualControlItem::itemWithIdentifier("stick_left", VirtualControlKindStick,
                                                      std::nullopt, {0.5, 0.25, 1.0 / 3, 0});
  plan->setControlItems(VirtualControlItemList{key, stick});
  return plan;
}

// On failure the test is marked failed and an empty vector stands in, so the caller's comparisons
// still run.
std::vector<uint8_t> bytesOf(const VirtualControlLayoutPlan& plan) {
  auto bytes = plan.archivedData();
  EXPECT_TRUE(bytes);
  return bytes.value_or(std::vector<uint8_t>{});
}

TEST(VirtualControlLayoutPlanTest, InitialisersGiveTheirDefaults) {
  VirtualControlItem item;
  EXPECT_EQ(item.displayStyle(), VirtualControlDisplayStyleText);
  EXPECT_EQ(item.pressMode(), "click");
  EXPECT_EQ(item.sizeRate(), 5);
  EXPECT_EQ(item.alpha(), 100);
  EXPECT_TRUE(item.followAutoHide());

  // Kind 0 lands in the key group and kind 1, below, in the direction group. The frame passed in
  // also becomes the reference frame.
  auto image = VirtualControlItem::itemWithIdentifier("button_a", 0, "AButton", {1, 2, 3, 4});
  EXPECT_EQ(image->displayStyle(), VirtualControlDisplayStyleImage);
  EXPECT_EQ(image->controlGroup(), VirtualControlGroupKeys);
  EXPECT_EQ(image->referenceNormalizedFrame(), gfx::Rect(1, 2, 3, 4));
  auto stick = VirtualControlItem::itemWithIdentifier("stick_right", 1, "", {});
  EXPECT_EQ(stick->displayStyle(), VirtualControlDisplayStyleText);
  EXPECT_EQ(stick->controlGroup(), VirtualControlGroupDirections);

  VirtualControlLayoutPlan plan;
  // 32 hex digits and 4 hyphens; the next check holds because lowercasing changes nothing.
  EXPECT_EQ(plan.identifier().size(), 36u);
  EXPECT_EQ(plan.identifier(), base::toLower(plan.identifier()));
  EXPECT_EQ(plan.name(), "自定义方案");
  EXPECT_EQ(plan.controlArea(), VirtualControlAreaRightHalf);
  EXPECT_FALSE(plan.controlItems());
  EXPECT_NE(VirtualControlLayoutPlan().identifier(), plan.identifier());

  auto joystick = VirtualControlLayoutPlan::defaultPlan();
  EXPECT_EQ(joystick->identifier(), "asset_joystick");
  EXPECT_EQ(joystick->name(), "Joystick");
  EXPECT_TRUE(joystick->isReadOnly());
  EXPECT_FALSE(joystick->controlItems());
}

// Equal plans must give equal bytes and one changed property different bytes; together this makes
// comparing archives a valid way to compare plans.
TEST(VirtualControlLayoutPlanTest, BuiltCopiedAndDecodedPlansArchiveToTheSameBytes) {
  auto plan = samplePlan();
  const std::vector<uint8_t> built = bytesOf(*plan);
  EXPECT_EQ(bytesOf(*plan->copy()), built);
  auto decoded = VirtualControlLayoutPlan::fromArchivedData(built);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(bytesOf(*decoded), built);
  // A separately built plan shares no objects with the first, so the bytes must depend on values
  // alone.
  EXPECT_EQ(bytesOf(*samplePlan()), built);

  using Change = std::function<void(VirtualControlLayoutPlan&)>;
  // The getter returns a const list, but its shared pointers lead to mutable items, so rows can
  // edit the first item in place.
  auto item = [](VirtualControlLayoutPlan& p) -> VirtualControlItem& {
    return *(*p.controlItems())[0];
  };
  // One change per row, including the list being absent, empty or reordered. A new property needs
  // a row here, or its absence from the archive would go unnoticed. The multiplier 1.0000001f is
  // the next float after 1.0, so rounding in the encoder would show.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"identifier", [](auto& p) { p.setIdentifier("other"); }},
      {"name", [](auto& p) { p.setName("x"); }},
      {"readOnly", [](auto& p) { p.setReadOnly(true); }},
      {"mouseSpeedMultiplier", [](auto& p) { p.setMouseSpeedMultiplier(1.0000001f); }},
      {"mouseXSensitivity", [](auto& p) { p.setMouseXSensitivity(1.2f); }},
      {"mouseYSensitivity", [](auto& p) { p.setMouseYSensitivity(0.8f); }},
      {"buttonAlpha", [](auto& p) { p.setButtonAlpha(0.5f); }},
      {"impactFeedbackEnabled", [](auto& p) { p.setImpactFeedbackEnabled(false); }},
      {"mouseMoveMode", [](auto& p) { p.setMouseMoveMode(2); }},
      {"controlArea", [](auto& p) { p.setControlArea(0); }},
      {"autoHideVirtualKeys", [](auto& p) { p.setAutoHideVirtualKeys(true); }},
      {"disableGameClick", [](auto& p) { p.setDisableGameClick(true); }},
      {"disableZoom", [](auto& p) { p.setDisableZoom(true); }},
      {"controlItems absent", [](auto& p) { p.setControlItems(std::nullopt); }},
      {"controlItems empty", [](auto& p) { p.setControlItems(VirtualControlItemList{}); }},
      {"item order",
       [](auto& p) {
         auto items = *p.controlItems();
         std::swap(items[0], items[1]);
         p.setControlItems(items);
       }},
      {"item identifier", [&](auto& p) { item(p).setIdentifier("key_2"); }},
      {"item kind", [&](auto& p) { item(p).setKind(1); }},
      {"item displayStyle", [&](auto& p) { item(p).setDisplayStyle(3); }},
      {"item controlGroup", [&](auto& p) { item(p).setControlGroup(1); }},
      {"item imageName", [&](auto& p) { item(p).setImageName("L1"); }},
      {"item displayName", [&](auto& p) { item(p).setDisplayName(std::nullopt); }},
      {"item detailText", [&](auto& p) { item(p).setDetailText(""); }},
      {"item pressMode", [&](auto& p) { item(p).setPressMode("lock"); }},
      {"item normalizedFrame",
       [&](auto& p) {
         // About 1e-16 above the sample's 0.4, close to the limit of a double, so a frame written
         // with fewer digits would lose the change.
         item(p).setNormalizedFrame({0.1, 0.2, 0.3, 0.4000000000000001});
       }},
      {"item referenceNormalizedFrame",
       [&](auto& p) {
         item(p).setReferenceNormalizedFrame({0, 0.2, 0.3, 0.4});
       }},
      {"item sizeRate", [&](auto& p) { item(p).setSizeRate(6); }},
      {"item referenceSizeRate", [&](auto& p) { item(p).setReferenceSizeRate(6); }},
      {"item alpha", [&](auto& p) { item(p).setAlpha(99); }},
      {"item referenceAlpha", [&](auto& p) { item(p).setReferenceAlpha(1); }},
      {"item followAutoHide", [&](auto& p) { item(p).setFollowAutoHide(false); }},
      {"item hidden", [&](auto& p) { item(p).setHidden(true); }},
  };
  for (const auto& [what, change] : changes) {
    // A fresh deep copy per row keeps edits to items from reaching the sample plan or later rows.
    auto changed = plan->copy();
    change(*changed);
    const std::vector<uint8_t> bytes = bytesOf(*changed);
    EXPECT_NE(bytes, built) << what;
    // And the change itself survives the archive.
    auto back = VirtualControlLayoutPlan::fromArchivedData(bytes);
    ASSERT_TRUE(back) << what;
    // Comparing bytes again covers the untouched properties as well as the changed one.
    EXPECT_EQ(bytesOf(*back), bytes) << what;
  }
}

// If the reader merged the two states, a plan cleared of its controls would come back with the
// default gamepad set.
TEST(VirtualControlLayoutPlanTest, AbsentAndEmptyItemListsSurviveARoundTrip) {
  auto plan = samplePlan();
  plan->setControlItems(std::nullopt);
  auto absent = VirtualControlLayoutPlan::fromArchivedData(bytesOf(*plan));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->controlItems());

  plan->setControlItems(VirtualControlItemList{});
  auto empty = VirtualControlLayoutPlan::fromArchivedData(bytesOf(*plan));
  ASSERT_TRUE(empty && empty->controlItems());
  EXPECT_TRUE(empty->controlItems()->empty());
}

TEST(VirtualControlLayoutPlanTest, ItemArchivesWithMissingKeysTakeTheirDefaults) {
  auto bare = decodeItem({{"kind", 0}});
  EXPECT_EQ(bare->identifier(), "");
  // An archived item without a size reads as 0, while a newly built one starts at 5, so decoder
  // and constructor defaults are not interchangeable.
  EXPECT_EQ(bare->sizeRate(), 0);
  EXPECT_EQ(bare->referenceSizeRate(), 0);
  EXPECT_EQ(bare->controlGroup(), VirtualControlGroupKeys);
  EXPECT_EQ(bare->displayStyle(), VirtualControlDisplayStyleText);
  EXPECT_EQ(bare->pressMode(), "click");
  EXPECT_EQ(bare->alpha(), 100);
  EXPECT_EQ(bare->referenceAlpha(), 100);
  EXPECT_TRUE(bare->followAutoHide());
  EXPECT_FALSE(bare->isHidden());
  EXPECT_FALSE(bare->imageName());

  // Missing reference values follow the current ones: the size of 7 and the stored frame come back
  // as references too, and kind 1 supplies the group.
  auto stick = decodeItem({{"kind", 1}, {"sizeRate", 7}, {"normalizedFrame", "{{1, 2}, {3, 4}}"}});
  EXPECT_EQ(stick->controlGroup(), VirtualControlGroupDirections);
  EXPECT_EQ(stick->referenceSizeRate(), 7);
  EXPECT_EQ(stick->referenceNormalizedFrame(), gfx::Rect(1, 2, 3, 4));
}

TEST(VirtualControlLayoutPlanTest, AlphaRuleDependsOnThePercentMarker) {
  // The two result columns differ just at 1. Elsewhere both clamp to 0-100, so -5 reads as 0 and
  // 150 as 100.
  struct Case {
    std::optional<int64_t> stored;
    int64_t legacy;   // archives from before the marker: 1 meant fully opaque
    int64_t percent;  // our archives: 1 is 1 %
  } cases[] = {{std::nullopt, 100, 100},
               {-5, 0, 0},
               {0, 0, 0},
               {1, 100, 1},
               {2, 2, 2},
               {50, 50, 50},
               {99, 99, 99},
               {100, 100, 100},
               {150, 100, 100}};
  for (const Case& c : cases) {
    for (bool marked : {false, true}) {
      std::map<std::string, base::ArchiveValue> keys;
      if (c.stored) keys["alpha"] = *c.stored;
      if (marked) keys["alphaIsPercent"] = true;
      auto item = decodeItem(keys);
      const int64_t expected = marked ? c.percent : c.legacy;
      // In the message, -999 stands for a case with no stored alpha.
      EXPECT_EQ(item->alpha(), expected) << c.stored.value_or(-999) << " marked " << marked;
      // Without its own key the reference follows the decoded alpha.
      EXPECT_EQ(item->referenceAlpha(), expected);
    }
  }
  // Goes through the real encoder this time. An alpha of 1 comes back as 1 and not 100, which
  // shows that the encoder writes the marker.
  auto saved = std::make_shared<VirtualControlLayoutPlan>();
  auto faint = VirtualControlItem::itemWithIdentifier("key_a", 0, std::nullopt, {});
  faint->setAlpha(1);
  faint->setReferenceAlpha(1);
  saved->setControlItems(VirtualControlItemList{faint});
  auto back = VirtualControlLayoutPlan::fromArchivedData(bytesOf(*saved));
  EXPECT_EQ((*back->controlItems())[0]->alpha(), 1);
  EXPECT_EQ((*back->controlItems())[0]->referenceAlpha(), 1);
}

TEST(VirtualControlLayoutPlanTest, PlanArchivesWithMissingKeysTakeTheirDefaults) {
  // Both sensitivities take the stored 1.5, not the member default of 1.0.
  auto plan = decodePlan({{"mouseSpeedMultiplier", 1.5f}});
  EXPECT_EQ(plan->identifier().size(), 36u);
  EXPECT_EQ(plan->name(), "自定义方案");
  EXPECT_FLOAT_EQ(plan->mouseXSensitivity(), 1.5f);
  EXPECT_FLOAT_EQ(plan->mouseYSensitivity(), 1.5f);
  EXPECT_EQ(plan->controlArea(), 1);
  EXPECT_TRUE(plan->impactFeedbackEnabled());
  EXPECT_FLOAT_EQ(plan->buttonAlpha(), 1.0f);
  EXPECT_FALSE(plan->controlItems());
}

TEST(VirtualControlLayoutPlanTest, WrongTypedAndNonFiniteValuesReadAsAbsent) {
  const double inf = std::numeric_limits<double>::infinity();
  // "40" and "yes" look convertible, but text is not turned into numbers or flags. One nan or one
  // missing number discards the whole frame, not just that part.
  auto item = decodeItem({{"identifier", 5},
                          {"kind", "stick"},
                          {"pressMode", 3.5},
                          {"sizeRate", base::ArchiveValue::Array{}},
                          {"alpha", "40"},
                          {"hidden", "yes"},
                          {"normalizedFrame", "{{0.1, nan}, {1, 1}}"},
                          {"referenceNormalizedFrame", "{{1, 2}, {3}}"}});
  EXPECT_EQ(item->identifier(), "");
  EXPECT_EQ(item->kind(), 0);
  EXPECT_EQ(item->pressMode(), "click");
  EXPECT_EQ(item->sizeRate(), 0);
  EXPECT_EQ(item->alpha(), 100);
  EXPECT_FALSE(item->isHidden());
  EXPECT_EQ(item->normalizedFrame(), gfx::Rect());
  EXPECT_EQ(item->referenceNormalizedFrame(), gfx::Rect());
  // Among these, 1e999 overflows a double, one frame has trailing text and one lacks the inner
  // braces.
  for (const char* frame :
       {"{{inf, 0}, {1, 1}}", "{{1e999, 0}, {1, 1}}", "{{1, 2}, {3, 4}} x", "{1, 2, 3, 4}", ""}) {
    EXPECT_EQ(decodeItem({{"normalizedFrame", frame}})->normalizedFrame(), gfx::Rect()) << frame;
  }
  // Spacing is free, and signs and exponents are accepted: 2e-3 reads as 0.002.
  EXPECT_EQ(decodeItem({{"normalizedFrame", "{{-1.5,2e-3},{ 3 , 4 }}"}})->normalizedFrame(),
            gfx::Rect(-1.5, 0.002, 3, 4));

  auto goodItem = VirtualControlItem::itemWithIdentifier("key_q", 0, std::nullopt, {});
  // 1e39 is finite as a double but above the float maximum of about 3.4e38. The infinite
  // multiplier falls back to 1.0 first, and the unusable sensitivities then take that 1.0.
  auto plan = decodePlan(
      {{"identifier", true},
       {"name", 12},
       {"mouseSpeedMultiplier", inf},
       {"mouseXSensitivity", std::nan("")},
       {"mouseYSensitivity", 1e39},  // beyond float
       {"buttonAlpha", "0.5"},
       {"controlArea", "0"},
       {"controlItems", base::ArchiveValue::Array{"text", 7, goodItem, base::ArchiveValue()}}});
  EXPECT_EQ(plan->identifier().size(), 36u);
  EXPECT_EQ(plan->name(), "自定义方案");
  EXPECT_FLOAT_EQ(plan->mouseSpeedMultiplier(), 1.0f);
  EXPECT_FLOAT_EQ(plan->mouseXSensitivity(), 1.0f);
  EXPECT_FLOAT_EQ(plan->mouseYSensitivity(), 1.0f);
  EXPECT_FLOAT_EQ(plan->buttonAlpha(), 1.0f);
  EXPECT_EQ(plan->controlArea(), 1);
  ASSERT_TRUE(plan->controlItems());
  // Four elements went in; the text, the number and the null were dropped.
  ASSERT_EQ(plan->controlItems()->size(), 1u);
  EXPECT_EQ((*plan->controlItems())[0]->identifier(), "key_q");

  // A value that is not an array leaves the list absent, whereas an array with unusable elements
  // still gives a list.
  EXPECT_FALSE(decodePlan({{"controlItems", "not a list"}})->controlItems());
}

TEST(VirtualControlLayoutPlanTest, ApplyToSettingsAveragesTheSensitivities) {
  // The rows cover both ends of the clamp, the fallback and a plain mean. In the third, x is 0 and
  // takes 0.9, so the multiplier becomes (0.9 + 1.5) / 2 = 1.2.
  struct Case {
    float x, y, multiplier;
    float expectX, expectY, expectMultiplier;
  } cases[] = {
      {0.2f, 0.2f, 1.0f, 0.2f, 0.2f, 0.5f},       {3.0f, 3.0f, 1.0f, 3.0f, 3.0f, 2.0f},
      {0.0f, 1.5f, 0.9f, 0.9f, 1.5f, 1.2f},  // 0 stands for the multiplier
      {-1.0f, -1.0f, 1.75f, 1.75f, 1.75f, 1.75f}, {0.6f, 0.4f, 1.0f, 0.6f, 0.4f, 0.5f},
  };
  for (const Case& c : cases) {
    VirtualControlLayoutPlan plan;
    plan.setMouseXSensitivity(c.x);
    plan.setMouseYSensitivity(c.y);
    plan.setMouseSpeedMultiplier(c.multiplier);
    // None of these is the plan's own default. customPlanFromSettings() starts from those
    // defaults, so an option it failed to take over would break the comparison below.
    plan.setButtonAlpha(0.4f);
    plan.setMouseMoveMode(2);
    plan.setControlArea(0);
    plan.setAutoHideVirtualKeys(true);
    plan.setDisableGameClick(true);
    plan.setDisableZoom(true);
    plan.setImpactFeedbackEnabled(false);
    Settings settings;
    plan.applyToSettings(settings);
    EXPECT_FLOAT_EQ(settings.mouseXSensitivity(), c.expectX);
    EXPECT_FLOAT_EQ(settings.mouseYSensitivity(), c.expectY);
    EXPECT_FLOAT_EQ(settings.mouseSpeedMultiplier(), c.expectMultiplier);
    EXPECT_FLOAT_EQ(settings.gameButtonAlpha(), 0.4f);
    EXPECT_EQ(settings.virtualMouseMoveMode(), 2);
    EXPECT_EQ(settings.virtualMouseControlArea(), 0);
    EXPECT_TRUE(settings.autoHideVirtualKeys() && settings.disableGameClick() &&
                settings.disableZoom());
    EXPECT_FALSE(settings.impactFeedbackEnabled());

    // And back: a plan from those settings has the same configuration.
    auto fromSettings = VirtualControlLayoutPlan::customPlanFromSettings(settings);
    // A match needs positive sensitivities: with x at 0 and a multiplier of 0.9 the rebuilt plan
    // holds 0.9, which differs from the stored 0 although both act alike.
    EXPECT_EQ(fromSettings->hasSameConfigurationAsPlan(&plan), c.x > 0 && c.y > 0);
    EXPECT_FALSE(fromSettings->controlItems());
    EXPECT_NE(fromSettings->identifier(), plan.identifier());
  }
}

TEST(VirtualControlLayoutPlanTest, SameConfigurationComparesTheNineOptionsOnly) {
  auto plan = samplePlan();
  EXPECT_FALSE(plan->hasSameConfigurationAsPlan(nullptr));
  auto other = plan->copy();
  other->setMouseSpeedMultiplier(1.9f);
  other->setName("another");
  other->setIdentifier("x");
  other->setReadOnly(true);
  other->setControlItems(std::nullopt);
  EXPECT_TRUE(plan->hasSameConfigurationAsPlan(other.get()));
  // The step from 0.7f to the next float is 2^-24, about 6e-8 and half the tolerance.
  other->setMouseYSensitivity(std::nextafter(plan->mouseYSensitivity(), 2.0f));
  EXPECT_TRUE(plan->hasSameConfigurationAsPlan(other.get()));  // within 2^-23

  using Change = std::function<void(VirtualControlLayoutPlan&)>;
  // One row per compared option, with a value unlike the sample's. Adding 1e-6 to 1.3f moves it by
  // about eight times the tolerance, enough to count as different.
  const Change changes[] = {
      [](auto& p) { p.setMouseXSensitivity(p.mouseXSensitivity() + 1e-6f); },
      [](auto& p) { p.setMouseYSensitivity(2); },
      [](auto& p) { p.setButtonAlpha(0.9f); },
      [](auto& p) { p.setImpactFeedbackEnabled(false); },
      [](auto& p) { p.setMouseMoveMode(1); },
      [](auto& p) { p.setControlArea(0); },
      [](auto& p) { p.setAutoHideVirtualKeys(true); },
      [](auto& p) { p.setDisableGameClick(true); },
      [](auto& p) { p.setDisableZoom(true); },
  };
  for (const Change& change : changes) {
    auto changed = plan->copy();
    change(*changed);
    EXPECT_FALSE(plan->hasSameConfigurationAsPlan(changed.get()));
  }
}

TEST(VirtualControlLayoutPlanTest, CopiesAreIsolated) {
  auto plan = samplePlan();
  auto copy = plan->copy();
  (*copy->controlItems())[0]->setDisplayName("Tab");
  copy->controlItems().value()[1]->setHidden(true);
  EXPECT_EQ((*plan->controlItems())[0]->displayName(), "Esc");
  EXPECT_FALSE((*plan->controlItems())[1]->isHidden());

  // The setter copies the list but shares the items.
  VirtualControlItemList list = *plan->controlItems();
  copy->setControlItems(list);
  list.pop_back();
  EXPECT_EQ(copy->controlItems()->size(), 2u);
  // Visible through the copy because both lists point at one item. Code that must leave the source
  // untouched has to copy the items before setting them.
  list[0]->setAlpha(10);
  EXPECT_EQ((*copy->controlItems())[0]->alpha(), 10);

  // This item now has the alpha of 10 set above, and its copy must carry that to be equal.
  auto item = (*plan->controlItems())[0];
  auto itemCopy = item->copy();
  EXPECT_TRUE(itemCopy->isEqualToItem(*item));
  itemCopy->setNormalizedFrame({9, 9, 9, 9});
  EXPECT_FALSE(itemCopy->isEqualToItem(*item));
}

}  // namespace
}  // namespace farview
