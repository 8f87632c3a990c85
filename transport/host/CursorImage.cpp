#include "CursorImage.h"

#include <cairo.h>

#include <cstring>

namespace ferrolink {
namespace {

void put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>(v >> 8);
}

void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// File header (14 bytes) and info header (40 bytes) of an uncompressed 32-bit bitmap; a positive
// height means the rows run bottom-up.
void writeHeader(char* h, int32_t width, int32_t height) {
  int64_t pixelBytes = int64_t(width) * height * 4;
  if (pixelBytes < 0) pixelBytes = 0;
  std::memset(h, 0, CursorImage::kHeaderSize);
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<uint32_t>(CursorImage::kHeaderSize + pixelBytes));
  put32(h + 10, CursorImage::kHeaderSize);
  put32(h + 14, 40);
  put32(h + 18, static_cast<uint32_t>(width));
  put32(h + 22, static_cast<uint32_t>(height));
  put16(h + 26, 1);
  put16(h + 28, 32);
  put32(h + 34, static_cast<uint32_t>(pixelBytes));
  put32(h + 38, 2835);  // 72 dpi
  put32(h + 42, 2835);
}

void drawArrow(cairo_t* cr) {
  cairo_move_to(cr, 1, 1);
  cairo_line_to(cr, 1, 22);
  cairo_line_to(cr, 6, 17);
  cairo_line_to(cr, 10, 26);
  cairo_line_to(cr, 13, 25);
  cairo_line_to(cr, 9, 16);
  cairo_line_to(cr, 16, 16);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.2);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_stroke(cr);
}

void drawIBeam(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int pass = 0; pass < 2; ++pass) {
    // A white halo first so that the beam shows on dark text as well.
    cairo_set_line_width(cr, pass == 0 ? 4 : 1.6);
    cairo_set_source_rgb(cr, pass == 0 ? 1 : 0, pass == 0 ? 1 : 0, pass == 0 ? 1 : 0);
    cairo_move_to(cr, 16, 5);
    cairo_line_to(cr, 16, 27);
    cairo_move_to(cr, 12, 4);
    cairo_line_to(cr, 20, 4);
    cairo_move_to(cr, 12, 28);
    cairo_line_to(cr, 20, 28);
    cairo_stroke(cr);
  }
}

}  // namespace

CursorImage CursorImage::fromTopDown(const uint8_t* pixels, int stride, int width, int height,
                                     int hotX, int hotY) {
  CursorImage image;
  image.width_ = width;
  image.height_ = height;
  image.hotX_ = hotX;
  image.hotY_ = hotY;
  size_t row = size_t(width) * 4;
  image.bytes_.resize(kHeaderSize + row * height);
  writeHeader(image.bytes_.data(), width, height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.bytes_.data() + kHeaderSize + row * (height - 1 - y),
                pixels + size_t(stride) * y, row);
  }
  return image;
}

CursorImage CursorImage::make(Shape shape) {
  constexpr int kSize = 32;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  if (shape == Shape::Arrow) {
    drawArrow(cr);
  } else {
    drawIBeam(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo's ARGB32 is premultiplied and native-endian: B, G, R, A bytes on little-endian.
  CursorImage image =
      fromTopDown(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                  kSize, kSize, shape == Shape::Arrow ? 1 : 16, shape == Shape::Arrow ? 1 : 16);
  cairo_surface_destroy(surface);
  return image;
}

CursorImage CursorImage::oversized() {
  constexpr int kSize = 1024;
  std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x20;
    pixels[i + 1] = 0x20;
    pixels[i + 2] = 0xc0;
    pixels[i + 3] = 0xff;
  }
  return fromTopDown(pixels.data(), kSize * 4, kSize, kSize, 0, 0);
}

CursorImage CursorImage::negative() {
  CursorImage image;
  image.width_ = -32;
  image.height_ = -32;
  image.bytes_.resize(kHeaderSize);
  writeHeader(image.bytes_.data(), image.width_, image.height_);
  return image;
}

}  // namespace ferrolink
