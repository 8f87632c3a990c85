// The plan document shipped in the resources folder.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "base/Bundle.h"
#include "base/JsonText.h"
#include "stream/menus/StreamQuickSettingsMenu.h"
#include "stream/plans/StreamKeyboardKeyTables.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;
using testing::ScopedPlanLibrary;

// Gives an empty path when the bundle or the resource is absent, which SetUp then reports as a
// failure.
std::filesystem::path shippedDocument() {
  auto bundle = base::Bundle::mainBundle();
  auto path = bundle ? bundle->pathForResource("builtin_plans", "json") : std::nullopt;
  return path.value_or("");
}

// Equal trees, reals within a few units in the last place (percentages are worked out by division
// and read back by division, so the last digit may move).
bool nearlyEqual(const base::OrderedValue& a, const base::OrderedValue& b) {
  // An integer and a real may match, as 1 and 1.0 do, but a number never matches text. The
  // tolerance is 1e-12 up to a size of 1 and grows with the value beyond that: around 844 it is
  // 8.44e-10.
  if (a.is_number_float() || b.is_number_float()) {
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.get<double>();
    const double y = b.get<double>();
    return std::fabs(x - y) <= 1e-12 * std::max({1.0, std::fabs(x), std::fabs(y)});
  }
  // The equal sizes checked here are what make the one-way walks below enough: if every key of a
  // is in b and the counts agree, b has no extra key.
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    // Members are looked up by key, so their order does not matter; in arrays it does.
    for (auto member = a.begin(); member != a.end(); ++member) {
      if (!b.contains(member.key()) || !nearlyEqual(member.value(), b[member.key()])) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!nearlyEqual(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

class BuiltinPlansTest : public ::testing::Test {
 protected:
  // The library member is built before SetUp runs, so a missing file is noticed here, and the
  // fatal failure keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(std::filesystem::is_regular_file(shippedDocument())); }
  ScopedPlanLibrary library_{ScopedPlanLibrary::DocumentFile{shippedDocument()}};
};

TEST_F(BuiltinPlansTest, TheLibraryStartsWithTheShippedPlans) {
  // Read from the resources folder itself, as the program does.
  Store::setBuiltInPlanDocumentFileForTesting(std::nullopt);
  VirtualControlLayoutPlanList plans = Store::allPlans();
  // Fatal, because the plans are taken by index next.
  ASSERT_EQ(plans.size(), 2u);
  const VirtualControlLayoutPlan& joystick = *plans[0];
  EXPECT_EQ(joystick.identifier(), "asset_joystick");
  EXPECT_EQ(joystick.name(), "Joystick");
  EXPECT_TRUE(joystick.isReadOnly());
  EXPECT_FALSE(joystick.controlItems());  // the default gamepad set
  EXPECT_EQ(joystick.controlArea(), VirtualControlLayoutPlan::defaultPlan()->controlArea());
  EXPECT_TRUE(joystick.hasSameConfigurationAsPlan(VirtualControlLayoutPlan::defaultPlan().get()));

  const VirtualControlLayoutPlan& keyboard = *plans[1];
  EXPECT_EQ(keyboard.identifier(), "asset_keyboard_mouse");
  EXPECT_EQ(keyboard.name(), "键鼠通用");
  EXPECT_EQ(keyboard.controlArea(), 1);
  ASSERT_TRUE(keyboard.controlItems());
  std::vector<std::string> identifiers;
  for (const auto& item : *keyboard.controlItems()) identifiers.push_back(item->identifier());
  // Compares the order too, so moving an item in the document fails as much as removing one.
  EXPECT_EQ(identifiers,
            (std::vector<std::string>{"direction_wasd_move", "key_esc", "key_tab", "hotkey_alt_tab",
                                      "key_shift", "key_ctrl", "key_r", "key_e", "key_f",
                                      "key_space", "mouse_left_main", "mouse_right_main",
                                      "mouse_scroll_up_main", "mouse_scroll_down_main"}));
  // No plan has been chosen in this test, so the first one is current.
  EXPECT_EQ(Store::currentPlan()->identifier(), "asset_joystick");
}

TEST_F(BuiltinPlansTest, EveryKeyHasACodeInBothTables) {
  auto keyboard = Store::builtInPlanForIdentifier("asset_keyboard_mouse");
  ASSERT_TRUE(keyboard);
  // Counts the names looked up, so the test cannot pass by finding no keys at all.
  int keys = 0;
  for (const auto& item : *keyboard->controlItems()) {
    std::vector<std::string> names;
    // A combination has to resolve key by key, so its two parts are looked up apart. The direction
    // and mouse items leave the list empty and are passed over.
    if (item->displayStyle() == VirtualControlDisplayStyleHotkey) {
      EXPECT_EQ(item->detailText(), "Alt + Tab");
      names = {"Alt", "Tab"};
    } else if (item->identifier().starts_with("key_")) {
      names = {item->displayName().value_or("")};
    }
    for (const std::string& name : names) {
      ++keys;
      EXPECT_TRUE(StreamKeyboardAndroidKeyCodeForDisplayName(name)) << name;
      EXPECT_NE(StreamRuntimeVirtualKeyCodeForToken(name), 0) << name;
    }
  }
  // Eight items whose identifier starts with "key_", and two keys from Alt + Tab.
  EXPECT_EQ(keys, 10);
}

// Nor under the quick menu (the keyboard icon and the gear) floating in the top-left corner.
TEST_F(BuiltinPlansTest, ControlsLieInsideTheScreenWithoutOverlapping) {
  int checked = 0;
  // A wide, low screen and a larger one of 16 to 9: places are worked out from the bounds, so
  // controls that are clear of each other on one could still meet on the other.
  for (const gfx::Rect bounds : {gfx::Rect(0, 0, 844, 390), gfx::Rect(0, 0, 1280, 720)}) {
    auto screen = std::make_shared<ui::View>(bounds);
    auto menu = StreamQuickSettingsMenu::create();
    screen->addSubview(menu);
    menu->setParentView(screen);
    // The menu must have its parent and its anchored frame before its frame is compared with the
    // controls.
    menu->updateAnchoredFrame();
    for (const auto& plan : Store::allPlans()) {
      if (!plan->controlItems()) continue;  // the default gamepad set is not the document's
      SCOPED_TRACE(plan->identifier() + " at " + std::to_string(bounds.size.width));
      VirtualControlItemList items =
          VirtualControlLayoutBuilder::controlItemsForPlan(plan.get(), bounds);
      std::vector<gfx::Rect> frames;
      for (const auto& item : items) {
        const gfx::Rect frame =
            VirtualControlLayoutBuilder::resolvedFrameForItem(item.get(), bounds);
        EXPECT_TRUE(frame.minX() >= 0 && frame.minY() >= 0 && frame.maxX() <= bounds.maxX() &&
                    frame.maxY() <= bounds.maxY())
            << item->identifier();
        EXPECT_FALSE(frame.intersects(menu->frame())) << item->identifier() << " under the menu";
        // Compares with the earlier controls alone, so each pair is tested once, 91 pairs for 14
        // controls, and none with itself. Frames are added in item order, so the same index names
        // the other control.
        for (size_t i = 0; i < frames.size(); ++i) {
          EXPECT_FALSE(frame.intersects(frames[i]))
              << item->identifier() << " and " << items[i]->identifier();
        }
        frames.push_back(frame);
        ++checked;
      }
    }
  }
  // Two screen sizes with the keyboard plan's 14 controls each. A plan skipped by mistake would
  // otherwise pass unnoticed.
  EXPECT_EQ(checked, 2 * 14);
}

// Goes out and back through text and then exports again, so a field lost or changed by either the
// writing or the reading shows up as a difference between the two exports.
TEST_F(BuiltinPlansTest, EachPlanSurvivesExportAndImportIntoAFreshLibrary) {
  // Taken before a fresh library is set up in the loop; the shared pointers keep these plans alive
  // meanwhile.
  VirtualControlLayoutPlanList plans = Store::allPlans();
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan->identifier());
    base::OrderedValue exported = Store::exportDocumentForPlan(*plan);
    std::optional<std::string> text = base::prettyJson(exported);
    ASSERT_TRUE(text);
    // Lives for one round, so the plan imported before is not there when the next one comes in.
    ScopedPlanLibrary fresh;
    base::Error error;
    // Exactly one plan must come in; the error text is shown when the count differs.
    ASSERT_EQ(Store::importPlansFromJSONString(*text, &error), 1) << error.message;
    std::shared_ptr<VirtualControlLayoutPlan> imported;
    for (const auto& candidate : Store::allPlans()) {
      // Finding it this way also proves that the import kept the identifier.
      if (candidate->identifier() == plan->identifier()) imported = candidate;
    }
    ASSERT_TRUE(imported);
    base::OrderedValue again = Store::exportDocumentForPlan(*imported);
    // Only where it came from may differ: a built-in plan of this library, or a user's.
    exported["planInfo"].erase("sourceType");
    again["planInfo"].erase("sourceType");
    EXPECT_TRUE(nearlyEqual(again, exported)) << again.dump() << "\n" << exported.dump();
  }
}

}  // namespace
}  // namespace farview
