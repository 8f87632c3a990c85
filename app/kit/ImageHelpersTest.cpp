/*
 * Checks the image helpers by building tiny images, GIFs and a PDF page with known colours in
 * memory, passing them to a helper, and reading back single pixels, sizes, scales and frame
 * counts. The builders at the top feed the tests, which share no state and can run in any order;
 * those that need files write them into a temporary folder of their own. Where a result lies on a
 * canvas at the main screen's scale, a position in points is multiplied by screenScale() before
 * the pixel is read, so the expectation names no particular scale. Results that keep their own
 * scale are read by plain pixel index.
 */
#include "kit/ImageHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/test/ScopedTempContainer.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Pdf.h"
#include "gfx/TestGifWriter.h"
#include "kit/ScreenHelpers.h"

namespace farview::kit {
namespace {

using gfx::Color;
using gfx::Image;
using gfx::ImageOrientation;
using gfx::Size;

// The default tolerance is two steps of an 8-bit channel, enough to absorb rounding in blending
// and colour conversion. Tests that need an exact match pass 0 or compare the colours directly.
void expectPixel(const Color& actual, const Color& expected, double tolerance = 2.0 / 255) {
  EXPECT_NEAR(actual.red(), expected.red(), tolerance);
  EXPECT_NEAR(actual.green(), expected.green(), tolerance);
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
  EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

// Pixels given left to right, top to bottom, at `scale`.
Image pixels(int w, int h, std::vector<Color> colors, double scale = 1) {
  // The canvas is sized in points, so the pixel counts are divided by the scale and the context is
  // scaled back by 1/scale; one unit in the loop is then one pixel. 3 x 1 pixels at scale 3 make a
  // canvas of 1 x 1/3 points.
  return *gfx::ImageRenderer(Size(w / scale, h / scale), scale).render([&](gfx::Context& c) {
    c.scale(1 / scale, 1 / scale);
    // The index gives column i % w and row i / w by whole division. The list must hold at least w
    // * h colours, since it is read without a bounds check.
    for (int i = 0; i < w * h; ++i) {
      c.setFillColor(colors[i]);
      c.fillRect({double(i % w), double(i / w), 1, 1});
    }
  });
}

// The size is in points here, unlike the pixel counts taken by pixels(): {50, 25} at scale 2 gives
// 100 x 50 pixels.
Image solid(Size size, const Color& color, double scale = 1) {
  return *gfx::ImageRenderer(size, scale).render([&](gfx::Context& c) {
    c.setFillColor(color);
    c.fillRect({0, 0, size.width, size.height});
  });
}

// Two frames, red then blue, with the given delays in hundredths of a second.
std::vector<uint8_t> twoFrameGif(int firstCs, int secondCs) {
  // The six bytes are a palette of two RGB entries, index 0 red and index 1 blue. A frame filled
  // with one index can later be recognised by a single pixel.
  gfx::TestGifWriter gif(2, 1, {255, 0, 0, 0, 0, 255});
  gif.add({.width = 2, .height = 1, .indices = {0, 0}, .delayCs = firstCs});
  gif.add({.width = 2, .height = 1, .indices = {1, 1}, .delayCs = secondCs});
  return gif.bytes();
}

// The two pixels differ, red then blue, so a test can tell that the frame was really decoded. No
// delay is given.
std::vector<uint8_t> oneFrameGif() {
  gfx::TestGifWriter gif(2, 1, {255, 0, 0, 0, 0, 255});
  gif.add({.width = 2, .height = 1, .indices = {0, 1}});
  return gif.bytes();
}

TEST(ImageHelpersTest, GifFramesRepeatByTheirDelayInUnitsOfTwoHundredths) {
  // 0.05 s and 0.1 s: units 2 and 5, divisor 1.
  auto animation = imageWithSmallGIFData(twoFrameGif(5, 10), 2);
  // The stop on failure matters here and in the other tests: the lines after it dereference the
  // optional.
  ASSERT_TRUE(animation);
  // 0.05 s holds two whole units of 0.02 s, the remainder being dropped, and 0.1 s holds five, so
  // the list has 2 + 5 = 7 entries.
  ASSERT_EQ(animation->frameCount(), 7u);
  // The length is the sum of the stored delays, 0.05 + 0.1, not 7 entries of 0.02 s, which would
  // give 0.14.
  EXPECT_DOUBLE_EQ(animation->duration(), 0.15);
  EXPECT_EQ(animation->scale(), 2);
  // The frame is 2 x 1 pixels, and at scale 2 that is 1 x 0.5 points.
  EXPECT_EQ(animation->size(), Size(1, 0.5));
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(animation->frame(i).colorAt(0, 0), i < 2 ? Color::kRed : Color::kBlue) << i;
  }

  struct Case {
    int firstCs, secondCs;
    size_t frames;
    double duration;
  };
  // The entry count is the sum of the units after division by their common divisor. Delays 4 and 8
  // give units 2 and 4, reduced to 1 + 2 = 3 entries. Delays 1 and 0 both become 0.1 s, units 5
  // and 5, reduced to 1 + 1 = 2 entries lasting 0.2 s. Delays 3 and 6 give 1 + 3 = 4, and 2 and 10
  // give 1 + 5 = 6.
  const Case cases[] = {
      {4, 8, 3, 0.12},  // units 2 and 4 share the divisor 2
      {1, 0, 2, 0.2},   // below 0.02 s (or none) counts as 0.1 s
      {3, 6, 4, 0.09},  // 0.06 s is 3 units, not 2.999...
      {2, 10, 6, 0.12},
  };
  for (const Case& c : cases) {
    auto image = imageWithSmallGIFData(twoFrameGif(c.firstCs, c.secondCs), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frameCount(), c.frames) << c.firstCs << "/" << c.secondCs;
    EXPECT_NEAR(image->duration(), c.duration, 1e-9);
  }

  // One frame gives the still image; broken data gives nothing.
  auto still = imageWithSmallGIFData(oneFrameGif(), 1);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->isAnimated());
  EXPECT_EQ(still->colorAt(1, 0), Color::kBlue);
  std::vector<uint8_t> cut = twoFrameGif(5, 10);
  // The start of the data is untouched, so the signature still matches and the failure has to come
  // from decoding the shortened end.
  cut.resize(cut.size() - 8);
  EXPECT_FALSE(imageWithSmallGIFData(cut, 1));
  EXPECT_FALSE(imageWithSmallGIFData(std::vector<uint8_t>{'G', 'I', 'F'}, 1));
}

// Long delays with no common divisor (65535 and 65533 hundredths are 32767 and 32766 units)
// would repeat each frame tens of thousands of times: a 2 KB file became millions of entries.
TEST(ImageHelpersTest, GifFrameListStaysBoundedAndKeepsTheAnimationLength) {
  struct Case {
    int frames;
    std::vector<int> delaysCs;  // repeated over the frames
  };
  // Without the limit the first row would need 50 * (32767 + 32766) = 3,276,650 entries and the
  // second ten times that. The third would need 32767 + 9 = 32776. The last has units 1 and 2, so
  // 4500 entries, and already has more frames than the limit allows entries.
  const Case cases[] = {
      {100, {65535, 65533}},
      {1000, {65535, 65533}},
      {10, {65535, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  // one long frame among short ones
      {3000, {3, 4}},                           // more frames than the limit: each shown once
  };
  for (const Case& c : cases) {
    gfx::TestGifWriter gif(1, 1, {255, 0, 0, 0, 0, 255});
    double total = 0;
    for (int i = 0; i < c.frames; ++i) {
      const int cs = c.delaysCs[i % c.delaysCs.size()];
      // The expected length adds the delays as stored, so neither the rounding to units nor the
      // scaled-down repeats may change it.
      total += cs / 100.0;
      gif.add({.width = 1, .height = 1, .indices = {uint8_t(i % 2)}, .delayCs = cs});
    }
    auto image = imageWithSmallGIFData(gif.bytes(), 1);
    ASSERT_TRUE(image) << c.frames;
    // A frame may not be dropped, so the bound is the larger of the limit and the frame count:
    // 3000 for the last case.
    EXPECT_LE(image->frameCount(), std::max<size_t>(kGifFrameListLimit, c.frames)) << c.frames;
    EXPECT_GE(image->frameCount(), size_t(c.frames));
    EXPECT_NEAR(image->duration(), total, 1e-6 * total);
    // With 3000 frames shown once each, red takes half of the entries although its delays make up
    // 3/7 of the time, so the comparison of shares below cannot hold for that case.
    if (size_t(c.frames) >= kGifFrameListLimit) continue;
    // Every frame still shows for a share close to its delay's.
    size_t shownFirst = 0;
    // Even frames are red and odd ones blue, so counting red entries gives the repeats of the even
    // frames together.
    for (size_t i = 0; i < image->frameCount(); ++i) {
      shownFirst += image->frame(i).colorAt(0, 0) == Color::kRed;
    }
    double firstShare = 0;
    // Stepping by two adds up the delays of the red frames. In the ten-frame case they are 655.35
    // + 4 * 0.02 = 655.43 s out of 655.53 s.
    for (int i = 0; i < c.frames; i += 2) firstShare += c.delaysCs[i % c.delaysCs.size()] / 100.0;
    EXPECT_NEAR(double(shownFirst) / image->frameCount(), firstShare / total, 0.01) << c.frames;
  }
  // The long frame keeps most of the time.
  gfx::TestGifWriter gif(1, 1, {255, 0, 0, 0, 0, 255});
  gif.add({.width = 1, .height = 1, .indices = {0}, .delayCs = 65535});
  gif.add({.width = 1, .height = 1, .indices = {1}, .delayCs = 3});
  auto image = imageWithSmallGIFData(gif.bytes(), 1);
  ASSERT_TRUE(image);
  EXPECT_LE(image->frameCount(), kGifFrameListLimit);
  // The units are 32767 and 1. Scaled down to 2048 entries the blue frame's share is about 0.06 of
  // an entry, which is raised to one. Blue last and red just before it show that it got exactly
  // one.
  EXPECT_EQ(image->frame(image->frameCount() - 1).colorAt(0, 0), Color::kBlue);
  EXPECT_EQ(image->frame(image->frameCount() - 2).colorAt(0, 0), Color::kRed);
}

TEST(ImageHelpersTest, AnimatedGifTestsLookAtFramesOnlyForData) {
  base::test::ScopedTempContainer temp;
  const std::vector<uint8_t> single = oneFrameGif();
  // The same single-frame bytes are refused here and accepted below when read from a file, because
  // the file test looks at the signature alone.
  EXPECT_FALSE(isAnimatedGIFData(single));
  EXPECT_TRUE(isAnimatedGIFData(twoFrameGif(5, 10)));
  std::vector<uint8_t> shortGif = twoFrameGif(5, 10);
  // One byte below the minimum of 16, with the signature still in place.
  shortGif.resize(15);
  EXPECT_FALSE(isAnimatedGIFData(shortGif));
  std::vector<uint8_t> renamed = twoFrameGif(5, 10);
  // The signature is compared with regard to case, so a lower-case first letter is enough to
  // refuse the data.
  renamed[0] = 'g';
  EXPECT_FALSE(isAnimatedGIFData(renamed));

  const std::string path = (temp.root() / "one.gif").string();
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before it is read below.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(single.data()),
             static_cast<std::streamsize>(single.size()));
  EXPECT_TRUE(isAnimatedGIFFile(path));
  const std::string shortFile = (temp.root() / "short.gif").string();
  // The three letters match the signature, but four bytes have to be readable.
  std::ofstream(shortFile) << "GIF";
  EXPECT_FALSE(isAnimatedGIFFile(shortFile));
  EXPECT_FALSE(isAnimatedGIFFile(""));
  EXPECT_FALSE(isAnimatedGIFFile((temp.root() / "missing.gif").string()));
}

TEST(ImageHelpersTest, FixOrientationDrawsATwoByOneImageUprightInEveryOrientation) {
  const Image pair = pixels(2, 1, {Color::kRed, Color::kBlue});
  struct Case {
    ImageOrientation orientation;
    Color first, second;  // left to right, or top to bottom for the turned ones
  };
  // The colours are what a viewer sees once the orientation is applied to stored red, blue. For
  // kLeft the row is turned counter-clockwise, so the right pixel, blue, ends on top; its mirrored
  // form swaps the two.
  const Case cases[] = {
      {ImageOrientation::kUp, Color::kRed, Color::kBlue},
      {ImageOrientation::kDown, Color::kBlue, Color::kRed},
      {ImageOrientation::kLeft, Color::kBlue, Color::kRed},
      {ImageOrientation::kRight, Color::kRed, Color::kBlue},
      {ImageOrientation::kUpMirrored, Color::kBlue, Color::kRed},
      {ImageOrientation::kDownMirrored, Color::kRed, Color::kBlue},
      {ImageOrientation::kLeftMirrored, Color::kRed, Color::kBlue},
      {ImageOrientation::kRightMirrored, Color::kBlue, Color::kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    // The same pixels are given another orientation for each case, so differences in the results
    // come from the orientation alone.
    auto upright = fixOrientation(pair.withOrientation(c.orientation));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->orientation(), ImageOrientation::kUp);
    EXPECT_EQ(upright->scale(), 1);
    const bool turned = gfx::isQuarterTurn(c.orientation);
    // A quarter turn swaps width and height, so the second pixel lies below the first and is read
    // at (0, 1) instead of (1, 0).
    EXPECT_EQ(upright->size(), turned ? Size(1, 2) : Size(2, 1));
    expectPixel(upright->colorAt(0, 0), c.first);
    expectPixel(turned ? upright->colorAt(0, 1) : upright->colorAt(1, 0), c.second);
  }
  // The result has as many pixels as the source has points: a 2x image loses its detail.
  auto sharp = pixels(4, 2, std::vector<Color>(8, Color::kRed), 2);
  auto halved = fixOrientation(sharp.withOrientation(ImageOrientation::kRight));
  ASSERT_TRUE(halved);
  // 4 x 2 pixels at scale 2 are 2 x 1 points, which the quarter turn makes 1 x 2 points, and at
  // scale 1 that is 1 x 2 pixels.
  EXPECT_EQ(Size(halved->pixelWidth(), halved->pixelHeight()), Size(1, 2));
  // Upright images come back as they are.
  EXPECT_TRUE(fixOrientation(pair)->sharesPixelsWith(pair));
}

TEST(ImageHelpersTest, PdfFromBytesAndFiles) {
  // The page is blue with a red 10 x 10 square at its top left, so a pixel tells both where the
  // page was placed and how large it was drawn.
  std::vector<uint8_t> pdf = gfx::pdfWithPage({30, 20}, [](gfx::Context& c) {
    c.setFillColor(Color::kBlue);
    c.fillRect({0, 0, 30, 20});
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 10, 10});
  });
  const double scale = screenScale();
  auto page = imageWithPDF(pdf);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->scale(), scale);
  EXPECT_EQ(page->size(), Size(30, 20));
  expectPixel(page->colorAt(1, 1), Color::kRed);
  expectPixel(page->colorAt(int(25 * scale), int(15 * scale)), Color::kBlue);

  // A given size sets only the canvas; the page keeps its natural size.
  auto corner = imageWithPDF(pdf, Size(15.6, 5));
  ASSERT_TRUE(corner);
  // A canvas side that is not a whole number of pixels is rounded down: at scale 2, 15.6 points
  // are 31.2 pixels and become 31.
  EXPECT_EQ(corner->pixelWidth(), int(std::floor(15.6 * scale)));
  EXPECT_EQ(corner->size().height, 5);
  expectPixel(corner->colorAt(1, 1), Color::kRed);
  // x = 12 lies past the red square but still on the page. Had the page been shrunk to fit the
  // height of 5, it would be 7.5 points wide and this pixel would be clear.
  expectPixel(corner->colorAt(int(12 * scale), 1), Color::kBlue);

  base::test::ScopedTempContainer temp;
  const std::string path = (temp.root() / "page.pdf").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  auto fromFile = imageWithPDF(path);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->size(), Size(30, 20));
  EXPECT_FALSE(imageWithPDF(std::vector<uint8_t>{'%', 'P', 'D', 'F'}));
  EXPECT_FALSE(imageWithPDF((temp.root() / "missing.pdf").string()));
  EXPECT_FALSE(imageWithPDF(pdf, Size(0, 10)));
}

TEST(ImageHelpersTest, EmojiIsDrawnInTheColourFontOnASquare) {
  EXPECT_FALSE(imageWithEmoji("😀", 0.5));
  EXPECT_FALSE(imageWithEmoji("", 20));
  auto face = imageWithEmoji("😀", 20);
  ASSERT_TRUE(face);
  const int side = int(20 * screenScale());
  EXPECT_EQ(face->pixelWidth(), side);
  EXPECT_EQ(face->pixelHeight(), side);
  // Colour glyphs: somewhere a saturated yellow, which the white text colour could never give.
  bool yellow = false;
  // The glyph's exact place in the square is not assumed, so the whole canvas is searched until
  // the first match.
  for (int y = 0; y < side && !yellow; ++y) {
    for (int x = 0; x < side && !yellow; ++x) {
      const Color c = face->colorAt(x, y);
      yellow = c.alpha() > 0.9 && c.red() > 0.8 && c.green() > 0.6 && c.blue() < 0.4;
    }
  }
  EXPECT_TRUE(yellow);
}

TEST(ImageHelpersTest, CanvasesOverTheSideLimitGiveNothing) {
  // Dividing by the screen's scale gives a side in points that comes to one pixel more than the
  // limit.
  const double huge = (Image::kMaxSide + 1) / screenScale();
  EXPECT_FALSE(imageWithSize({huge, 10}, [](gfx::Context&) {}));
  EXPECT_FALSE(imageWithSize({10, 10}, nullptr));
  const Image red = solid({4, 4}, Color::kRed);
  EXPECT_FALSE(imageByResizeToSize(red, {huge, 10}));
  // The second inset is the left one, so the canvas would become 4 + huge points wide.
  EXPECT_FALSE(imageByInsetEdge(red, {0, -huge, 0, 0}, Color::kRed));
  // Gradients are made at scale 1, so here points are pixels and the limit is exceeded without
  // dividing by the screen's scale.
  EXPECT_FALSE(
      createGradientRectImageWithBounds({0, 0, Image::kMaxSide + 1.0, 4}, {Color::kRed}, 0));
  EXPECT_FALSE(imageByResizeToSize(red, {0, 10}));
}

TEST(ImageHelpersTest, DrawingInARectFitsByContentModeAndClips) {
  const Image red = solid({4, 2}, Color::kRed);
  auto canvas = imageWithSize({10, 10}, [&](gfx::Context& c) {
    drawInRect(red, c, {0, 0, 10, 10}, ui::ContentMode::kScaleAspectFit, false);
  });
  const double s = screenScale();
  // A 4 x 2 image fitted into 10 x 10 grows by 2.5 to 10 x 5 and is centred, covering y from 2.5
  // to 7.5. The centre is inside that band and y = 1 is above it.
  expectPixel(canvas->colorAt(int(5 * s), int(5 * s)), Color::kRed);
  EXPECT_EQ(canvas->colorAt(int(5 * s), int(1 * s)).alpha(), 0);  // above the fitted 10 x 5

  // Aspect fill overflows the rectangle unless clipped.
  for (bool clip : {false, true}) {
    auto c2 = imageWithSize({10, 10}, [&](gfx::Context& c) {
      drawInRect(red, c, {2, 2, 4, 4}, ui::ContentMode::kScaleAspectFill, clip);
    });
    // Filling the 4 x 4 rectangle doubles the image to 8 x 4, centred on x = 4, so it spans x from
    // 0 to 8. The point (1, 3) is left of the rectangle but inside that span, so it is painted
    // only without clipping.
    EXPECT_EQ(c2->colorAt(int(1 * s), int(3 * s)).alpha(), clip ? 0 : 1) << clip;
  }
  // kTop does not stretch: the image keeps its 4 x 2 points at the upper edge, so (5, 1) is on it
  // and (5, 5) is below it.
  auto resized = imageByResizeToSize(red, {10, 10}, ui::ContentMode::kTop);
  ASSERT_TRUE(resized);
  expectPixel(resized->colorAt(int(5 * s), int(1 * s)), Color::kRed);
  EXPECT_EQ(resized->colorAt(int(5 * s), int(5 * s)).alpha(), 0);
}

TEST(ImageHelpersTest, CropUsesTheImageOwnScaleAndKeepsItsOrientation) {
  // 3 x 1 pixels at scale 3, a scale the screen does not have.
  const Image strip = pixels(3, 1, {Color::kRed, Color::kGreen, Color::kBlue}, 3);
  // A third of a point is one pixel at scale 3, so the rectangle picks exactly the middle pixel.
  // Measuring with the screen's scale instead would miss it.
  auto middle = imageByCropToRect(strip, {1.0 / 3, 0, 1.0 / 3, 1.0 / 3});
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->pixelWidth(), 1);
  EXPECT_EQ(middle->scale(), 3);
  EXPECT_EQ(middle->colorAt(0, 0), Color::kGreen);
  EXPECT_FALSE(imageByCropToRect(strip, {0, 0, 0, 1}));
  EXPECT_FALSE(imageByCropToRect(strip, {5, 5, 1, 1}));  // outside the image
  EXPECT_EQ(imageByCropToRect(strip.withOrientation(ImageOrientation::kLeft), {0, 0, 1, 1.0 / 3})
                ->orientation(),
            ImageOrientation::kLeft);
}

TEST(ImageHelpersTest, NegativeInsetsFrameTheImageInTheColour) {
  const Image blue = solid({10, 10}, Color::kBlue);
  auto framed = imageByInsetEdge(blue, gfx::EdgeInsets::uniform(-10), Color::kRed);
  ASSERT_TRUE(framed);
  // Ten points are added on each side, 10 + 10 + 10 = 30, so the image covers 10 to 20 in both
  // directions. (25, 15) is then in the frame to its right and (15, 15) is its centre.
  EXPECT_EQ(framed->size(), Size(30, 30));
  const double s = screenScale();
  auto at = [&](double x, double y) { return framed->colorAt(int(x * s), int(y * s)); };
  EXPECT_EQ(at(1, 1), Color::kRed);
  EXPECT_EQ(at(25, 15), Color::kRed);
  EXPECT_EQ(at(15, 15), Color::kBlue);
  // Without a colour the frame stays clear; positive insets cut the image.
  EXPECT_EQ(
      imageByInsetEdge(blue, gfx::EdgeInsets::uniform(-10), std::nullopt)->colorAt(1, 1).alpha(),
      0);
  // The insets are top, left, bottom, right: the width loses 3 and the height 2.
  EXPECT_EQ(imageByInsetEdge(blue, {2, 3, 0, 0}, std::nullopt)->size(), Size(7, 8));
  // Top and bottom together take the full height of 10, so no canvas is left.
  EXPECT_FALSE(imageByInsetEdge(blue, {5, 0, 5, 0}, Color::kRed));
}

TEST(ImageHelpersTest, RoundedCornersOnlyWhereFlaggedAndBordersTooWideClearAll) {
  const Image blue = solid({20, 20}, Color::kBlue);
  const double s = screenScale();
  auto topLeft = imageByRoundCornerRadius(blue, 8, gfx::kCornerTopLeft, 0, std::nullopt,
                                          gfx::LineJoin::kMiter);
  ASSERT_TRUE(topLeft);
  // The image is square, so one index serves for the last column and the last row.
  const int last = topLeft->pixelWidth() - 1;
  EXPECT_EQ(topLeft->colorAt(0, 0).alpha(), 0);
  EXPECT_EQ(topLeft->colorAt(last, 0), Color::kBlue);
  EXPECT_EQ(topLeft->colorAt(0, last), Color::kBlue);
  EXPECT_EQ(topLeft->colorAt(last, last), Color::kBlue);

  auto all = imageByRoundCornerRadius(blue, 8);
  for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
    EXPECT_EQ(all->colorAt(x, y).alpha(), 0);
  }

  auto bordered = imageByRoundCornerRadius(blue, 0, 2, Color::kRed);
  // The stroke sits half a pixel inside the clipped image's edge, clear beyond it.
  EXPECT_EQ(bordered->colorAt(int(10 * s), 0).alpha(), 0);
  expectPixel(bordered->colorAt(int(10 * s), int(2.5 * s)), Color::kRed);
  expectPixel(bordered->colorAt(int(10 * s), int(10 * s)), Color::kBlue);

  // A border of 10 on each side uses up the full 20 points and leaves no inside. The result is
  // still an image of the usual kind, but wholly clear, rather than nothing.
  auto cleared = imageByRoundCornerRadius(blue, 4, 10, Color::kRed);
  ASSERT_TRUE(cleared);
  // Sampling each third pixel keeps the loop short while still covering the whole area.
  for (int y = 0; y < cleared->pixelHeight(); y += 3) {
    for (int x = 0; x < cleared->pixelWidth(); x += 3) {
      ASSERT_EQ(cleared->colorAt(x, y).alpha(), 0) << x << "," << y;
    }
  }
}

TEST(ImageHelpersTest, TurnsAndFlipsMovePixelsExactly) {
  const Image wide = solid({50, 25}, Color::kRed, 2);  // 100 x 50 pixels
  auto left = imageByRotateLeft90(wide);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->pixelWidth(), 50);
  EXPECT_EQ(left->pixelHeight(), 100);
  EXPECT_EQ(left->scale(), 2);  // the image's own scale

  // A quarter turn left brings the right pixel to the top.
  const Image pair = pixels(2, 1, {Color::kRed, Color::kBlue});
  auto up = imageByRotateLeft90(pair);
  auto down = imageByRotateRight90(pair);
  ASSERT_TRUE(up && down);
  expectPixel(up->colorAt(0, 0), Color::kBlue);
  expectPixel(up->colorAt(0, 1), Color::kRed);
  expectPixel(down->colorAt(0, 0), Color::kRed);
  expectPixel(down->colorAt(0, 1), Color::kBlue);
  // Without fitSize the canvas keeps its 2 x 1 pixels even though the content is turned by a
  // quarter.
  auto same = imageByRotate(pair, std::numbers::pi / 2, false);
  EXPECT_EQ(Size(same->pixelWidth(), same->pixelHeight()), Size(2, 1));

  // The orientation and the scale of 3 are set to show that both survive. The expected colours
  // below are in stored order: red, green on the first row and blue, white on the second, whatever
  // the orientation says.
  const Image square = pixels(2, 2, {Color::kRed, Color::kGreen, Color::kBlue, Color::kWhite}, 3)
                           .withOrientation(ImageOrientation::kDown);
  // The three functions share one signature, so plain function pointers let a single loop check
  // them.
  struct Case {
    std::optional<Image> (*op)(const Image&);
    Color expected[4];
  };
  const Case cases[] = {
      {imageByFlipVertical, {Color::kBlue, Color::kWhite, Color::kRed, Color::kGreen}},
      {imageByFlipHorizontal, {Color::kGreen, Color::kRed, Color::kWhite, Color::kBlue}},
      {imageByRotate180, {Color::kWhite, Color::kBlue, Color::kGreen, Color::kRed}},
  };
  for (const Case& c : cases) {
    auto out = c.op(square);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->scale(), 3);
    EXPECT_EQ(out->orientation(), ImageOrientation::kDown);
    for (int i = 0; i < 4; ++i) expectPixel(out->colorAt(i % 2, i / 2), c.expected[i]);
  }
}

TEST(ImageHelpersTest, BlurExtendsEdgesDesaturatesTintsAndMasks) {
  const Image red = solid({8, 8}, Color::kRed);
  // Radius 0 and saturation 1 without a tint leave the image as it is.
  auto same = imageByBlurRadius(red, 0, std::nullopt, gfx::BlendMode::kNormal, 1, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->sharesPixelsWith(red));

  // Edge extension: a uniform image stays uniform to its corners however wide the box.
  auto blurred = imageByBlurRadius(red, 10, std::nullopt, gfx::BlendMode::kNormal, 1, std::nullopt);
  ASSERT_TRUE(blurred);
  // Were the outside of the image counted as clear, a box this wide would fade the corners;
  // repeating the edge pixels keeps them exactly red.
  EXPECT_EQ(blurred->colorAt(0, 0), Color::kRed);
  EXPECT_EQ(blurred->colorAt(7, 7), Color::kRed);

  // Half black, half white: the blur meets in the middle.
  std::vector<Color> halves;
  for (int i = 0; i < 64; ++i) halves.push_back(i % 8 < 4 ? Color::kBlack : Color::kWhite);
  auto soft = imageByBlurRadius(pixels(8, 8, halves), 1, std::nullopt, gfx::BlendMode::kNormal, 1,
                                std::nullopt);
  // Column 3 is the last black one beside the white half, so the blur must lift it clearly above
  // black without making it white, while column 0, farther away, stays darker.
  const double mid = soft->colorAt(3, 4).red();
  EXPECT_GT(mid, 0.1);
  EXPECT_LT(mid, 0.9);
  EXPECT_LT(soft->colorAt(0, 4).red(), mid);

  // Saturation 0: the luma of red.
  auto grey = imageByGrayscale(red);
  ASSERT_TRUE(grey);
  // 0.2126 is the weight of red in the Rec. 709 luma, so pure red becomes that level of grey.
  expectPixel(grey->colorAt(3, 3), Color::fromWhite(0.2126), 2.0 / 255);

  // An opaque tint covers everything; the presets tint and keep the size.
  auto white = imageByBlurRadius(red, 0, Color::kWhite, gfx::BlendMode::kNormal, 1, std::nullopt);
  expectPixel(white->colorAt(0, 0), Color::kWhite);
  for (auto preset : {imageByBlurSoft, imageByBlurLight, imageByBlurExtraLight, imageByBlurDark}) {
    auto out = preset(red);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), red.size());
  }
  auto tinted = imageByBlurWithTint(red, Color::kBlue);
  ASSERT_TRUE(tinted);
  // A blue tint at alpha 0.6 contributes 0.6 by itself, so the bound holds whatever the blurred
  // image adds underneath.
  EXPECT_GT(tinted->colorAt(0, 0).blue(), 0.5);

  // A mask keeps the effect to its opaque half; the image shows elsewhere.
  const Image mask = *gfx::ImageRenderer({8, 8}, 1).render([](gfx::Context& c) {
    c.fillRect({0, 0, 4, 8});
  });
  auto masked = imageByBlurRadius(red, 0, Color::kBlue, gfx::BlendMode::kNormal, 1, mask);
  ASSERT_TRUE(masked);
  const double s = screenScale();
  expectPixel(masked->colorAt(int(1 * s), int(4 * s)), Color::kBlue);
  expectPixel(masked->colorAt(int(6 * s), int(4 * s)), Color::kRed);

  // At scale 2 this image is one pixel wide, but that is half a point, and the smallest accepted
  // size is measured in points.
  EXPECT_FALSE(imageByBlurRadius(solid({0.5, 8}, Color::kRed, 2), 1, std::nullopt,
                                 gfx::BlendMode::kNormal, 1, std::nullopt));
}

// However wide the box, the sums must not overflow and the box size must stay a number: an opaque
// image stays opaque, and past the image's own size a wider box changes nothing.
TEST(ImageHelpersTest, HugeBlurRadiiGiveTheLimitOfAWideBox) {
  const Image white = solid({6, 4}, Color::kWhite);
  std::vector<Color> halves;
  for (int i = 0; i < 24; ++i) halves.push_back(i % 6 < 3 ? Color::kBlack : Color::kWhite);
  const Image split = pixels(6, 4, halves);
  auto blur = [](const Image& image, double radius) {
    return imageByBlurRadius(image, radius, std::nullopt, gfx::BlendMode::kNormal, 1,
                             std::nullopt);
  };
  // 3e9 is already past a signed 32-bit integer and 1e300 past a 64-bit one, so converting the
  // radius without bounding it first would go wrong.
  for (double radius : {1e5, 2e7, 3e9, 1e15, 1e300}) {
    SCOPED_TRACE(radius);
    auto out = blur(white, radius);
    ASSERT_TRUE(out) << radius;
    // The tolerance is 0 because averaging equal values has to return them exactly; a sum that
    // wrapped would show here, also in the alpha.
    expectPixel(out->colorAt(0, 0), Color::kWhite, 0);
    expectPixel(out->colorAt(5, 3), Color::kWhite, 0);
    // Every pixel weighs the two edge columns alike: mid grey across the whole image.
    auto mixed = blur(split, radius);
    ASSERT_TRUE(mixed) << radius;
    // The columns come from both halves, 0 and 2 black, 3 and 5 white, and must have become alike.
    // The tolerance covers the rounding of 0.5, which at 127.5 falls between two 8-bit steps.
    for (int x : {0, 2, 3, 5}) expectPixel(mixed->colorAt(x, 1), Color::fromWhite(0.5), 1.5 / 255);
  }
  // A radius that is no number blurs nothing; the saturation still applies.
  for (double radius : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    SCOPED_TRACE(radius);
    auto out = blur(split, radius);
    ASSERT_TRUE(out) << radius;
    expectPixel(out->colorAt(0, 0), Color::kBlack, 0);
    expectPixel(out->colorAt(5, 0), Color::kWhite, 0);
    // Saturation 0 turns red grey even with such a radius, which shows that skipping the blur does
    // not skip the rest of the work.
    auto grey = imageByBlurRadius(solid({4, 4}, Color::kRed), radius, std::nullopt,
                                  gfx::BlendMode::kNormal, 0, std::nullopt);
    ASSERT_TRUE(grey);
    expectPixel(grey->colorAt(1, 1), Color::fromWhite(0.2126), 2.0 / 255);
  }
}

TEST(ImageHelpersTest, GradientRunsByDirectionCode) {
  const std::vector<Color> colors = {Color::kRed, Color::kBlue};
  // The origin of 5, 5 has no effect: the image starts at 0, 0 and takes just the size from the
  // bounds.
  auto across = createGradientRectImageWithBounds({5, 5, 20, 10}, colors, 0);
  ASSERT_TRUE(across);
  EXPECT_EQ(across->scale(), 1);
  EXPECT_EQ(across->size(), Size(20, 10));
  EXPECT_FALSE(hasAlphaChannel(*across));
  // The first pixel's centre is half a pixel in, 0.5 / 20 = 2.5% of the way, so it is about 0.975
  // red and not quite pure. Down the 10 rows the same half pixel is 5%, still above 0.9.
  EXPECT_GT(across->colorAt(0, 5).red(), 0.9);
  EXPECT_GT(across->colorAt(19, 5).blue(), 0.9);
  auto down = createGradientRectImageWithBounds({0, 0, 20, 10}, colors, 1);
  EXPECT_GT(down->colorAt(10, 0).red(), 0.9);
  EXPECT_GT(down->colorAt(10, 9).blue(), 0.9);
  auto rising = createGradientRectImageWithBounds({0, 0, 20, 10}, colors, 3);
  // y grows downwards, so (0, 9) is the bottom-left corner where direction 3 starts and (19, 0)
  // the top-right where it ends.
  EXPECT_GT(rising->colorAt(0, 9).red(), 0.9);
  EXPECT_GT(rising->colorAt(19, 0).blue(), 0.9);
  auto none = createGradientRectImageWithBounds({0, 0, 20, 10}, colors, 7);
  expectPixel(none->colorAt(10, 5), Color::kBlack);
  // The image is filled with an opaque colour and still counts as having alpha, because the
  // question is whether the pixels have such a channel, not whether one of them is see-through.
  EXPECT_TRUE(hasAlphaChannel(solid({2, 2}, Color::kRed)));
}

}  // namespace
}  // namespace farview::kit
