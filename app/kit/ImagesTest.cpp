#include "kit/Images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "base/Bundle.h"
#include "base/test/ScopedTempContainer.h"
#include "gfx/ImageRenderer.h"
#include "ui/testing/ScopedApplication.h"

namespace farview::kit {
namespace {

namespace fs = std::filesystem;

// A square SVG whose side tells the test which file was found.
void writeSquare(const fs::path& path, int side) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side
                      << "\" height=\"" << side << "\"><rect width=\"" << side << "\" height=\""
                      << side << "\" fill=\"#000\"/></svg>";
}

TEST(ImagesTest, LooksInTheNestedBundleOrTheClassBundleThenTheMainBundle) {
  base::test::ScopedTempContainer temp;
  fs::path classDir = temp.root() / "class", mainDir = temp.root() / "main";
  writeSquare(classDir / "Art.bundle" / "a.svg", 10);
  writeSquare(classDir / "a.svg", 11);
  writeSquare(classDir / "b.svg", 20);
  writeSquare(mainDir / "c.svg", 30);
  auto classBundle = base::Bundle::bundleWithPath(classDir);
  auto mainBundle = base::Bundle::bundleWithPath(mainDir);
  ASSERT_TRUE(classBundle && mainBundle);

  struct Case {
    const char* name;
    const char* bundle;
    int side;  // 0: nothing found
  };
  const Case cases[] = {
      {"a", "Art", 10},      // the nested bundle wins over the class bundle's own
      {"b", "Art", 0},       // a nested bundle hides the class bundle; the main one lacks it too
      {"b", "", 20},         // no bundle name: the class bundle itself
      {"b", "Missing", 20},  // no such nested bundle: the class bundle itself
      {"c", "Art", 30},      // the main bundle as the last resort
      {"zzz", "Art", 0},    {"", "Art", 0},
  };
  for (const Case& c : cases) {
    auto image = dy_imgWithName(c.name, c.bundle, *classBundle, *mainBundle);
    if (c.side == 0) {
      EXPECT_FALSE(image) << c.name << " in " << c.bundle;
    } else {
      ASSERT_TRUE(image) << c.name << " in " << c.bundle;
      EXPECT_EQ(image->size().width, c.side) << c.name << " in " << c.bundle;
    }
  }
}

TEST(ImagesTest, EachFileIsDecodedOnceForEachScale) {
  ui::testing::ScopedApplication app;
  base::test::ScopedTempContainer temp;
  writeSquare(temp.root() / "Art.bundle" / "a.svg", 10);
  writeSquare(temp.root() / "b.svg", 20);
  auto bundle = base::Bundle::bundleWithPath(temp.root());
  ASSERT_TRUE(bundle);
  ui::Screen::mainScreen()->setScale(2);

  size_t before = decodedImageCountForTesting();
  auto first = dy_imgWithName("a", "Art", *bundle, *bundle);
  auto fallback = dy_imgWithName("b", "Art", *bundle, *bundle);
  ASSERT_TRUE(first && fallback);
  EXPECT_EQ(decodedImageCountForTesting(), before + 2);
  for (int i = 0; i < 3; ++i) {
    auto again = dy_imgWithName("a", "Art", *bundle, *bundle);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->sharesPixelsWith(*first));
    EXPECT_TRUE(dy_imgWithName("b", "Art", *bundle, *bundle)->sharesPixelsWith(*fallback));
  }
  EXPECT_EQ(decodedImageCountForTesting(), before + 2) << "a repeat decodes nothing";

  // Another screen scale is another picture.
  ui::Screen::mainScreen()->setScale(3);
  auto sharper = dy_imgWithName("a", "Art", *bundle, *bundle);
  ASSERT_TRUE(sharper);
  EXPECT_EQ(sharper->scale(), 3);
  EXPECT_EQ(decodedImageCountForTesting(), before + 3);
}

TEST(ImagesTest, TheShippedBundlesHoldTheKitsArtworkAtTheScreensScale) {
  ui::testing::ScopedApplication app;
  ui::Screen::mainScreen()->setScale(2);
  for (const auto& [name, bundle] : {std::pair{"nav_black", "AppResources"},
                                     {"close_all", "AppResources"},
                                     {"没有数据", "AppResources"},
                                     {"没有网络", "AppResources"},
                                     {"hud_error", "ProgressHUD"},
                                     {"hud_success", "ProgressHUD"}}) {
    auto image = dy_imgWithName(name, bundle);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->scale(), 2) << name;
    EXPECT_EQ(image->pixelWidth(), std::lround(image->size().width * 2)) << name;
  }
  EXPECT_EQ(dy_imgWithName("没有数据", "AppResources")->size(), gfx::Size(100, 125));
  EXPECT_EQ(dy_imgWithName("hud_error", "ProgressHUD")->size(), gfx::Size(28, 28));
  EXPECT_FALSE(dy_imgWithName("hud_error", "AppResources")) << "another bundle's artwork";
  // Answers are remembered by screen scale: another scale, another picture, and back.
  for (double scale : {3.0, 2.0}) {
    ui::Screen::mainScreen()->setScale(scale);
    auto image = dy_imgWithName("hud_error", "ProgressHUD");
    ASSERT_TRUE(image) << scale;
    EXPECT_EQ(image->scale(), scale);
    EXPECT_EQ(image->pixelWidth(), std::lround(28 * scale));
  }
}

TEST(ImagesTest, ColourImagesNeedAPositiveSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (gfx::Size size :
       {gfx::Size{0, 5}, gfx::Size{5, 0}, gfx::Size{-1, 5}, gfx::Size{nan, 5}, gfx::Size{5, nan}}) {
    EXPECT_FALSE(imageWithColor(gfx::Color::kRed, size)) << size.width << "x" << size.height;
  }
  auto image = imageWithColor(gfx::Color::fromRGBA(1, 0, 0, 0.5), {3, 2});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 1);
  EXPECT_EQ(image->pixelWidth(), 3);
  EXPECT_EQ(image->pixelHeight(), 2);
  EXPECT_NEAR(image->colorAt(2, 1).alpha(), 0.5, 0.01);
  EXPECT_NEAR(image->colorAt(2, 1).red(), 1, 0.01);

  gfx::Image dot = imageWithColor(gfx::Color::kBlue);
  EXPECT_EQ(dot.size(), gfx::Size(1, 1));
  EXPECT_EQ(dot.colorAt(0, 0), gfx::Color::kBlue);
}

TEST(ImagesTest, TintingKeepsTheShapeAndItsTransparency) {
  ui::testing::ScopedApplication app;
  ui::Screen::mainScreen()->setScale(2);
  // Left half opaque, right half half-transparent, as a template image.
  auto source = gfx::ImageRenderer({4, 2}).render([](gfx::Context& c) {
    c.setFillColor(gfx::Color::kBlack);
    c.fillRect({0, 0, 2, 2});
    c.setFillColor(gfx::Color::fromWhite(0.3, 0.5));
    c.fillRect({2, 0, 2, 2});
  });
  ASSERT_TRUE(source);
  gfx::Image tinted =
      imageByTintColor(source->withRenderingMode(gfx::RenderingMode::kTemplate), gfx::Color::kRed);
  EXPECT_EQ(tinted.size(), gfx::Size(4, 2));
  EXPECT_EQ(tinted.scale(), 2);
  gfx::Color left = tinted.colorAt(1, 1), right = tinted.colorAt(6, 2);
  EXPECT_NEAR(left.red(), 1, 0.01);
  EXPECT_NEAR(left.green(), 0, 0.01);
  EXPECT_NEAR(left.alpha(), 1, 0.01);
  EXPECT_NEAR(right.red(), 1, 0.02);
  EXPECT_NEAR(right.alpha(), 0.5, 0.02);
}

}  // namespace
}  // namespace farview::kit
