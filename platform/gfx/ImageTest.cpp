#include "gfx/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "gfx/ImageRenderer.h"
#include "gfx/TestColor.h"
#include "gfx/TestGifWriter.h"

namespace gfx {
namespace {

namespace fs = std::filesystem;

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// 4 x 2 points at the given scale: opaque red on the left half, half-transparent blue on the
// right.
Image twoHalves(double scale = 1) {
  return *ImageRenderer(Size(4, 2), scale).render([](Context& c) {
    c.setFillColor(Color::kRed);
    c.fillRect({0, 0, 2, 2});
    c.setFillColor(Color::kBlue.withAlpha(0.5));
    c.fillRect({2, 0, 2, 2});
  });
}

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gfx-image-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, std::span<const uint8_t> data) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return path;
  }

  fs::path dir_;
};

TEST_F(ImageFileTest, PngRoundTripKeepsPixelsAndTakesScaleFromTheName) {
  Image original = twoHalves(2);
  std::vector<uint8_t> png = original.pngData();
  ASSERT_FALSE(png.empty());

  auto at2x = Image::fromFile(write("icon@2x.png", png));
  ASSERT_TRUE(at2x);
  EXPECT_EQ(at2x->scale(), 2);
  EXPECT_EQ(at2x->size(), Size(4, 2));
  EXPECT_EQ(at2x->pixelWidth(), 8);
  expectColorNear(at2x->colorAt(0, 0), Color::kRed);
  expectColorNear(at2x->colorAt(7, 3), Color::fromRGBA(0, 0, 1, 0.5));

  auto plain = Image::fromFile(write("icon.png", png));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scale(), 1);
  EXPECT_EQ(plain->size(), Size(8, 4));
  auto explicitScale = Image::fromFile(write("other.png", png), 3);
  ASSERT_TRUE(explicitScale);
  EXPECT_EQ(explicitScale->scale(), 3);
}

TEST(ImageTest, DecodesJpeg) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 8);
  gdk_pixbuf_fill(pixbuf, 0x3366CCFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "100",
                                        nullptr));
  g_object_unref(pixbuf);
  auto image = Image::fromData({reinterpret_cast<uint8_t*>(buffer), size});
  g_free(buffer);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), Size(16, 8));
  expectColorNear(image->colorAt(5, 5), Color::fromRGBA(0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0),
                  4.0 / 255);
}

TEST(ImageTest, DecodesAnimatedGifFramesAndDurations) {
  TestGifWriter gif(2, 1, {255, 0, 0, 0, 0, 255});
  TestGifWriter::Frame f;
  f.width = 2, f.height = 1, f.indices = {0, 0}, f.delayCs = 5;
  gif.add(f);
  f.indices = {1, 1}, f.delayCs = 10;
  gif.add(f);
  auto image = Image::fromData(gif.bytes(), 2);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->isAnimated());
  EXPECT_EQ(image->frameCount(), 2u);
  EXPECT_DOUBLE_EQ(image->frameDuration(0), 0.05);
  EXPECT_DOUBLE_EQ(image->frameDuration(1), 0.10);
  EXPECT_DOUBLE_EQ(image->duration(), 0.15);
  EXPECT_EQ(image->size(), Size(1, 0.5));
  expectColorNear(image->colorAt(0, 0), Color::kRed);
  Image second = image->frame(1);
  EXPECT_FALSE(second.isAnimated());
  EXPECT_EQ(second.scale(), 2);
  expectColorNear(second.colorAt(1, 0), Color::kBlue);
}

TEST(ImageTest, RendersSvgAtTheRequestedScale) {
  constexpr std::string_view svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20" viewBox="0 0 10 20">
           <rect width="5" height="20" fill="#ff0000"/></svg>)";
  auto image = Image::fromData(bytes(svg), 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 20);
  EXPECT_EQ(image->pixelHeight(), 40);
  EXPECT_EQ(image->size(), Size(10, 20));
  expectColorNear(image->colorAt(4, 20), Color::kRed);
  expectColorNear(image->colorAt(15, 20), Color::kClear);

  // Without width and height the view box gives the size.
  constexpr std::string_view viewBoxOnly =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 6"><circle cx="4" cy="3" r="2"/></svg>)";
  auto sized = Image::fromSVG(bytes(viewBoxOnly), 3);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->pixelWidth(), 24);
  EXPECT_EQ(sized->pixelHeight(), 18);
  expectColorNear(sized->colorAt(12, 9), Color::kBlack);
}

TEST_F(ImageFileTest, MissingAndCorruptInputsGiveNothing) {
  Image good = twoHalves();
  std::vector<uint8_t> png = good.pngData();
  std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + png.size() / 2);
  std::vector<uint8_t> corruptPng = png;
  for (size_t i = 40; i < corruptPng.size() - 12; ++i) corruptPng[i] ^= 0x5A;
  // A valid-looking header announcing a picture far too wide to allocate.
  std::vector<uint8_t> hugePng = png;
  hugePng[16] = 0x7F;
  std::vector<uint8_t> jpegHeaderOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"random", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"truncated png", truncatedPng},
      {"corrupt png", corruptPng},
      {"huge png", hugePng},
      {"jpeg header only", jpegHeaderOnly},
      {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0}},
      {"broken svg", {'<', 's', 'v', 'g', ' ', 'w', 'i', 'd', 't', 'h', '=', '"'}},
      {"html", {'<', 'h', 't', 'm', 'l', '>', '<', '/', 'h', 't', 'm', 'l', '>'}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Image::fromData(c.data)) << c.name;
    EXPECT_FALSE(Image::fromFile(write(std::string(c.name) + ".png", c.data))) << c.name;
  }
  EXPECT_FALSE(Image::fromFile((dir_ / "missing.png").string()));
  EXPECT_FALSE(Image::fromFile(dir_.string())) << "a directory";
  EXPECT_FALSE(Image::fromData(png, 0)) << "zero scale";
}

TEST(ImageTest, PixelsRoundTripAndBadBuffersAreRefused) {
  // Two pixels of premultiplied B, G, R, A with a padded stride.
  const std::vector<uint8_t> bgra = {0, 0, 255, 255, 128, 0, 0, 128, 9, 9, 9, 9};
  auto image = Image::fromPixels(2, 1, bgra, 12, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bgraPixels(), std::vector<uint8_t>(bgra.begin(), bgra.begin() + 8));
  expectColorNear(image->colorAt(0, 0), Color::kRed);
  expectColorNear(image->colorAt(1, 0), Color::fromRGBA(0, 0, 1, 128 / 255.0));
  EXPECT_EQ(image->colorAt(2, 0), Color::kClear) << "outside";
  EXPECT_EQ(image->size(), Size(1, 0.5));

  EXPECT_FALSE(Image::fromPixels(2, 1, bgra, 4)) << "stride shorter than a row";
  EXPECT_FALSE(Image::fromPixels(2, 4, bgra, 8)) << "buffer too short";
  EXPECT_FALSE(Image::fromPixels(0, 1, bgra, 8)) << "no pixels";
  EXPECT_FALSE(
      Image::fromPixels(Image::kMaxSide + 1, 1, std::vector<uint8_t>(70000 * 4), 70000 * 4))
      << "too wide";
}

TEST(ImageTest, CropWorksInPointsAtTheImagesOwnScale) {
  Image image = twoHalves(2);  // 8 x 4 pixels
  auto right = image.cropped({2, 0, 2, 2});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->scale(), 2);
  EXPECT_EQ(right->size(), Size(2, 2));
  expectColorNear(right->colorAt(0, 0), Color::fromRGBA(0, 0, 1, 0.5));

  auto overhanging = image.cropped({3, 1, 10, 10});
  ASSERT_TRUE(overhanging);
  EXPECT_EQ(overhanging->size(), Size(1, 1));

  // A fractional rectangle grows to whole pixels.
  auto fractional = image.cropped({0.25, 0.25, 0.25, 0.25});
  ASSERT_TRUE(fractional);
  EXPECT_EQ(fractional->pixelWidth(), 1);

  EXPECT_FALSE(image.cropped({1, 1, 0, 1})) << "zero width";
  EXPECT_FALSE(image.cropped({10, 10, 2, 2})) << "outside";
  EXPECT_FALSE(image.cropped(Rect::null()));
}

TEST(ImageTest, ResizeStretchesAndKeepsEdgesOpaque) {
  Image image = twoHalves();
  auto big = image.resized({8, 6}, 2);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pixelWidth(), 16);
  EXPECT_EQ(big->pixelHeight(), 12);
  EXPECT_EQ(big->scale(), 2);
  expectColorNear(big->colorAt(0, 0), Color::kRed);
  expectColorNear(big->colorAt(0, 11), Color::kRed);
  expectColorNear(big->colorAt(15, 11), Color::fromRGBA(0, 0, 1, 0.5));
  EXPECT_FALSE(image.resized({0, 5}));
  EXPECT_FALSE(image.resized({5, 5}, -1));
}

TEST(ImageTest, TintKeepsCoverageAndBecomesOriginal) {
  Image image = twoHalves().withRenderingMode(RenderingMode::kTemplate);
  EXPECT_EQ(image.renderingMode(), RenderingMode::kTemplate);
  Image tinted = image.tinted(Color::kGreen);
  EXPECT_EQ(tinted.renderingMode(), RenderingMode::kOriginal);
  EXPECT_FALSE(tinted.sharesPixelsWith(image));
  expectColorNear(tinted.colorAt(0, 0), Color::kGreen);
  expectColorNear(tinted.colorAt(3, 1), Color::kGreen.withAlpha(0.5));
}

TEST(ImageTest, ModeAndFramesShareThePixels) {
  Image a = twoHalves();
  Image b = a.withRenderingMode(RenderingMode::kOriginal);
  EXPECT_TRUE(b.sharesPixelsWith(a));
  EXPECT_EQ(b.data(), a.data());

  Image red = *Image::fromPixels(1, 1, std::vector<uint8_t>{0, 0, 255, 255}, 4);
  Image blue = *Image::fromPixels(1, 1, std::vector<uint8_t>{255, 0, 0, 255}, 4);
  auto anim = Image::animated({red, blue, red}, 0.9);
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->frameCount(), 3u);
  EXPECT_DOUBLE_EQ(anim->frameDuration(2), 0.3);
  EXPECT_DOUBLE_EQ(anim->duration(), 0.9);
  EXPECT_EQ(anim->frame(1).data(), blue.data());
  EXPECT_FALSE(Image::animated({}, 1));
}

}  // namespace
}  // namespace gfx
