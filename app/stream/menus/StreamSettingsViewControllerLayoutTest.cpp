// The settings overlay's scaled layout and its look.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "stream/menus/StreamSettingsViewController.h"
#include "stream/menus/testing/GoldenPath.h"
#include "stream/menus/testing/OverlayFixture.h"
#include "ui/view/Screen.h"
#include "ui/test/GoldenImage.h"

namespace farview {
namespace {

using testing::OverlayFixture;

// Turns design units into points and then rounds the whole rectangle with integral(), so
// expectations must go through here and not scale edges one by one. At s = 0.9586 a pill at x 420
// and 38 wide starts at 402.6 and ends at 439.0 before rounding.
gfx::Rect scaled(double s, double x, double y, double w, double h) {
  return gfx::Rect{s * x, s * y, s * w, s * h}.integral();
}

TEST(StreamSettingsLayoutTest, PanelScalesIntoTheRoomBelowTheMetricsStrip) {
  OverlayFixture f;
  auto o = f.open();
  const double s = o->panelScale();
  EXPECT_NEAR(s, 301.0 / 314, 1e-9);  // (375 - 40 - 34) / 314, below 780 / 640
  // The width is 640 * 0.9586 = 613.5 cut to 613, and centring that in 812 leaves 99.5 on each
  // side. The panel runs from 54 to 355, which is 14 below the strip's bottom edge at 40 and 20
  // above the window's at 375: together the 34 in the scale.
  EXPECT_EQ(o->contentView()->frame(), gfx::Rect(99.5, 54, 613, 301));
  EXPECT_EQ(o->infoBarView()->frame(), gfx::Rect(16, 7, 780, 33));
  EXPECT_EQ(o->dimmingView()->frame(), gfx::Rect(0, 0, 812, 375));

  // Bitrate pills share 204 units as 38, 38, 38, 38 and 36; frame pills 48 each; display 100.
  const double bitrateWidths[] = {38, 38, 38, 38, 36};
  double x = 420;
  // With gaps of 4 the pills start at 420, 462, 504, 546 and 588, so the narrower last one ends at
  // 624, exactly 204 units from the start.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(o->bitrateButtons()[i]->frame(), scaled(s, x, 98, bitrateWidths[i], 30)) << i;
    x += bitrateWidths[i] + 4;
  }
  // The step of 52 is a 48 unit pill plus its 4 unit gap. The fourth pill ends at 624 like the
  // bitrate row, and so does the second display pill, 524 + 100.
  EXPECT_EQ(o->frameButtons()[3]->frame(), scaled(s, 420 + 3 * 52, 143, 48, 28));
  EXPECT_EQ(o->displayButtons()[1]->frame(), scaled(s, 524, 186, 100, 28));

  // The exit button keeps 28 units from the close button and at least 98 units of width.
  gfx::Rect close = o->closeButton()->frame(), exit = o->exitStreamButton()->frame();
  EXPECT_NEAR(close.maxX(), std::round(640 * s), 1);
  EXPECT_GE(close.width(), std::floor(84 * s));
  EXPECT_GE(exit.width(), std::floor(98 * s));
  EXPECT_NEAR(close.minX() - exit.maxX(), 28 * s, 1);

  // Seven equal function buttons 4 units apart, right of the title (integral frames may grow by
  // up to a point on each side).
  const auto& buttons = o->functionButtons();
  ASSERT_EQ(buttons.size(), 7u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    // Tags count from 1 while the vector counts from 0. Code that looks a button up by its tag
    // relies on this order.
    EXPECT_EQ(buttons[i]->tag(), int64_t(i + 1));
    EXPECT_NEAR(buttons[i]->frame().width(), buttons[0]->frame().width(), 1) << i;
    EXPECT_NEAR(buttons[i]->frame().height(), 34 * s, 2);
    if (i > 0) {
      EXPECT_NEAR(buttons[i]->frame().minX() - buttons[i - 1]->frame().maxX(), 4 * s, 2);
    }
  }
  EXPECT_GE(buttons[0]->frame().minX(), o->functionTitleLabel()->frame().maxX() + 8 * s - 1);
  // The drawn icons (switch screen, privacy screen) are scaled down into their place, never up,
  // which blurs them.
  for (size_t i : {4u, 6u}) {
    // The image view's bounds are read below, so the button has to be laid out first.
    buttons[i]->layoutIfNeeded();
    const auto image = buttons[i]->imageView()->image();
    ASSERT_TRUE(image) << i;
    // Bounds are in points, so they are multiplied by the screen scale to compare with the image's
    // pixels.
    EXPECT_GE(image->pixelWidth(),
              buttons[i]->imageView()->bounds().width() * ui::Screen::mainScreen()->scale())
        << i;
  }
  EXPECT_NEAR(buttons[6]->frame().maxX(), o->hotkeyContainerView()->bounds().width() - 10 * s, 8);

  // Switch rows: the switch sits 4 units in from the right edge, 60 x 28 units.
  gfx::Rect row = o->tabletModeRowView()->frame();
  EXPECT_EQ(row, scaled(s, 258, 175, 124, 31));
  // The switch's frame is in the row's own coordinates, hence the comparison with row.width() and
  // not with row.maxX().
  gfx::Rect toggle = o->tabletModeSwitch()->frame();
  EXPECT_NEAR(toggle.maxX(), row.width() - 4 * s, 1);
  EXPECT_NEAR(toggle.width(), 60 * s, 2);
}

TEST(StreamSettingsLayoutTest, ScaleNeverFallsBelowTheFloor) {
  OverlayFixture f(testing::RecordingStreamSettingsDelegate::all(), {0, 0, 600, 260});
  auto o = f.open();
  // By height alone the scale would be (260 - 40 - 34) / 314 = 0.59, so the floor of 0.72 takes
  // over.
  EXPECT_DOUBLE_EQ(o->panelScale(), 0.72);
  // 314 * 0.72 = 226.08, cut to 226. That would fit into 260 if the panel moved up, so the next
  // check also shows that it keeps its place below the strip.
  EXPECT_EQ(o->contentView()->frame().height(), std::floor(314 * 0.72));
  EXPECT_GT(o->contentView()->frame().maxY(), 260);  // it runs past the bottom
}

TEST(StreamSettingsLayoutTest, CustomCardMovesTheGroupsBelowIt) {
  OverlayFixture f;
  f.storeSettings([](Settings& s) { s.setVideoQualityMode(StreamVideoQualityModeAutomatic); });
  auto o = f.open();
  const double s = o->panelScale();
  EXPECT_TRUE(o->customBitrateCardView()->isHidden());
  EXPECT_TRUE(o->customBitrateCardView()->frame().isEmpty());
  // A closed card takes no room: the frame caption sits at 132, the very place where the card
  // opens.
  EXPECT_EQ(o->frameCaptionLabel()->frame(), scaled(s, 420, 132, 72, 9));
  EXPECT_EQ(o->frameButtons()[0]->frame(), scaled(s, 420, 143, 48, 28));

  f.tap(o->bitrateButtons()[4]);  // custom: the card opens
  EXPECT_FALSE(o->customBitrateCardView()->isHidden());
  EXPECT_EQ(o->customBitrateCardView()->frame(), scaled(s, 420, 132, 204, 40));
  // Opening moves everything below by 44 units, the card's 40 plus a gap of 4: 132 to 176, 143 to
  // 187 and 186 to 230.
  EXPECT_EQ(o->frameCaptionLabel()->frame(), scaled(s, 420, 176, 72, 9));
  EXPECT_EQ(o->frameButtons()[0]->frame(), scaled(s, 420, 187, 48, 28));
  EXPECT_EQ(o->displayButtons()[0]->frame(), scaled(s, 420, 230, 100, 28));
  EXPECT_TRUE(o->customBitrateSlider()->isEnabled());

  f.tap(o->bitrateButtons()[4]);  // and closes again
  EXPECT_TRUE(o->customBitrateCardView()->frame().isEmpty());
  EXPECT_EQ(o->displayButtons()[0]->frame(), scaled(s, 420, 186, 100, 28));
}

TEST(StreamSettingsLayoutTest, PointerModeSwapsTheSwitchRowsForTheHelpPill) {
  OverlayFixture f;
  auto o = f.open();
  EXPECT_FALSE(o->tabletModeRowView()->isHidden());
  EXPECT_FALSE(o->touchVirtualMouseRowView()->isHidden());
  EXPECT_TRUE(o->mouseHelpButton()->isHidden());
  EXPECT_TRUE(o->touchModeButton()->isSelected());
  f.tap(o->pointerModeButton());
  EXPECT_TRUE(o->tabletModeRowView()->isHidden());
  EXPECT_TRUE(o->touchVirtualMouseRowView()->isHidden());
  EXPECT_FALSE(o->mouseHelpButton()->isHidden());
  EXPECT_TRUE(o->pointerModeButton()->isSelected());
  EXPECT_FALSE(o->touchModeButton()->isSelected());
  // The rows ignore their taps in pointer mode.
  o->tabletModeRowTapped();
  // The handlers are called directly because the rows are hidden by now. Neither may flip its
  // switch or add a report, so the one report left comes from the tap on the pointer button.
  o->touchVirtualMouseRowTapped();
  EXPECT_FALSE(o->tabletModeSwitch()->isOn());
  EXPECT_EQ(f.takeReports(), std::vector<std::string>{"mouseModePad"});
}

TEST(StreamSettingsLayoutTest, OverlayLooksRight) {
  OverlayFixture f;
  f.storeSettings([](Settings& s) {
    s.setVideoQualityMode(StreamVideoQualityModeCustom);
    s.setBitrate(12);
    s.setTouchVirtualMouseEnabled(true);
  });
  f.window->setScale(2);
  f.window->setBackgroundColor(gfx::Color::fromRGBA(0.2, 0.35, 0.5));
  auto o =
      f.open(std::make_shared<StreamSettingsSessionState>(StreamSettingsSessionState{true, 1}));
  // The stored mode is custom already, so this tap opens the card without choosing a new mode.
  f.tap(o->bitrateButtons()[4]);  // the custom card open
  f.delegate->metrics = {
      {"status", "直连"}, {"fps", 60}, {"delay", 35}, {"speed", 2480}, {"loss", 0}};
  // The metrics were set after the overlay opened. The strip reads them on its one second tick, so
  // the clock has to pass at least one tick before the snapshot.
  f.env.fastForwardBy(1.5);
  f.delegate->reports.clear();
  auto snapshot = f.window->snapshot();
  ASSERT_TRUE(snapshot);
  ui::test::expectMatchesGoldenFile(*snapshot, testing::menusGoldenPath("settings-overlay@2x.png"),
                                    48, 0.02);
}

}  // namespace
}  // namespace farview
