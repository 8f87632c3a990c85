// The overlay as the stream screen shows it: the shipped plans from a fresh container, real
// touches, the real controller support, and pictures of the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/KeyValueStore.h"
#include "kit/Trim.h"
#include "stream/overlay/testing/GamepadOverlayFixture.h"
#include "stream/overlay/testing/OverlayGoldenPath.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "ui/test/GoldenImage.h"

namespace farview {
namespace {

using overlay_testing::PadState;
using ::testing::ElementsAre;
using Pair = std::pair<int, int>;

// Plans are picked through VirtualControlLayoutStore, then handed to the inherited show(). Touches
// go through the inherited driver, and results are read from the recorded transport calls or from
// a snapshot of the window.
class OverlayEndToEndTest : public overlay_testing::GamepadOverlayFixture {
 protected:
  void SetUp() override {
    GamepadOverlayFixture::SetUp();
    // A current service id is stored before any test selects a plan. The value comes first, then
    // the key.
    ASSERT_TRUE(base::KeyValueStore::defaultStore()->setString(
        "svc-overlay", VirtualControlLayoutStore::kCurrentServiceIdKey));
  }
  // Selects a plan and reads it back through the store, so the selection itself is checked too.
  // The EXPECTs do not stop the test, hence the guard against a null plan, which is then returned
  // as it is.
  std::shared_ptr<VirtualControlLayoutPlan> selected(const char* identifier) {
    VirtualControlLayoutStore::selectPlanIdentifier(identifier);
    auto plan = VirtualControlLayoutStore::currentPlan();
    EXPECT_TRUE(plan);
    EXPECT_EQ(plan ? plan->identifier() : "", identifier);
    return plan;
  }
  // The identifier of the key whose name is `name`.
  std::string keyNamed(const std::string& name) {
    for (const auto& [id, item] : panel_->resolvedControlItemMap()) {
      // Names are trimmed because they may carry padding, and a missing name counts as empty. An
      // item without a control in the panel is passed over, since there would be nothing to touch.
      if (kit::trim(item->displayName().value_or("")) == name && control(id)) return id;
    }
    ADD_FAILURE() << "no key " << name;
    return "";
  }
  void expectPicture(const char* name) {
    window_->setBackgroundColor(gfx::Color::fromRGBA(0.18, 0.3, 0.42));
    stream_->setBackgroundColor(gfx::Color::fromRGBA(0.18, 0.3, 0.42));
    auto snapshot = window_->snapshot();
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next
    // picture.
    ASSERT_TRUE(snapshot);
    ui::test::expectMatchesGoldenFile(*snapshot, overlay_testing::overlayGoldenPath(name));
  }
};

TEST_F(OverlayEndToEndTest, TheShippedKeyboardPlanTypesAndTheDefaultPlanPresses) {
  auto keyboard = selected("asset_keyboard_mouse");
  show(keyboard.get(), 1280, 720);
  std::string e = keyNamed("E");
  auto finger = driver_->touchDown(centreOf(e));
  // 69 is the character code of 'E'. The second number is 3 when the finger goes down and 4 when
  // it lifts. The list accumulates, so the later check names both events.
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{69, 3}));
  driver_->touchUp(finger);
  EXPECT_THAT(keyEvents(), ElementsAre(Pair{69, 3}, Pair{69, 4}));

  // Drops the keyboard's calls so that the checks below start from an empty record.
  transport_.clearCalls();
  auto gamepad = selected("asset_joystick");
  show(gamepad.get(), 1280, 720);
  driver_->tap(centreOf("button_a"));
  // A tap yields two pad states: one with the A bit, 0x1000, and one with everything back at its
  // default, which is the release.
  EXPECT_THAT(padEvents(), ElementsAre(PadState{.buttons = 0x1000}, PadState{}));
  EXPECT_TRUE(held().empty()) << held().describe();
}

TEST_F(OverlayEndToEndTest, LooksRight) {
  // A null plan shows the default gamepad.
  show(nullptr, 844, 390);
  expectPicture("default-gamepad-844x390.png");
  show(nullptr, 1280, 720);
  expectPicture("default-gamepad-1280x720.png");

  auto keyboard = selected("asset_keyboard_mouse");
  show(keyboard.get(), 1280, 720);
  expectPicture("keyboard-mouse-1280x720.png");

  // A key and the WASD pad held down.
  show(VirtualControlLayoutStore::builtInPlanForIdentifier("asset_keyboard_mouse").get(), 1280,
       720);
  std::string wasd;
  for (const auto& [id, view] : panel_->resolvedControlViewMap()) {
    // rfind with position 0 matches only at the start, so this is a prefix test. There is no
    // break, so the last match would win.
    if (id.rfind("direction_wasd", 0) == 0) wasd = id;
  }
  ASSERT_FALSE(wasd.empty());
  // Halfway across and 4 below the top edge lies in the pad's upward direction; OverlayHostTest
  // touches the same point and expects 'W' to go down.
  auto pad = driver_->touchDown(pointIn(wasd, {control(wasd)->bounds().width() / 2, 4}));
  auto a = driver_->touchDown(centreOf(keyNamed("E")));
  // The picture has to be taken before the fingers lift, as it shows the pressed look.
  expectPicture("keyboard-mouse-pressed-1280x720.png");
  driver_->touchesUp({pad, a});
  EXPECT_TRUE(held().empty()) << held().describe();

  show(nullptr, 844, 390);
  auto pressedA = driver_->touchDown(centreOf("button_a"));
  expectPicture("default-gamepad-a-pressed-844x390.png");
  driver_->touchUp(pressedA);
}

}  // namespace
}  // namespace farview
