/*
 * Checks the menu through real taps, frames and a rendered picture. The fixture puts one menu in a
 * host view inside a window and anchors it, and each test starts from that state. Taps are given
 * in the menu's own coordinates and travel through the window's hit testing, so they cover the
 * button geometry as well as the blocks. The anchoring test also makes menus with no parent view,
 * to reach the fallback to the application's window.
 */
#include "stream/menus/StreamQuickSettingsMenu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kit/testing/ScreenFixture.h"
#include "stream/menus/StreamPathIcons.h"
#include "stream/menus/testing/GoldenPath.h"
#include "ui/test/GoldenImage.h"

namespace farview {
namespace {

// The ScreenFixture base is constructed before these members, so its environment is already up
// when the host and menu are made.
struct MenuFixture : testing::ScreenFixture {
  std::shared_ptr<ui::View> host = std::make_shared<ui::View>(gfx::Rect{0, 0, 390, 300});
  std::shared_ptr<StreamQuickSettingsMenu> menu = StreamQuickSettingsMenu::create();
  int keyboardRuns = 0, settingsRuns = 0, exitRuns = 0;

  MenuFixture() : testing::ScreenFixture({0, 0, 0, 0}) {
    window->addSubview(host);
    window->makeKeyAndVisible();
    host->addSubview(menu);
    menu->setParentView(host);
    menu->updateAnchoredFrame();
  }
  void giveBlocks() {
    menu->setKeyboardAction([this] { ++keyboardRuns; });
    menu->setSettingsAction([this] { ++settingsRuns; });
    // The menu stores this block, but no button runs it. The counter has to stay at 0, which shows
    // that taps do not reach the wrong block.
    menu->setExitAction([this] { ++exitRuns; });
  }
  // A tap at a point of the menu, a moment after the last so the buttons' throttle lets it by.
  void tapMenu(double x, double y) {
    env.fastForwardBy(1);
    // The driver taps in window coordinates, so the point is converted first. With the menu at
    // (35, 25), its point (20, 12) becomes (55, 37).
    driver->tap(menu->convertPoint({x, y}, window.get()));
  }
};

TEST(StreamQuickSettingsMenuTest, BuildsTwoButtonsWithAClearStripBetween) {
  MenuFixture f;
  EXPECT_EQ(f.menu->bounds(), gfx::Rect(0, 0, 89, 25));
  EXPECT_EQ(f.menu->accessibilityIdentifier(), "stream.quick.menu");
  EXPECT_EQ(f.menu->keyboardButton()->frame(), gfx::Rect(0, 0, 39, 25));
  EXPECT_EQ(f.menu->settingsButton()->frame(), gfx::Rect(55, 0, 34, 25));
  EXPECT_EQ(f.menu->keyboardButton()->accessibilityIdentifier(), "stream.quick.keyboard");
  EXPECT_EQ(f.menu->settingsButton()->accessibilityIdentifier(), "stream.quick.settings");
  EXPECT_EQ(f.menu->layer()->zPosition(), std::numeric_limits<double>::max());
  // Pressed shows the white background with the black glyph.
  auto gear = f.menu->settingsButton();
  gear->setHighlighted(true);
  // Comparing shared pixels, not looks, also proves that the button uses the cached image and not
  // an equal copy.
  EXPECT_TRUE(gear->currentImage()->sharesPixelsWith(*StreamMenuGeneratedImage(1, true)));
  EXPECT_TRUE(gear->currentBackgroundImage()->sharesPixelsWith(
      StreamQuickSettingsMenu::menuButtonBackgroundImageHighlighted(true)));
  EXPECT_TRUE(StreamQuickSettingsMenu::menuButtonBackgroundImageHighlighted(false).sharesPixelsWith(
      StreamQuickSettingsMenu::menuButtonBackgroundImageHighlighted(false)));
}

TEST(StreamQuickSettingsMenuTest, AnchorsToTheHostsSafeArea) {
  MenuFixture f;
  EXPECT_EQ(f.menu->frame(), gfx::Rect(35, 25, 89, 25));
  // A host with a notch at its left.
  f.window->setSafeAreaInsets({0, 44, 21, 44});
  // Only the anchor changes here; the menu stays a subview of the host. The left inset of 44 plus
  // 35 gives 79, while the top inset of 0 leaves 25.
  f.menu->setParentView(f.window);
  f.menu->updateAnchoredFrame();
  EXPECT_EQ(f.menu->frame(), gfx::Rect(79, 25, 89, 25));

  // With the host gone, the application's window stands in for it; without one nothing moves.
  auto menu = StreamQuickSettingsMenu::create();
  f.window->setSafeAreaInsets({10, 20, 0, 0});
  // This menu never had a parent view, so the insets come from the delegate's window: 20 + 35 = 55
  // and 10 + 25 = 35.
  menu->updateAnchoredFrame();
  EXPECT_EQ(menu->frame(), gfx::Rect(55, 35, 89, 25));
  f.delegate->appWindow = nullptr;
  auto lonely = StreamQuickSettingsMenu::create();
  lonely->updateAnchoredFrame();
  // With neither a parent view nor an application window, the frame is still the one from the
  // constructor.
  EXPECT_EQ(lonely->frame(), gfx::Rect(0, 0, 89, 25));
  EXPECT_EQ(lonely->parentView(), nullptr);
}

TEST(StreamQuickSettingsMenuTest, ButtonsRunTheirBlocksOnlyAndAtAnyAlpha) {
  MenuFixture f;
  f.tapMenu(20, 12);  // no blocks yet: nothing happens
  f.giveBlocks();
  f.tapMenu(20, 12);
  f.tapMenu(70, 12);
  f.tapMenu(47, 12);  // the strip between the buttons
  EXPECT_EQ(f.keyboardRuns, 1);
  EXPECT_EQ(f.settingsRuns, 1);
  EXPECT_EQ(f.exitRuns, 0);

  // The order matters: the last case leaves both buttons at alpha 0, which the tap after the loop
  // relies on.
  struct Case {
    double alpha, expected;
  } cases[] = {{1.7, 1}, {-0.2, 0}, {0.4, 0.4}, {0, 0}};
  for (const Case& c : cases) {
    f.menu->applyConfiguredAlpha(c.alpha);
    EXPECT_DOUBLE_EQ(f.menu->keyboardButton()->alpha(), c.expected) << c.alpha;
    EXPECT_DOUBLE_EQ(f.menu->settingsButton()->alpha(), c.expected) << c.alpha;
    EXPECT_DOUBLE_EQ(f.menu->alpha(), 1) << c.alpha;
  }
  // Faded out completely, the gear still opens the settings.
  f.tapMenu(70, 12);
  EXPECT_EQ(f.settingsRuns, 2);
}

TEST(StreamQuickSettingsMenuTest, LooksRightAtThreeTimes) {
  MenuFixture f;
  f.window->setScale(3);
  f.window->setFrame({0, 0, 130, 80});
  // A coloured backdrop lets the normal background's translucency show in the picture.
  f.window->setBackgroundColor(gfx::Color::fromRGBA(0.25, 0.4, 0.55));
  f.host->setFrame({0, 0, 130, 80});
  auto pressed = StreamQuickSettingsMenu::create();
  pressed->settingsButton()->setHighlighted(true);
  // Placed by hand, since anchoring would put it on top of the fixture's menu. That one covers y
  // 25 to 50 and this one 50 to 75, so the picture shows both states within its height of 80.
  pressed->setFrame({35, 50, 89, 25});
  f.host->addSubview(pressed);
  auto snapshot = f.window->snapshot();
  ASSERT_TRUE(snapshot);
  ui::test::expectMatchesGoldenFile(*snapshot, testing::menusGoldenPath("quick-menu@3x.png"));
}

}  // namespace
}  // namespace farview
