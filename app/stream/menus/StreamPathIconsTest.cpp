/*
 * Checks the path icons at each stage from string to picture. Parsed paths are compared as text,
 * rendered images by size and alpha, and cached images by whether they share pixels. The stored
 * strings are then cut into subpaths and measured, with bounds and key points held to 0.01, so a
 * mistyped coordinate shows up as a named part. Last, the icons are drawn on one sheet and
 * compared with a golden image.
 */
#include "stream/menus/StreamPathIcons.h"

#include <gtest/gtest.h>

#include "gfx/TestPathText.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/Context.h"
#include "gfx/ImageRenderer.h"
#include "stream/menus/testing/GoldenPath.h"
#include "ui/test/GoldenImage.h"

namespace farview {
namespace {

using gfx::Path;
namespace paths = stream_icon_paths;

TEST(StreamPathIconsTest, BothReadersOverTheEdgeCases) {
  // Each row goes through both readers. The two expectations differ only in the two rows with
  // relative commands, where the menu's reader stops early.
  struct Case {
    const char* text;
    const char* settings;  // with relative commands
    const char* menu;      // absolute commands only
  } cases[] = {
      {"", "", ""},
      {"M1,1 2,2 3,3", "M1,1 L2,2 L3,3", "M1,1 L2,2 L3,3"},
      {"M0,0H5V5Z", "M0,0 L5,0 L5,5 Z", "M0,0 L5,0 L5,5 Z"},
      {"m1,1 l2,0 0,2", "M1,1 L3,1 L3,3", ""},
      {"M10,10c1,0 2,0 3,3", "M10,10 C11,10 12,10 13,13", "M10,10"},
      // Commands that run out of numbers end the parse, never loop.
      {"M0,0L5", "M0,0", "M0,0"},
      {"M0,0L1,1Z3", "M0,0 L1,1 Z", "M0,0 L1,1 Z"},
      {"M0,0C1,2,3", "M0,0", "M0,0"},
      // A letter inside a C group is read as 0 and used up.
      {"M0,0C1 2 3 4 5 Z", "M0,0 C1,2 3,4 5,0", "M0,0 C1,2 3,4 5,0"},
      // Exponents split: the e is an unknown command.
      {"M1,1L2,2e-3", "M1,1 L2,2", "M1,1 L2,2"},
      {"5,5 L1,1", "", ""},
      {"M0,0Q1,1L2,2", "M0,0", "M0,0"},
  };
  // The row's text is added to each failure message, since the loop would otherwise not show which
  // case broke. In the relative curve row, all three points are offsets from the curve's start
  // (10,10), not from one another: (11,10), (12,10), (13,13).
  for (const Case& c : cases) {
    EXPECT_EQ(gfx::describePath(StreamSettingsBezierPathFromAndroidPath(c.text)), c.settings)
        << c.text;
    EXPECT_EQ(gfx::describePath(StreamMenuBezierPathFromAndroidPath(c.text)), c.menu) << c.text;
  }
  using Tokens = std::vector<std::string>;
  // A second decimal point starts a new number, as compact path strings leave out the separator.
  EXPECT_EQ(StreamSettingsPathTokens("1.5.3"), (Tokens{"1.5", ".3"}));
  // A minus sign does the same.
  EXPECT_EQ(StreamMenuPathTokens("10-5"), (Tokens{"10", "-5"}));
  // There is no exponent notation: the e becomes a token of its own, and a sign after it belongs
  // to the next number.
  EXPECT_EQ(StreamMenuPathTokens("5e3 1e-3"), (Tokens{"5", "e", "3", "1", "e", "-3"}));
  EXPECT_TRUE(StreamSettingsTokenIsCommand("z"));
  EXPECT_FALSE(StreamMenuTokenIsCommand("-5"));
  EXPECT_FALSE(StreamMenuTokenIsCommand("ab"));
}

TEST(StreamPathIconsTest, RenderingGivesNothingForNoStringsAndClearForAnEmptyOne) {
  // The overload without a scale must pass the missing result through as well.
  EXPECT_FALSE(StreamSettingsRenderedAndroidVectorImage({}, gfx::Color::kWhite, true, 15, 13));
  auto empty = StreamSettingsRenderedAndroidVectorImage({""}, gfx::Color::kWhite, false, 15, 13, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), gfx::Size(15, 13));
  // 15 points at scale 2.
  EXPECT_EQ(empty->pixelWidth(), 30);
  for (int y = 0; y < empty->pixelHeight(); ++y) {
    for (int x = 0; x < empty->pixelWidth(); ++x) ASSERT_EQ(empty->colorAt(x, y).alpha(), 0);
  }
  // Two strings are filled separately: the even-odd rule does not cut one out of the other.
  auto twice = StreamSettingsRenderedAndroidVectorImage({"M0,0H10V10H0Z", "M2,2H8V8H2Z"},
                                                        gfx::Color::kWhite, true, 10, 10, 1);
  // Pixel (5,5) lies inside both squares. As one even-odd path it would be crossed twice and left
  // clear; filled separately, it is opaque.
  EXPECT_EQ(twice->colorAt(5, 5).alpha(), 1);
}

TEST(StreamPathIconsTest, ImagesAreBuiltOnceAndHandedOutAgain) {
  // Kinds on either side of the valid 0 and 1.
  EXPECT_FALSE(StreamMenuGeneratedImage(2, false));
  EXPECT_FALSE(StreamMenuGeneratedImage(-1, true));
  auto a = StreamMenuGeneratedImage(0, true), b = StreamMenuGeneratedImage(0, true);
  ASSERT_TRUE(a && b);
  // Sharing pixels shows that the second call returned the first bitmap; an equal but redrawn
  // image would fail here.
  EXPECT_TRUE(a->sharesPixelsWith(*b));
  EXPECT_FALSE(a->sharesPixelsWith(*StreamMenuGeneratedImage(0, false)));
  // Sizes are in points, so these hold whatever the screen's scale is.
  EXPECT_EQ(StreamMenuGeneratedImage(1, false)->size(), gfx::Size(14, 15));
  EXPECT_EQ(a->size(), gfx::Size(19, 15));
  EXPECT_TRUE(StreamSettingsSwitchScreenImage(false).sharesPixelsWith(
      StreamSettingsSwitchScreenImage(false)));
  EXPECT_TRUE(StreamSettingsPrivacyScreenImage(true).sharesPixelsWith(
      StreamSettingsPrivacyScreenImage(true)));
  EXPECT_EQ(StreamSettingsPrivacyScreenImage(true).size(), gfx::Size(13, 13));
}

// A path cut at each move.
std::vector<Path> subpaths(const Path& path) {
  // The path has to begin with a move, because out has no entry to append to until the first one
  // is seen.
  std::vector<Path> out;
  for (const auto& e : path.elements()) {
    if (e.kind == Path::Kind::kMoveTo) out.emplace_back();
    // Taken after the emplace_back, which may reallocate the vector and would leave an earlier
    // reference dangling.
    Path& p = out.back();
    switch (e.kind) {
      case Path::Kind::kMoveTo:
        p.moveTo(e.points[0]);
        break;
      case Path::Kind::kLineTo:
        p.lineTo(e.points[0]);
        break;
      case Path::Kind::kCubicTo:
        p.cubicTo(e.points[0], e.points[1], e.points[2]);
        break;
      case Path::Kind::kQuadTo:
        p.quadTo(e.points[0], e.points[1]);
        break;
      case Path::Kind::kClose:
        p.close();
        break;
    }
  }
  return out;
}

// The tolerance absorbs rounding in the strings, which carry three decimals at most. The label
// names the part in the failure message.
void expectBounds(const Path& path, double minX, double minY, double maxX, double maxY,
                  const char* what) {
  gfx::Rect b = path.bounds();
  EXPECT_NEAR(b.minX(), minX, 0.01) << what;
  EXPECT_NEAR(b.minY(), minY, 0.01) << what;
  EXPECT_NEAR(b.maxX(), maxX, 0.01) << what;
  EXPECT_NEAR(b.maxY(), maxY, 0.01) << what;
}

void expectPoint(gfx::Point p, double x, double y, const char* what) {
  EXPECT_NEAR(p.x, x, 0.01) << what;
  EXPECT_NEAR(p.y, y, 0.01) << what;
}

// A close element also gives false, so a true result says that every subpath was left open.
bool onlyCurves(const Path& path) {
  for (const auto& e : path.elements()) {
    if (e.kind != Path::Kind::kMoveTo && e.kind != Path::Kind::kCubicTo) return false;
  }
  return true;
}

TEST(StreamPathIconsTest, OurWrittenStringsKeepTheirShapesAndKeyPoints) {
  for (std::string_view text : {paths::kSwitchScreenMonitors, paths::kSwitchScreenArrows,
                                paths::kKeyboardKeys, paths::kGearRim}) {
    // Absolute commands only, so both readers draw them alike.
    EXPECT_EQ(StreamMenuBezierPathFromAndroidPath(text),
              StreamSettingsBezierPathFromAndroidPath(text));
  }

  Path monitors = StreamMenuBezierPathFromAndroidPath(paths::kSwitchScreenMonitors);
  auto monitorParts = subpaths(monitors);
  // Two per monitor: the outline first, then the screen.
  ASSERT_EQ(monitorParts.size(), 4u);
  expectBounds(monitors, 0.611, 0.857, 14.389, 7.491, "monitors");
  expectBounds(monitorParts[0], 0.611, 0.857, 5.897, 7.491, "left monitor");
  expectBounds(monitorParts[1], 1.408, 1.654, 5.1, 5.055, "left screen");
  // The right monitor is the left one moved by 8.492: 0.611 becomes 9.103 and 5.897 becomes
  // 14.389.
  expectBounds(monitorParts[2], 9.103, 0.857, 14.389, 7.491, "right monitor");
  expectBounds(monitorParts[3], 9.9, 1.654, 13.592, 5.055, "right screen");
  // The parser's callers choose the rule, and the hollow screen below depends on it.
  monitors.setFillRule(gfx::FillRule::kEvenOdd);
  EXPECT_TRUE(monitors.contains({0.8, 3}));    // frame
  EXPECT_FALSE(monitors.contains({3, 3}));     // hollow screen
  EXPECT_TRUE(monitors.contains({3.2, 6.3}));  // neck
  EXPECT_TRUE(monitors.contains({1.4, 7.1}));  // foot
  // Beside the neck, which starts at x 2.699, and above the foot, which starts at y 6.695.
  EXPECT_FALSE(monitors.contains({1.3, 6.3}));

  auto arrows = subpaths(StreamMenuBezierPathFromAndroidPath(paths::kSwitchScreenArrows));
  ASSERT_EQ(arrows.size(), 2u);
  // The two arrows are half-turns of each other about (7.5, 6.408): 5.84 + 9.16 and 9.369 + 5.631
  // both make 15.
  expectBounds(arrows[0], 5.84, 2.622, 9.369, 5.571, "right arrow");
  expectBounds(arrows[1], 5.631, 7.245, 9.16, 10.194, "left arrow");
  EXPECT_TRUE(arrows[0].contains({9.3, 4.1}));
  EXPECT_TRUE(arrows[1].contains({5.7, 8.72}));
  // Level with the tip's x but above its slanted edge, so the head must really taper.
  EXPECT_FALSE(arrows[0].contains({9.3, 3.6}));

  auto keys = subpaths(StreamMenuBezierPathFromAndroidPath(paths::kKeyboardKeys));
  ASSERT_EQ(keys.size(), 10u);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Five keys to a row, 2.55 apart. Key 7 is column 2 of the second row: 4.4 + 2 * 2.55 = 9.5,
    // with cy 6.636.
    const double cx = 4.4 + 2.55 * double(i % 5), cy = i < 5 ? 4.086 : 6.636;
    const auto& elements = keys[i].elements();
    ASSERT_EQ(elements.size(), 10u) << i;  // move, eight curves, close
    // Each circle starts at its rightmost point, one radius of 0.85 from the centre.
    expectPoint(elements[0].points[0], cx + 0.85, cy, "key start");
    EXPECT_EQ(elements.back().kind, Path::Kind::kClose);
    expectBounds(keys[i], cx - 0.85, cy - 0.85, cx + 0.85, cy + 0.85, "key");
  }

  Path rim = StreamMenuBezierPathFromAndroidPath(paths::kGearRim);
  auto halves = subpaths(rim);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_TRUE(onlyCurves(rim));
  // These are the extents of the curve itself: a control point at y 1.251 lies outside the
  // expected 1.272, by more than the tolerance.
  expectBounds(rim, 0.989, 1.272, 13.011, 14.0, "rim");
  // The upper half is the lower one turned about (7, 7.636), so matching points add up to about
  // (14, 15.272): 1.693 + 12.307 and 6.771 + 8.502.
  expectPoint(halves[0].elements().front().points[0], 1.693, 6.771, "lower half start");
  expectPoint(*halves[0].currentPoint(), 12.822, 10.263, "lower half end");
  expectPoint(halves[1].elements().front().points[0], 12.307, 8.502, "upper half start");
  expectPoint(*halves[1].currentPoint(), 1.178, 5.01, "upper half end");
  // y grows downwards, so the larger value is the bottom.
  EXPECT_GT(halves[0].bounds().maxY(), 13.9);  // the lower half holds the bottom
  EXPECT_LT(halves[1].bounds().minY(), 1.3);
}

TEST(StreamPathIconsTest, IconsAtThreeTimes) {
  // The eight icons on a mid grey card, so that white and black both show.
  const double scale = 3;
  // Uses the uncached functions with a fixed scale, so the sheet does not depend on the screen the
  // test runs on.
  std::vector<gfx::Image> icons = {
      *StreamSettingsRenderSwitchScreenImage(false, scale),
      *StreamSettingsRenderSwitchScreenImage(true, scale),
      *StreamSettingsRenderPrivacyScreenImage(false, scale),
      *StreamSettingsRenderPrivacyScreenImage(true, scale),
      *StreamMenuRenderGlyph(0, false, scale),
      *StreamMenuRenderGlyph(0, true, scale),
      *StreamMenuRenderGlyph(1, false, scale),
      *StreamMenuRenderGlyph(1, true, scale),
  };
  // Four columns of 24 points and two rows of 20, which makes 288 x 120 pixels at this scale.
  auto sheet = gfx::ImageRenderer({4 * 24, 2 * 20}, scale, true).render([&](gfx::Context& c) {
    c.setFillColor(gfx::Color::fromWhite(0.55));
    c.fillRect({0, 0, 4 * 24, 2 * 20});
    for (size_t i = 0; i < icons.size(); ++i) {
      gfx::Size size = icons[i].size();
      // Icon 5 lands in column 1, row 1, at (26, 22); the integer division picks the row. The
      // largest icon, 19 x 15, fits its cell with the 2 point inset.
      c.drawImage(icons[i],
                  {double(i % 4) * 24 + 2, double(i / 4) * 20 + 2, size.width, size.height});
    }
  });
  ASSERT_TRUE(sheet);
  ui::test::expectMatchesGoldenFile(*sheet, testing::menusGoldenPath("path-icons@3x.png"));
}

}  // namespace
}  // namespace farview
