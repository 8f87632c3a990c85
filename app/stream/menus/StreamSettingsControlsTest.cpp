// The overlay's small control classes and its image lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/Bundle.h"
#include "base/test/ScopedTempContainer.h"
#include "kit/testing/ScreenFixture.h"
#include "stream/menus/StreamSettingsAssetImage.h"
#include "stream/menus/StreamSettingsFunctionButton.h"
#include "stream/menus/StreamSettingsToggleControl.h"
#include "stream/menus/StreamSettingsWideTouchSlider.h"

namespace farview {
namespace {

namespace fs = std::filesystem;

// Separates the two ways to change the toggle: code moves the thumb at once and sends no event,
// while a tap animates it and sends exactly one.
TEST(StreamSettingsToggleControlTest, ATapFlipsAndReportsOnceCodeNeverReports) {
  testing::ScreenFixture f;
  auto toggle = std::make_shared<StreamSettingsToggleControl>();
  toggle->setFrame({100, 100, 60, 28});
  f.window->addSubview(toggle);
  f.window->makeKeyAndVisible();
  int changes = 0;
  toggle->addAction([&](ui::Control&, const ui::Event*) { ++changes; },
                    ui::kControlEventValueChanged);
  toggle->layoutIfNeeded();
  // The thumb keeps 2 points of margin: 28 - 2 * 2 = 24 for its side. When on, its left edge is 60
  // - 2 - 24 = 34.
  EXPECT_EQ(toggle->thumbView()->frame(), gfx::Rect(2, 2, 24, 24));
  EXPECT_EQ(toggle->intrinsicContentSize(), gfx::Size(60, 28));

  toggle->setOn(true);
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(toggle->thumbView()->frame(), gfx::Rect(34, 2, 24, 24));
  // The presentation frame is what is on screen at this moment. Its equality with the final frame
  // shows that setOn(true) did not animate.
  EXPECT_EQ(toggle->thumbView()->layer()->presentationFrame(), gfx::Rect(34, 2, 24, 24));

  // The centre of the toggle, which covers x 100 to 160 and y 100 to 128 in the window.
  f.driver->tap({130, 114});
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(changes, 1);
  // The thumb slides over 0.18 s: half way through it is between its two places.
  EXPECT_EQ(toggle->thumbView()->frame(), gfx::Rect(2, 2, 24, 24));
  f.env.fastForwardBy(0.09);
  double x = toggle->thumbView()->layer()->presentationFrame().minX();
  EXPECT_GT(x, 2);
  EXPECT_LT(x, 34);
  // Now 0.29 s have passed since the tap, well beyond the slide, so the thumb rests at its off
  // position. The event count is read again to show that the end of the animation reports nothing
  // more.
  f.env.fastForwardBy(0.2);
  EXPECT_EQ(toggle->thumbView()->layer()->presentationFrame().minX(), 2);
  EXPECT_EQ(changes, 1);
}

TEST(StreamSettingsWideTouchSliderTest, TakesTouchesBeyondItsBoundsAndDrawsAThickTrack) {
  StreamSettingsWideTouchSlider slider(gfx::Rect{0, 0, 200, 30});
  EXPECT_TRUE(slider.isContinuous());
  // The points bracket the edges of the touch area: 17 points beyond the left side counts and 19
  // does not, while below the 30-point height 13 counts and 15 does not.
  EXPECT_TRUE(slider.pointInside({-17, 15}, nullptr));
  EXPECT_FALSE(slider.pointInside({-19, 15}, nullptr));
  EXPECT_TRUE(slider.pointInside({217, 43}, nullptr));
  EXPECT_FALSE(slider.pointInside({100, 45}, nullptr));
  gfx::Rect track = slider.trackRectForBounds(slider.bounds());
  // The 12-point track is centred in the 30-point height: (30 - 12) / 2 = 9.
  EXPECT_EQ(track.minY(), 9);
  EXPECT_EQ(track.height(), 12);
  // A taller preferred height wins; a track is never thinner than the platform's.
  slider.setPreferredTrackHeight(2);
  // The expected height is read from a plain slider, so the test follows the platform's own track
  // height instead of fixing a number.
  EXPECT_EQ(slider.trackRectForBounds(slider.bounds()).height(),
            ui::Slider(gfx::Rect{0, 0, 200, 30}).trackRectForBounds({0, 0, 200, 30}).height());
}

TEST(StreamSettingsFunctionButtonTest, StacksASquareIconOverATitleBand) {
  struct Case {
    gfx::Size size;
    gfx::Rect image, title;
  };
  // In the first case the height limits the icon: 34 - 2 - 11 - 2 leaves 19, less than the 35 the
  // width allows. In the second the width does: 20 - 2 * 3 = 14, centred in an area 58 high that
  // starts at 4, so y is 4 + 22 = 26.
  const Case cases[] = {
      {{41, 34}, {11, 2, 19, 19}, {2, 21, 37, 11}},
      // Wide and tall: the title band stops at 12, the icon at the width left by the side insets.
      {{20, 80}, {3, 26, 14, 14}, {2, 62, 16, 12}},
  };
  for (const Case& c : cases) {
    StreamSettingsFunctionButton button;
    button.setFrame({{0, 0}, c.size});
    button.setTitle("关机");
    button.layoutIfNeeded();
    EXPECT_EQ(button.imageView()->frame(), c.image) << c.size.width;
    EXPECT_EQ(button.titleLabel()->frame(), c.title) << c.size.width;
  }
}

TEST(StreamSettingsAssetImageTest, FindsTheOverlayImagesAndFallsBackToTheMainBundle) {
  ui::testing::ScopedApplication app;
  for (const char* name : {"SettingsExitStream9",
                           "SettingsExitStream9Black",
                           "SettingsClose",
                           "SettingsCloseBlack",
                           "SettingsSectionJoystick",
                           "SettingsSectionMouse",
                           "SettingsSectionVideo",
                           "StreamSettingsJoystickPreview",
                           "SettingsVibrate",
                           "SettingsVibrateBlack",
                           "SettingsPointer",
                           "SettingsPointerBlack",
                           "SettingsTouch",
                           "SettingsTouchBlack",
                           "SettingsShutdown",
                           "SettingsShutdownBlack",
                           "SettingsLock",
                           "SettingsLockBlack",
                           "SettingsReboot",
                           "SettingsRebootBlack",
                           "SettingsDesktop",
                           "SettingsDesktopBlack",
                           "ic_settings_input_api",
                           "ic_settings_input_api_selector",
                           "ic_settings_input_hid",
                           "ic_settings_input_hid_selector"}) {
    // This overload searches the program's own resources, so a listed image that is missing or
    // renamed there fails here by name.
    EXPECT_TRUE(StreamSettingsAssetImage(name)) << name;
  }
  EXPECT_FALSE(StreamSettingsAssetImage(""));
  EXPECT_FALSE(StreamSettingsAssetImage("NoSuchImage"));

  base::test::ScopedTempContainer temp;
  fs::path classDir = temp.root() / "class", mainDir = temp.root() / "main";
  // The nested bundle exists but is left empty, so the image can only come from the main
  // directory.
  fs::create_directories(classDir / "StreamRuntime.bundle");
  fs::create_directories(mainDir);
  // The temporary stream closes at the end of the statement, so the file is fully written before
  // the lookup reads it.
  std::ofstream(mainDir / "OnlyInMain.svg")
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="7"/>)";
  auto classBundle = base::Bundle::bundleWithPath(classDir);
  auto mainBundle = base::Bundle::bundleWithPath(mainDir);
  auto image = StreamSettingsAssetImage("OnlyInMain", *classBundle, *mainBundle);
  ASSERT_TRUE(image);
  // The width of 7 ties the result to the file written above.
  EXPECT_EQ(image->size().width, 7);
}

}  // namespace
}  // namespace farview
