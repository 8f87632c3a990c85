#include "gfx/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>

#include "gfx/AffineTransform.h"
#include "gfx/GifDecoder.h"

namespace gfx {
namespace {

// Files larger than this are not images the app ships or receives.
constexpr std::streamoff kMaxFileBytes = 256 << 20;

using SurfacePtr = std::shared_ptr<cairo_surface_t>;

SurfacePtr adopt(cairo_surface_t* s) {
  if (!s) return nullptr;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return SurfacePtr(s, cairo_surface_destroy);
}

SurfacePtr newSurface(int width, int height) {
  if (width <= 0 || height <= 0 || width > Image::kMaxSide || height > Image::kMaxSide) {
    return nullptr;
  }
  return adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

uint32_t* row(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
}

uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

bool startsWith(std::span<const uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() &&
         std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

uint32_t bigEndian32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) |
         d[at + 3];
}

bool sideOk(uint32_t v) { return v > 0 && v <= static_cast<uint32_t>(Image::kMaxSide); }

// The decoders allocate the whole picture up front, so the declared size is checked first.
bool pngSizeOk(std::span<const uint8_t> d) {
  return d.size() >= 24 && std::memcmp(d.data() + 12, "IHDR", 4) == 0 &&
         sideOk(bigEndian32(d, 16)) && sideOk(bigEndian32(d, 20));
}

bool jpegSizeOk(std::span<const uint8_t> d) {
  size_t pos = 2;
  while (pos + 4 <= d.size()) {
    if (d[pos] != 0xFF) return false;
    uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    size_t length = (size_t{d[pos + 2]} << 8) | d[pos + 3];
    bool frameHeader =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (pos + 9 > d.size()) return false;
      uint32_t height = (uint32_t{d[pos + 5]} << 8) | d[pos + 6];
      uint32_t width = (uint32_t{d[pos + 7]} << 8) | d[pos + 8];
      return sideOk(width) && sideOk(height);
    }
    if (length < 2) return false;
    pos += 2 + length;
  }
  return false;
}

bool looksLikeXml(std::span<const uint8_t> d) {
  size_t i = startsWith(d, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < d.size() && std::isspace(d[i])) ++i;
  return i < d.size() && d[i] == '<';
}

double scaleFromName(const std::string& path) {
  static const std::regex suffix(R"(@([1-9])x\.[A-Za-z0-9]+$)");
  std::smatch m;
  if (std::regex_search(path, m, suffix)) return m[1].str()[0] - '0';
  return 1;
}

}  // namespace

ImageOrientation orientationFromExif(int tag) {
  switch (tag) {
    case 2: return ImageOrientation::kUpMirrored;
    case 3: return ImageOrientation::kDown;
    case 4: return ImageOrientation::kDownMirrored;
    case 5: return ImageOrientation::kLeftMirrored;
    case 6: return ImageOrientation::kRight;
    case 7: return ImageOrientation::kRightMirrored;
    case 8: return ImageOrientation::kLeft;
    default: return ImageOrientation::kUp;
  }
}

AffineTransform Image::orientationTransform(ImageOrientation orientation, int pixelWidth,
                                            int pixelHeight) {
  const double w = pixelWidth, h = pixelHeight;
  switch (orientation) {
    case ImageOrientation::kUp: return {};
    case ImageOrientation::kDown: return {-1, 0, 0, -1, w, h};
    case ImageOrientation::kLeft: return {0, -1, 1, 0, 0, w};
    case ImageOrientation::kRight: return {0, 1, -1, 0, h, 0};
    case ImageOrientation::kUpMirrored: return {-1, 0, 0, 1, w, 0};
    case ImageOrientation::kDownMirrored: return {1, 0, 0, -1, 0, h};
    case ImageOrientation::kLeftMirrored: return {0, 1, 1, 0, 0, 0};
    case ImageOrientation::kRightMirrored: return {0, -1, -1, 0, h, w};
  }
  return {};
}

Image::Image(std::shared_ptr<const Frames> frames, double scale, RenderingMode mode)
    : frames_(std::move(frames)), scale_(scale), mode_(mode) {}

std::optional<Image> Image::fromFile(const std::string& path, double scale) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFileBytes) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return fromData(bytes, scale > 0 ? scale : scaleFromName(path));
}

std::optional<Image> Image::fromData(std::span<const uint8_t> data, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  if (startsWith(data, "\x89PNG\r\n\x1A\n")) {
    if (!pngSizeOk(data)) return std::nullopt;
    return fromPixbuf(data, "png", scale);
  }
  if (startsWith(data, "\xFF\xD8\xFF")) {
    if (!jpegSizeOk(data)) return std::nullopt;
    return fromPixbuf(data, "jpeg", scale);
  }
  if (GifDecoder::isGif(data)) return fromGif(data, scale);
  if (looksLikeXml(data)) return fromSVG(data, scale);
  return std::nullopt;
}

std::optional<Image> Image::fromPixbuf(std::span<const uint8_t> data, const char* type,
                                       double scale) {
  // The loader is fixed to the sniffed format, so no other (less trodden) decoder ever sees the
  // bytes.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) return std::nullopt;
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
  if (error) g_clear_error(&error);
  ok = gdk_pixbuf_loader_close(loader, &error) && ok;
  if (error) g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Image> result;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
      gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
    SurfacePtr surface = (channels == (alpha ? 4 : 3)) ? newSurface(width, height) : nullptr;
    if (surface) {
      cairo_surface_flush(surface.get());
      for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
        uint32_t* dst = row(surface.get(), y);
        for (int x = 0; x < width; ++x, src += channels) {
          uint8_t a = alpha ? src[3] : 255;
          dst[x] = (uint32_t{a} << 24) | (uint32_t{premultiply(src[0], a)} << 16) |
                   (uint32_t{premultiply(src[1], a)} << 8) | premultiply(src[2], a);
        }
      }
      cairo_surface_mark_dirty(surface.get());
      result =
          Image(std::make_shared<Frames>(Frames{{surface, 0}}), scale, RenderingMode::kAutomatic);
      result->hasAlpha_ = alpha;
      // gdk-pixbuf reports a JPEG's orientation tag as an option; the pixels stay as stored.
      if (const char* tag = gdk_pixbuf_get_option(pixbuf, "orientation")) {
        result->orientation_ = orientationFromExif(std::atoi(tag));
      }
    }
  }
  g_object_unref(loader);
  return result;
}

std::optional<Image> Image::fromGif(std::span<const uint8_t> data, double scale) {
  auto anim = GifDecoder::decode(data);
  if (!anim) return std::nullopt;
  auto frames = std::make_shared<Frames>();
  bool alpha = false;
  for (const GifDecoder::Frame& f : anim->frames) {
    alpha = alpha || std::any_of(f.pixels.begin(), f.pixels.end(),
                                 [](uint32_t p) { return (p >> 24) != 0xFF; });
    SurfacePtr surface = newSurface(anim->width, anim->height);
    if (!surface) return std::nullopt;
    cairo_surface_flush(surface.get());
    for (int y = 0; y < anim->height; ++y) {
      std::memcpy(row(surface.get(), y), f.pixels.data() + static_cast<size_t>(y) * anim->width,
                  static_cast<size_t>(anim->width) * 4);
    }
    cairo_surface_mark_dirty(surface.get());
    frames->push_back({surface, f.delay});
  }
  Image image(std::move(frames), scale, RenderingMode::kAutomatic);
  image.hasAlpha_ = alpha;
  return image;
}

std::optional<Image> Image::fromSVG(std::span<const uint8_t> data, double scale) {
  if (data.empty() || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(data.data(), data.size(), &error);
  if (!handle) {
    g_clear_error(&error);
    return std::nullopt;
  }
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean hasWidth, hasHeight, hasViewBox;
    RsvgLength w, h;
    RsvgRectangle viewBox;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox,
                                         &viewBox);
    if (hasViewBox) {
      width = viewBox.width;
      height = viewBox.height;
    }
  }
  std::optional<Image> result;
  const double pw = width * scale, ph = height * scale;
  if (pw > 0 && ph > 0 && pw <= kMaxSide && ph <= kMaxSide) {
    SurfacePtr surface =
        newSurface(static_cast<int>(std::ceil(pw - 1e-6)), static_cast<int>(std::ceil(ph - 1e-6)));
    if (surface) {
      cairo_t* cr = cairo_create(surface.get());
      RsvgRectangle viewport{0, 0, pw, ph};
      bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
      g_clear_error(&error);
      cairo_destroy(cr);
      cairo_surface_flush(surface.get());
      if (ok) {
        result =
            Image(std::make_shared<Frames>(Frames{{surface, 0}}), scale, RenderingMode::kAutomatic);
      }
    }
  }
  g_object_unref(handle);
  return result;
}

std::optional<Image> Image::fromPixels(int width, int height, std::span<const uint8_t> bgra,
                                       size_t stride, double scale) {
  if (!(scale > 0) || !std::isfinite(scale) || width <= 0 || height <= 0) return std::nullopt;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (stride < rowBytes || bgra.size() < stride * (height - 1) + rowBytes) return std::nullopt;
  SurfacePtr surface = newSurface(width, height);
  if (!surface) return std::nullopt;
  cairo_surface_flush(surface.get());
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = bgra.data() + static_cast<size_t>(y) * stride;
    uint32_t* dst = row(surface.get(), y);
    for (int x = 0; x < width; ++x, src += 4) {
      dst[x] =
          (uint32_t{src[3]} << 24) | (uint32_t{src[2]} << 16) | (uint32_t{src[1]} << 8) | src[0];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return Image(std::make_shared<Frames>(Frames{{surface, 0}}), scale, RenderingMode::kAutomatic);
}

std::optional<Image> Image::animated(const std::vector<Image>& frames, double duration) {
  if (frames.empty()) return std::nullopt;
  double each = duration > 0 && std::isfinite(duration) ? duration / frames.size() : 0;
  auto out = std::make_shared<Frames>();
  bool alpha = false;
  for (const Image& f : frames) {
    out->push_back({f.frames_->front().surface, each});
    alpha = alpha || f.hasAlpha_;
  }
  Image result(std::move(out), frames.front().scale_, frames.front().mode_);
  result.orientation_ = frames.front().orientation_;
  result.hasAlpha_ = alpha;
  return result;
}

std::optional<Image> Image::fromSurface(cairo_surface_t* surface, double scale) {
  if (!surface || !(scale > 0) || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0) {
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  SurfacePtr shared(cairo_surface_reference(surface), cairo_surface_destroy);
  return Image(std::make_shared<Frames>(Frames{{shared, 0}}), scale, RenderingMode::kAutomatic);
}

Size Image::size() const {
  Size stored{pixelWidth() / scale_, pixelHeight() / scale_};
  return isQuarterTurn(orientation_) ? Size{stored.height, stored.width} : stored;
}

Image Image::withOrientation(ImageOrientation orientation) const {
  Image copy = *this;
  copy.orientation_ = orientation;
  return copy;
}

Image Image::withAlpha(bool hasAlpha) const {
  Image copy = *this;
  copy.hasAlpha_ = hasAlpha;
  return copy;
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface()); }

int Image::pixelHeight() const { return cairo_image_surface_get_height(surface()); }

Image Image::withRenderingMode(RenderingMode mode) const {
  Image copy = *this;
  copy.mode_ = mode;
  return copy;
}

Image Image::frame(size_t i) const {
  const Frame& f = (*frames_)[i % frames_->size()];
  Image still(std::make_shared<Frames>(Frames{f}), scale_, mode_);
  still.orientation_ = orientation_;
  still.hasAlpha_ = hasAlpha_;
  return still;
}

double Image::frameDuration(size_t i) const { return (*frames_)[i % frames_->size()].delay; }

double Image::duration() const {
  double total = 0;
  for (const Frame& f : *frames_) total += f.delay;
  return total;
}

template <typename Op>
std::optional<Image> Image::mapFrames(double scale, Op op) const {
  auto out = std::make_shared<Frames>();
  for (const Frame& f : *frames_) {
    SurfacePtr s = op(f.surface.get());
    if (!s) return std::nullopt;
    cairo_surface_flush(s.get());
    out->push_back({s, f.delay});
  }
  Image result(std::move(out), scale, mode_);
  result.orientation_ = orientation_;
  result.hasAlpha_ = hasAlpha_;
  return result;
}

std::optional<Image> Image::cropped(const Rect& rect) const {
  if (rect.isNull()) return std::nullopt;
  const Rect pixels = AffineTransform::scale(scale_, scale_).apply(rect).integral();
  return mapFrames(scale_, [&](cairo_surface_t* src) -> SurfacePtr {
    Rect bounds(0, 0, cairo_image_surface_get_width(src), cairo_image_surface_get_height(src));
    Rect part = pixels.intersection(bounds);
    if (part.isEmpty()) return nullptr;
    SurfacePtr dst = newSurface(static_cast<int>(part.width()), static_cast<int>(part.height()));
    if (!dst) return nullptr;
    cairo_t* cr = cairo_create(dst.get());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src, -part.minX(), -part.minY());
    cairo_paint(cr);
    cairo_destroy(cr);
    return dst;
  });
}

std::optional<Image> Image::resized(Size size, double scale) const {
  if (size.isEmpty() || !(scale > 0)) return std::nullopt;
  if (isQuarterTurn(orientation_)) size = Size{size.height, size.width};
  const double pw = std::ceil(size.width * scale - 1e-6);
  const double ph = std::ceil(size.height * scale - 1e-6);
  if (pw > kMaxSide || ph > kMaxSide) return std::nullopt;
  return mapFrames(scale, [&](cairo_surface_t* src) -> SurfacePtr {
    SurfacePtr dst = newSurface(static_cast<int>(pw), static_cast<int>(ph));
    if (!dst) return nullptr;
    cairo_t* cr = cairo_create(dst.get());
    cairo_scale(cr, pw / cairo_image_surface_get_width(src),
                ph / cairo_image_surface_get_height(src));
    cairo_set_source_surface(cr, src, 0, 0);
    // Pad so the edges stay opaque instead of fading into the transparency beyond them.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return dst;
  });
}

Image Image::tinted(const Color& color) const {
  auto out = mapFrames(scale_, [&](cairo_surface_t* src) -> SurfacePtr {
    SurfacePtr dst =
        newSurface(cairo_image_surface_get_width(src), cairo_image_surface_get_height(src));
    if (!dst) return nullptr;
    cairo_t* cr = cairo_create(dst.get());
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_mask_surface(cr, src, 0, 0);
    cairo_destroy(cr);
    return dst;
  });
  // Only allocation can fail here, and then the untinted image is the better answer than none.
  if (!out) return *this;
  return out->withRenderingMode(RenderingMode::kOriginal);
}

cairo_surface_t* Image::surface() const { return frames_->front().surface.get(); }

const uint8_t* Image::data() const { return cairo_image_surface_get_data(surface()); }

size_t Image::stride() const { return cairo_image_surface_get_stride(surface()); }

std::vector<uint8_t> Image::bgraPixels() const {
  const int w = pixelWidth(), h = pixelHeight();
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  uint8_t* dst = out.data();
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = row(surface(), y);
    for (int x = 0; x < w; ++x, dst += 4) {
      dst[0] = src[x] & 0xFF;
      dst[1] = (src[x] >> 8) & 0xFF;
      dst[2] = (src[x] >> 16) & 0xFF;
      dst[3] = src[x] >> 24;
    }
  }
  return out;
}

Color Image::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Color::kClear;
  uint32_t p = row(surface(), y)[x];
  double a = (p >> 24) / 255.0;
  if (a == 0) return Color::kClear;
  auto channel = [&](int shift) { return ((p >> shift) & 0xFF) / 255.0 / a; };
  return Color::fromRGBA(channel(16), channel(8), channel(0), a);
}

std::vector<uint8_t> Image::pngData() const {
  std::vector<uint8_t> out;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* v = static_cast<std::vector<uint8_t>*>(closure);
    v->insert(v->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surface(), write, &out) != CAIRO_STATUS_SUCCESS) {
    return {};
  }
  return out;
}

bool Image::writePNG(const std::string& path) const {
  return cairo_surface_write_to_png(surface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gfx
