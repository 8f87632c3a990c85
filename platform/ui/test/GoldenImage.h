// Pixel checks for rendering tests: single colours with a tolerance, and whole snapshots against
// stored PNGs. Set FARVIEW_UPDATE_GOLDENS=1 to rewrite the stored PNGs from the current output
// (then look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/Color.h"
#include "gfx/Image.h"

namespace ui::test {

inline std::filesystem::path testdataPath(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata" / name;
}

inline void expectColor(const gfx::Color& actual, const gfx::Color& expected,
                        double tolerance = 3.0 / 255) {
  auto a = actual.rgba(), e = expected.rgba();
  EXPECT_NEAR(a.alpha, e.alpha, tolerance);
  // Colour is meaningless where nothing is painted.
  if (e.alpha > 0) {
    EXPECT_NEAR(a.red, e.red, tolerance);
    EXPECT_NEAR(a.green, e.green, tolerance);
    EXPECT_NEAR(a.blue, e.blue, tolerance);
  }
}

// Differences in glyph rasterising and blur rounding stay small: every channel within `maxDiff`
// levels on all but `outlierFraction` of the pixels. `path` is the stored PNG, wherever it lives.
inline void expectMatchesGoldenFile(const gfx::Image& image, const std::filesystem::path& path,
                                    int maxDiff = 24, double outlierFraction = 0.005) {
  std::string name = path.filename().string();
  const char* update = std::getenv("FARVIEW_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(image.writePNG(path.string()));
  }
  auto golden = gfx::Image::fromFile(path.string(), 1);
  ASSERT_TRUE(golden) << "missing golden " << path;
  ASSERT_EQ(golden->pixelWidth(), image.pixelWidth()) << name;
  ASSERT_EQ(golden->pixelHeight(), image.pixelHeight()) << name;
  auto a = image.bgraPixels(), b = golden->bgraPixels();
  size_t outliers = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(int(a[i + c]) - int(b[i + c])) > maxDiff) {
        ++outliers;
        break;
      }
    }
  }
  size_t pixels = a.size() / 4;
  if (double(outliers) > outlierFraction * double(pixels)) {
    auto actualPath = std::filesystem::temp_directory_path() / ("actual-" + name);
    image.writePNG(actualPath.string());
    ADD_FAILURE() << name << ": " << outliers << " of " << pixels
                  << " pixels differ; this run's image is at " << actualPath;
  }
}

// The same against a PNG of this folder's testdata.
inline void expectMatchesGolden(const gfx::Image& image, const std::string& name, int maxDiff = 24,
                                double outlierFraction = 0.005) {
  expectMatchesGoldenFile(image, testdataPath(name), maxDiff, outlierFraction);
}

}  // namespace ui::test
