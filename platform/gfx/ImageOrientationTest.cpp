#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "gfx/Image.h"
#include "gfx/ImageRenderer.h"

namespace gfx {
namespace {

// Six distinct opaque colours, one per stored pixel of a 3 x 2 image.
Color cell(int x, int y) { return Color::fromRGBA(x / 2.0, y, 0.5); }

Image threeByTwo() {
  return *ImageRenderer(Size(3, 2), 1).render([](Context& c) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        c.setFillColor(cell(x, y));
        c.fillRect({double(x), double(y), 1, 1});
      }
    }
  });
}

TEST(ImageOrientationTest, DrawingShowsTheStoredPixelsTurnedAsTheOrientationSays) {
  // For each orientation, the stored pixel each shown pixel (X, Y) comes from (W = 3, H = 2),
  // written out from the camera tag meanings rather than from the drawing code.
  struct Case {
    ImageOrientation orientation;
    int (*sourceX)(int X, int Y);
    int (*sourceY)(int X, int Y);
  };
  const Case cases[] = {
      {ImageOrientation::kUp, [](int X, int) { return X; }, [](int, int Y) { return Y; }},
      {ImageOrientation::kDown, [](int X, int) { return 2 - X; }, [](int, int Y) { return 1 - Y; }},
      // Turned counter-clockwise to show: the stored right column becomes the top row.
      {ImageOrientation::kLeft, [](int, int Y) { return 2 - Y; }, [](int X, int) { return X; }},
      // Turned clockwise: the stored left column becomes the top row, bottom pixel first.
      {ImageOrientation::kRight, [](int, int Y) { return Y; }, [](int X, int) { return 1 - X; }},
      {ImageOrientation::kUpMirrored, [](int X, int) { return 2 - X; },
       [](int, int Y) { return Y; }},
      {ImageOrientation::kDownMirrored, [](int X, int) { return X; },
       [](int, int Y) { return 1 - Y; }},
      {ImageOrientation::kLeftMirrored, [](int, int Y) { return Y; }, [](int X, int) { return X; }},
      {ImageOrientation::kRightMirrored, [](int, int Y) { return 2 - Y; },
       [](int X, int) { return 1 - X; }},
  };
  const Image stored = threeByTwo();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    const Image turned = stored.withOrientation(c.orientation);
    EXPECT_EQ(turned.pixelWidth(), 3);
    const Size shown = turned.size();
    EXPECT_EQ(shown, isQuarterTurn(c.orientation) ? Size(2, 3) : Size(3, 2));
    const Image drawn = *ImageRenderer(shown, 1).render([&](Context& ctx) {
      ctx.drawImage(turned, {{}, shown});
    });
    for (int Y = 0; Y < shown.height; ++Y) {
      for (int X = 0; X < shown.width; ++X) {
        const Color got = drawn.colorAt(X, Y);
        const Color want = cell(c.sourceX(X, Y), c.sourceY(X, Y));
        EXPECT_NEAR(got.red(), want.red(), 0.01) << "at " << X << "," << Y;
        EXPECT_NEAR(got.green(), want.green(), 0.01) << "at " << X << "," << Y;
      }
    }
  }
}

// A JPEG of 4 x 2 pixels carrying an orientation tag in an Exif segment.
std::vector<uint8_t> taggedJpeg(int tag) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 2);
  gdk_pixbuf_fill(pixbuf, 0x3366CCFF);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::vector<uint8_t> jpeg(buffer, buffer + size);
  g_free(buffer);
  // clang-format off
  const std::vector<uint8_t> exif = {
      0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,          // marker, length, name
      'I', 'I', 42, 0, 8, 0, 0, 0,                          // little-endian TIFF header
      1, 0,                                                 // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(tag), 0, 0, 0,  // orientation, SHORT, 1 value
      0, 0, 0, 0};                                          // no next directory
  // clang-format on
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

TEST(ImageOrientationTest, JpegOrientationTagIsRead) {
  const std::pair<int, ImageOrientation> tags[] = {
      {1, ImageOrientation::kUp},         {3, ImageOrientation::kDown},
      {6, ImageOrientation::kRight},      {8, ImageOrientation::kLeft},
      {2, ImageOrientation::kUpMirrored}, {5, ImageOrientation::kLeftMirrored},
  };
  for (const auto& [tag, orientation] : tags) {
    auto image = Image::fromData(taggedJpeg(tag));
    ASSERT_TRUE(image) << tag;
    EXPECT_EQ(image->orientation(), orientation) << tag;
    EXPECT_EQ(image->pixelWidth(), 4);
    EXPECT_EQ(image->size(), isQuarterTurn(orientation) ? Size(2, 4) : Size(4, 2));
    EXPECT_FALSE(image->hasAlpha());
  }
  // Cropping and resizing keep the orientation.
  auto right = *Image::fromData(taggedJpeg(6));
  EXPECT_EQ(right.cropped({0, 0, 2, 2})->orientation(), ImageOrientation::kRight);
  EXPECT_EQ(right.resized({4, 8})->size(), Size(4, 8));
  EXPECT_EQ(right.resized({4, 8})->pixelWidth(), 8);
}

TEST(ImageOrientationTest, AlphaFlagFollowsTheSource) {
  EXPECT_TRUE(threeByTwo().hasAlpha());
  EXPECT_FALSE(ImageRenderer(Size(2, 2), 1, true).render(nullptr)->hasAlpha());
  auto opaque = *ImageRenderer(Size(2, 2), 1, true).render(nullptr);
  EXPECT_TRUE(opaque.withAlpha(true).hasAlpha());
  EXPECT_FALSE(opaque.frame(0).hasAlpha());

  GdkPixbuf* withAlpha = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
  GdkPixbuf* withoutAlpha = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
  for (GdkPixbuf* p : {withAlpha, withoutAlpha}) {
    gdk_pixbuf_fill(p, 0xFF000080);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
    auto image = Image::fromData({reinterpret_cast<uint8_t*>(buffer), size});
    g_free(buffer);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->hasAlpha(), p == withAlpha);
    g_object_unref(p);
  }
}

}  // namespace
}  // namespace gfx
