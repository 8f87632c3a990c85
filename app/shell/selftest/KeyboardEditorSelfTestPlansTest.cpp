/*
 * Pins down the two self-test plans: the order and content of their items, the options of the
 * settings plan, and that they come back unchanged from the plan library. Item checks go by index,
 * with the placeholders at 0 to 15 and the visible controls from 16 to 25, so adding or moving an
 * item means updating the numbers here. Kinds, styles and modes are compared with plain numbers,
 * so renumbering a constant also shows up as a failure.
 */
#include "shell/selftest/KeyboardEditorSelfTestPlans.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"

namespace farview {
namespace {

TEST(KeyboardEditorSelfTestPlansTest, PreviewPlanHoldsHiddenPlaceholdersThenTenPreviewControls) {
  auto plan = KeyboardEditorSelfTestPreviewPlan();
  EXPECT_EQ(plan->identifier(), "debug.selftest.android.preview");
  EXPECT_EQ(plan->name(), "手柄");
  EXPECT_FALSE(plan->isReadOnly());
  // The item list is optional, so it has to be checked before it is dereferenced on the next line.
  ASSERT_TRUE(plan->controlItems());
  const VirtualControlItemList& items = *plan->controlItems();
  ASSERT_EQ(items.size(), 26u);

  const std::vector<std::string> placeholders = {
      "button_a",  "button_b",  "button_x",  "button_y",     "dpad_down",     "dpad_right",
      "dpad_up",   "dpad_left", "button_l1", "button_l2",    "button_r1",     "button_r2",
      "button_start", "button_select", "stick_left", "stick_right"};
  for (size_t i = 0; i < placeholders.size(); ++i) {
    SCOPED_TRACE(placeholders[i]);
    EXPECT_EQ(items[i]->identifier(), placeholders[i]);
    EXPECT_EQ(items[i]->kind(), placeholders[i].starts_with("stick_") ? 1 : 0);
    EXPECT_TRUE(items[i]->isHidden());
    EXPECT_EQ(items[i]->normalizedFrame(), gfx::Rect{});
    EXPECT_FALSE(items[i]->imageName());
  }
  std::vector<std::string> visible;
  for (size_t i = placeholders.size(); i < items.size(); ++i) {
    EXPECT_FALSE(items[i]->isHidden()) << items[i]->identifier();
    EXPECT_EQ(items[i]->kind(), 0) << items[i]->identifier();
    visible.push_back(items[i]->identifier());
  }
  EXPECT_EQ(visible, (std::vector<std::string>{"preview_move", "preview_mouse_left",
                                               "preview_mouse_right", "preview_u", "preview_i",
                                               "preview_j", "preview_k", "preview_scroll_up",
                                               "preview_scroll_down", "preview_del"}));
}

// Takes one item of each display style: image at 16, mouse at 17 and text at 25.
TEST(KeyboardEditorSelfTestPlansTest, PreviewItemsOfEachStyle) {
  struct Row {
    size_t index;
    std::string identifier;
    int64_t displayStyle;
    int64_t controlGroup;
    std::optional<std::string> displayName;
    std::optional<std::string> imageName;
    int64_t alpha;
    gfx::Rect frame;
  };
  // The frames are compared exactly, so the expected values must be floats widened to double. The
  // first row writes them out in decimals, and the others get the same effect with double(0.17f);
  // a plain 0.17 would not match.
  const std::vector<Row> rows = {
      {16, "preview_move", 0, 2, std::nullopt, "VKAddKeyWASD", 90,
       gfx::Rect{0.15000000596046448, 0.38999998569488525, 0.18999999761581421,
                 0.34000000357627869}},
      {17, "preview_mouse_left", 2, 1, "鼠标左键", "VKMouseAddLeft", 94,
       gfx::Rect{double(0.17f), double(0.67f), double(0.08f), double(0.14f)}},
      {25, "preview_del", 1, 0, "Del", std::nullopt, 36,
       gfx::Rect{double(0.76f), double(0.19f), double(0.08f), double(0.14f)}},
  };
  auto plan = KeyboardEditorSelfTestPreviewPlan();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    const auto& item = (*plan->controlItems())[row.index];
    EXPECT_EQ(item->identifier(), row.identifier);
    EXPECT_EQ(item->displayStyle(), row.displayStyle);
    EXPECT_EQ(item->controlGroup(), row.controlGroup);
    EXPECT_EQ(item->displayName(), row.displayName);
    EXPECT_EQ(item->imageName(), row.imageName);
    EXPECT_EQ(item->alpha(), row.alpha);
    EXPECT_EQ(item->referenceAlpha(), row.alpha);
    EXPECT_EQ(item->normalizedFrame(), row.frame);
    EXPECT_EQ(item->referenceNormalizedFrame(), row.frame);
    // PreviewControlItem sets neither of these two, so they check what a new item brings by
    // itself.
    EXPECT_EQ(item->pressMode(), "click");
    EXPECT_EQ(item->sizeRate(), 5);
  }
  EXPECT_EQ((*plan->controlItems())[16]->normalizedFrame().origin.x, 0.15000000596046448);
}

TEST(KeyboardEditorSelfTestPlansTest, EveryCallMakesAnIndependentPlan) {
  auto first = KeyboardEditorSelfTestPreviewPlan();
  auto second = KeyboardEditorSelfTestPreviewPlan();
  (*first->controlItems())[20]->setDisplayName("changed");
  first->setName("changed");
  // Index 20 is the fifth visible control, "i", the same position that was renamed in the first
  // plan.
  EXPECT_EQ((*second->controlItems())[20]->displayName(), "i");
  EXPECT_EQ(second->name(), "手柄");
  // Without this check the comparison below could pass on two empty results.
  EXPECT_EQ(first->archivedData().has_value(), true);
  // A plan built after the first one was changed still archives to the same bytes, so building is
  // repeatable and no item is shared between calls.
  EXPECT_EQ(KeyboardEditorSelfTestPreviewPlan()->archivedData(), second->archivedData());
}

TEST(KeyboardEditorSelfTestPlansTest, PlanSettingsPlanMovesEveryOptionOffItsDefault) {
  auto plan = KeyboardPlanSettingsSelfTestPlan();
  EXPECT_EQ(plan->identifier(), "debug.selftest.plan.settings");
  EXPECT_EQ(plan->name(), "手柄");
  EXPECT_FALSE(plan->isReadOnly());
  EXPECT_EQ(plan->mouseMoveMode(), 2);
  EXPECT_EQ(plan->controlArea(), 1);
  // The expected values are floats because 1.8f and the double 1.8 are different numbers.
  EXPECT_EQ(plan->mouseXSensitivity(), 1.8f);
  EXPECT_EQ(plan->mouseYSensitivity(), 1.2f);
  EXPECT_EQ(plan->mouseSpeedMultiplier(), 1.5f);
  EXPECT_TRUE(plan->autoHideVirtualKeys());
  EXPECT_TRUE(plan->disableGameClick());
  EXPECT_FALSE(plan->disableZoom());
  ASSERT_EQ(plan->controlItems()->size(), 26u);
  for (size_t i = 0; i < plan->controlItems()->size(); ++i) {
    EXPECT_EQ((*plan->controlItems())[i]->followAutoHide(), i % 3 != 0) << i;
  }
  // Index 0 is the first item the settings plan leaves out, so a pattern that leaked into the
  // preview plan would show here.
  EXPECT_TRUE(KeyboardEditorSelfTestPreviewPlan()->controlItems()->front()->followAutoHide())
      << "the preview plan itself keeps every item in auto-hide";
}

TEST(KeyboardEditorSelfTestPlansTest, BothPlansSurviveTheLibrary) {
  // Has to outlive the loop, since the plans are written to and read back from this library.
  testing::ScopedPlanLibrary library;
  for (const auto& plan : {KeyboardEditorSelfTestPreviewPlan(), KeyboardPlanSettingsSelfTestPlan()}) {
    SCOPED_TRACE(plan->identifier());
    // Passing true also selects the plan, which is why currentPlan() below returns the one just
    // stored.
    ASSERT_TRUE(KeyboardPlanStore::upsertPlan(plan.get(), true));
    auto stored = KeyboardPlanStore::currentPlan();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->identifier(), plan->identifier());
    EXPECT_EQ(stored->archivedData(), plan->archivedData());
  }
}

}  // namespace
}  // namespace farview
