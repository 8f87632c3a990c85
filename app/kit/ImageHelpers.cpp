#include "kit/ImageHelpers.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <numeric>

#include "gfx/Font.h"
#include "gfx/GifDecoder.h"
#include "gfx/ImageRenderer.h"
#include "gfx/Path.h"
#include "gfx/Pdf.h"
#include "gfx/TextLayout.h"
#include "kit/GeometryHelpers.h"
#include "kit/ScreenHelpers.h"

namespace farview::kit {
namespace {

constexpr double kEpsilon = 1.1920928955078125e-7;  // FLT_EPSILON
constexpr char kEmojiFamily[] = "Noto Color Emoji";

gfx::Rect rectOf(gfx::Size size) { return {0, 0, size.width, size.height}; }

// A canvas of exactly `pw` x `ph` pixels drawn in pixel units, handed back at `scale`.
std::optional<gfx::Image> renderPixels(int pw, int ph, double scale,
                                       const std::function<void(gfx::Context&)>& draw) {
  if (pw <= 0 || ph <= 0) return std::nullopt;
  auto canvas = gfx::ImageRenderer(gfx::Size(pw, ph), 1).render(draw);
  if (!canvas) return std::nullopt;
  return gfx::Image::fromSurface(canvas->surface(), scale);
}

// A canvas whose pixel size is `size` x `scale`, truncated, drawn in points.
std::optional<gfx::Image> renderTruncated(gfx::Size size, double scale,
                                          const std::function<void(gfx::Context&)>& draw) {
  const double pw = std::floor(size.width * scale), ph = std::floor(size.height * scale);
  if (!(pw >= 1 && ph >= 1) || pw > gfx::Image::kMaxSide || ph > gfx::Image::kMaxSide) {
    return std::nullopt;
  }
  return renderPixels(int(pw), int(ph), scale, [&](gfx::Context& c) {
    c.scale(scale, scale);
    draw(c);
  });
}

std::optional<gfx::Image> pageImage(const std::optional<gfx::PdfDocument>& document,
                                    std::optional<gfx::Size> size) {
  if (!document) return std::nullopt;
  auto crop = document->cropBox(0);
  if (!crop) return std::nullopt;
  return renderTruncated(size.value_or(crop->size), screenScale(),
                         [&](gfx::Context& c) { document->drawPage(0, c); });
}

bool fontFamilyInstalled(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// The first frame's stored pixels, one premultiplied ARGB value each, rows packed.
std::vector<uint32_t> storedPixels(const gfx::Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * w, image.data() + y * image.stride(),
                static_cast<size_t>(w) * 4);
  }
  return out;
}

std::optional<gfx::Image> imageFromPixels(const std::vector<uint32_t>& pixels, int w, int h,
                                          double scale) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    std::memcpy(data + static_cast<size_t>(y) * stride, pixels.data() + static_cast<size_t>(y) * w,
                static_cast<size_t>(w) * 4);
  }
  cairo_surface_mark_dirty(surface);
  auto image = gfx::Image::fromSurface(surface, scale);
  cairo_surface_destroy(surface);
  return image;
}

std::optional<gfx::Image> flipped(const gfx::Image& image, bool vertical, bool horizontal) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::vector<uint32_t> pixels = storedPixels(image);
  if (vertical) {
    for (int y = 0; y < h / 2; ++y) {
      std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(y) * w,
                       pixels.begin() + static_cast<ptrdiff_t>(y + 1) * w,
                       pixels.begin() + static_cast<ptrdiff_t>(h - 1 - y) * w);
    }
  }
  if (horizontal) {
    for (int y = 0; y < h; ++y) {
      std::reverse(pixels.begin() + static_cast<ptrdiff_t>(y) * w,
                   pixels.begin() + static_cast<ptrdiff_t>(y + 1) * w);
    }
  }
  auto out = imageFromPixels(pixels, w, h, image.scale());
  if (!out) return std::nullopt;
  return out->withOrientation(image.orientation());
}

// How often each GIF frame goes into the frame list: its units over their common divisor. Long
// delays with no common divisor would give millions of entries; then each frame keeps one entry
// and the rest of the limit is shared out in proportion to the frame's units.
std::vector<size_t> frameRepeats(const std::vector<int>& units, int divisor) {
  std::vector<size_t> repeats;
  uint64_t total = 0;
  for (int u : units) {
    repeats.push_back(static_cast<size_t>(u / divisor));
    total += repeats.back();
  }
  const size_t frames = repeats.size();
  if (total <= kGifFrameListLimit) return repeats;
  if (frames >= kGifFrameListLimit) return std::vector<size_t>(frames, 1);
  // Rounded down, so the list never passes the limit.
  const uint64_t spare = kGifFrameListLimit - frames;
  for (size_t& r : repeats) r = 1 + static_cast<size_t>((r - 1) * spare / (total - frames));
  return repeats;
}

// One pass of a box filter of width 2 * radius + 1 along rows (or columns), repeating the edge
// pixels beyond the ends. Each channel is averaged with rounding. The work does not grow with the
// radius, and sums are 64-bit so that no radius overflows them.
void boxPass(const uint32_t* in, uint32_t* out, int w, int h, int64_t radius, bool columns) {
  const int lines = columns ? w : h;
  const int length = columns ? h : w;
  // Past this, a wider box moves no average by as much as half a step: every pixel tends to the
  // mean of the two end pixels, and the rest of the line weighs less than 255 * length / radius.
  radius = std::min<int64_t>(radius, int64_t{1024} * length);
  const uint64_t box = 2 * static_cast<uint64_t>(radius) + 1;
  const ptrdiff_t step = columns ? w : 1;
  for (int line = 0; line < lines; ++line) {
    const uint32_t* src = in + (columns ? line : static_cast<ptrdiff_t>(line) * w);
    uint32_t* dst = out + (columns ? line : static_cast<ptrdiff_t>(line) * w);
    auto at = [&](int64_t i) { return src[std::clamp<int64_t>(i, 0, length - 1) * step]; };
    auto add = [](uint64_t (&sum)[4], uint32_t p, uint64_t times) {
      for (int c = 0; c < 4; ++c) sum[c] += ((p >> (8 * c)) & 0xFF) * times;
    };
    // The window around 0: the first pixel radius + 1 times, the next ones once each as far as
    // the line goes, and the last pixel for whatever of the window lies past the end.
    uint64_t sum[4] = {0, 0, 0, 0};
    add(sum, at(0), static_cast<uint64_t>(radius) + 1);
    const int64_t inside = std::min<int64_t>(radius, length - 1);
    for (int64_t i = 1; i <= inside; ++i) add(sum, at(i), 1);
    add(sum, at(length - 1), static_cast<uint64_t>(radius - inside));
    for (int i = 0; i < length; ++i) {
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>((sum[c] + box / 2) / box) << (8 * c);
      dst[i * step] = v;
      const uint32_t enter = at(i + radius + 1), leave = at(i - radius);
      for (int c = 0; c < 4; ++c) {
        sum[c] += (enter >> (8 * c)) & 0xFF;
        sum[c] -= (leave >> (8 * c)) & 0xFF;
      }
    }
  }
}

// The saturation matrix on premultiplied B, G, R, A values: each output channel mixes the three
// colour inputs with the luma weights, in 8.8 fixed point. Results are kept within 0 and the
// pixel's alpha so that they stay valid premultiplied colour.
void saturate(std::vector<uint32_t>& pixels, double s) {
  const double rows[3][3] = {
      {0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s},  // from blue
      {0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s},  // from green
      {0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s},  // from red
  };
  int16_t m[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m[i][j] = static_cast<int16_t>(
          std::clamp(std::lround(rows[i][j] * 256), long{INT16_MIN}, long{INT16_MAX}));
    }
  }
  for (uint32_t& p : pixels) {
    const int in[3] = {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
    const int alpha = int(p >> 24);
    uint32_t v = uint32_t(alpha) << 24;
    for (int j = 0; j < 3; ++j) {
      const int sum = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j];
      const int channel = std::clamp((sum + 128) >> 8, 0, alpha);
      v |= uint32_t(channel) << (8 * j);
    }
    p = v;
  }
}

// Lays the tint over the effect and limits it to the mask, on a canvas of the image's size.
std::optional<gfx::Image> merge(const gfx::Image& image, const gfx::Image& effect,
                                const std::optional<gfx::Color>& tint, gfx::BlendMode tintMode,
                                const std::optional<gfx::Image>& mask) {
  const bool hasTint = tint && tint->alpha() > kEpsilon;
  if (!hasTint && !mask) return effect;
  const double scale = screenScale();
  const gfx::Size size = image.size();
  const gfx::Rect rect = rectOf(size);
  std::optional<gfx::Image> maskCanvas;
  if (mask) {
    maskCanvas = gfx::ImageRenderer(size, scale).render([&](gfx::Context& c) {
      c.drawImage(mask->withRenderingMode(gfx::RenderingMode::kOriginal), rect);
    });
    if (!maskCanvas) return std::nullopt;
  }
  return gfx::ImageRenderer(size, scale).render([&](gfx::Context& c) {
    cairo_t* cr = c.cairo();
    if (maskCanvas) {
      c.drawImage(image, rect);
      cairo_push_group(cr);
    }
    c.drawImage(effect, rect);
    if (hasTint) {
      c.save();
      c.setBlendMode(tintMode);
      c.setFillColor(*tint);
      c.fillRect(rect);
      c.restore();
    }
    if (maskCanvas) {
      cairo_pop_group_to_source(cr);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(maskCanvas->surface());
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, scale, scale);
      cairo_pattern_set_matrix(pattern, &m);
      cairo_mask(cr, pattern);
      cairo_pattern_destroy(pattern);
    }
  });
}

}  // namespace

std::optional<gfx::Image> createGradientRectImageWithBounds(const gfx::Rect& bounds,
                                                            const std::vector<gfx::Color>& colors,
                                                            long gradientType) {
  const double w = bounds.width(), h = bounds.height();
  gfx::Point start, end;
  switch (gradientType) {
    case 0:
      end = {w, 0};
      break;
    case 1:
      end = {0, h};
      break;
    case 2:
      end = {w, h};
      break;
    case 3:
      start = {0, h};
      end = {w, 0};
      break;
    default:
      break;
  }
  return gfx::ImageRenderer(bounds.size, 1, true).render([&](gfx::Context& c) {
    // Without a direction (or colours) there is no gradient to draw.
    if (colors.empty() || start == end) return;
    c.drawLinearGradient(gfx::Gradient(colors), start, end, true, true);
  });
}

std::optional<gfx::Image> fixOrientation(const gfx::Image& image) {
  if (image.orientation() == gfx::ImageOrientation::kUp) return image;
  const gfx::Size size = image.size();
  auto upright = renderTruncated(size, 1, [&](gfx::Context& c) {
    c.drawImage(image.withRenderingMode(gfx::RenderingMode::kOriginal), rectOf(size));
  });
  if (!upright) return std::nullopt;
  return upright->withAlpha(image.hasAlpha()).withRenderingMode(image.renderingMode());
}

std::optional<gfx::Image> imageWithSmallGIFData(std::span<const uint8_t> data, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  auto animation = gfx::GifDecoder::decode(data);
  if (!animation) return std::nullopt;
  if (animation->frames.size() < 2) return gfx::Image::fromData(data, scale);

  std::vector<int> units;
  double total = 0;
  int divisor = 0;
  for (const auto& frame : animation->frames) {
    const double delay = frame.delay < 0.02 ? 0.1 : frame.delay;
    total += delay;
    // Delays are whole hundredths, so the small allowance keeps 0.06 / 0.02 from truncating to 2.
    units.push_back(std::max(1, static_cast<int>(delay / 0.02 + 1e-9)));
    divisor = std::gcd(divisor, units.back());
  }
  const std::vector<size_t> repeats = frameRepeats(units, divisor);
  std::vector<gfx::Image> list;
  for (size_t i = 0; i < animation->frames.size(); ++i) {
    const auto& frame = animation->frames[i];
    auto image = imageFromPixels(frame.pixels, animation->width, animation->height, scale);
    if (!image) return std::nullopt;
    const bool alpha = std::any_of(frame.pixels.begin(), frame.pixels.end(),
                                   [](uint32_t p) { return (p >> 24) != 0xFF; });
    list.insert(list.end(), repeats[i], image->withAlpha(alpha));
  }
  return gfx::Image::animated(list, total);
}

bool isAnimatedGIFData(std::span<const uint8_t> data) {
  if (data.size() < 16 || std::memcmp(data.data(), "GIF", 3) != 0) return false;
  auto animation = gfx::GifDecoder::decode(data);
  return animation && animation->frames.size() > 1;
}

bool isAnimatedGIFFile(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  char head[4];
  if (!in || !in.read(head, 4)) return false;
  return std::memcmp(head, "GIF", 3) == 0;
}

std::optional<gfx::Image> imageWithPDF(std::span<const uint8_t> data) {
  return pageImage(gfx::PdfDocument::fromData(data), std::nullopt);
}

std::optional<gfx::Image> imageWithPDF(const std::string& path) {
  return pageImage(gfx::PdfDocument::fromFile(path), std::nullopt);
}

std::optional<gfx::Image> imageWithPDF(std::span<const uint8_t> data, gfx::Size size) {
  return pageImage(gfx::PdfDocument::fromData(data), size);
}

std::optional<gfx::Image> imageWithPDF(const std::string& path, gfx::Size size) {
  return pageImage(gfx::PdfDocument::fromFile(path), size);
}

std::optional<gfx::Image> imageWithEmoji(std::string_view emoji, double size) {
  if (emoji.empty() || !(size >= 1) || !std::isfinite(size)) return std::nullopt;
  // Fontconfig would quietly put another face in its place.
  static const bool installed = fontFamilyInstalled(kEmojiFamily);
  if (!installed) return std::nullopt;
  gfx::TextLayout::Options options;
  options.font = gfx::Font(kEmojiFamily, size);
  options.color = gfx::Color::kWhite;
  gfx::TextLayout layout(emoji, options);
  const gfx::Rect ink = layout.inkBounds();
  // The glyphs sit on the square's bottom edge.
  const double lift = ink.isNull() ? 0 : ink.maxY();
  return renderTruncated({size, size}, screenScale(), [&](gfx::Context& c) {
    layout.draw(c, {0, size - lift});
  });
}

std::optional<gfx::Image> imageWithSize(gfx::Size size,
                                        const std::function<void(gfx::Context&)>& drawBlock) {
  if (!drawBlock) return std::nullopt;
  return gfx::ImageRenderer(size, screenScale()).render(drawBlock);
}

bool hasAlphaChannel(const gfx::Image& image) { return image.hasAlpha(); }

void drawInRect(const gfx::Image& image, gfx::Context& context, const gfx::Rect& rect,
                ui::ContentMode contentMode, bool clipsToBounds) {
  const gfx::Rect fitted = DYCGRectFitWithContentMode(rect, image.size(), contentMode);
  if (fitted.width() == 0 || fitted.height() == 0) return;
  context.save();
  if (clipsToBounds) context.clipToRect(rect);
  context.drawImage(image, fitted);
  context.restore();
}

std::optional<gfx::Image> imageByResizeToSize(const gfx::Image& image, gfx::Size size) {
  if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
  return gfx::ImageRenderer(size, screenScale()).render([&](gfx::Context& c) {
    c.drawImage(image, rectOf(size));
  });
}

std::optional<gfx::Image> imageByResizeToSize(const gfx::Image& image, gfx::Size size,
                                              ui::ContentMode contentMode) {
  if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
  return gfx::ImageRenderer(size, screenScale()).render([&](gfx::Context& c) {
    drawInRect(image, c, rectOf(size), contentMode, false);
  });
}

std::optional<gfx::Image> imageByCropToRect(const gfx::Image& image, const gfx::Rect& rect) {
  // The image's own scale, not the screen's: the rectangle is in the image's points.
  if (!(rect.width() * image.scale() > 0) || !(rect.height() * image.scale() > 0)) {
    return std::nullopt;
  }
  return image.cropped(rect);
}

std::optional<gfx::Image> imageByInsetEdge(const gfx::Image& image, const gfx::EdgeInsets& insets,
                                           const std::optional<gfx::Color>& color) {
  const gfx::Size size = image.size();
  const gfx::Size canvas{size.width - insets.horizontal(), size.height - insets.vertical()};
  if (!(canvas.width > 0) || !(canvas.height > 0)) return std::nullopt;
  const gfx::Rect place{-insets.left, -insets.top, size.width, size.height};
  return gfx::ImageRenderer(canvas, screenScale()).render([&](gfx::Context& c) {
    if (color) {
      gfx::Path outside;
      outside.addRect(rectOf(canvas));
      outside.addRect(place);
      outside.setFillRule(gfx::FillRule::kEvenOdd);
      c.setFillColor(*color);
      c.fillPath(outside);
    }
    c.drawImage(image, place);
  });
}

std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius) {
  return imageByRoundCornerRadius(image, radius, gfx::kCornerAll, 0, std::nullopt,
                                  gfx::LineJoin::kMiter);
}

std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius,
                                                   double borderWidth,
                                                   const std::optional<gfx::Color>& borderColor) {
  return imageByRoundCornerRadius(image, radius, gfx::kCornerAll, borderWidth, borderColor,
                                  gfx::LineJoin::kMiter);
}

std::optional<gfx::Image> imageByRoundCornerRadius(const gfx::Image& image, double radius,
                                                   unsigned corners, double borderWidth,
                                                   const std::optional<gfx::Color>& borderColor,
                                                   gfx::LineJoin borderLineJoin) {
  const double scale = screenScale();
  const gfx::Size size = image.size();
  const gfx::Rect canvas = rectOf(size);
  // Our canvas runs y down like the picture, so the corner flags need no turning over.
  return gfx::ImageRenderer(size, scale).render([&](gfx::Context& c) {
    if (std::min(size.width, size.height) / 2 <= borderWidth) return;
    c.save();
    c.clip(gfx::Path::roundedRect(canvas.insetBy(borderWidth, borderWidth),
                                  gfx::CornerRadii::only(corners, radius)));
    c.drawImage(image, canvas);
    c.restore();
    if (borderColor && borderWidth > 0) {
      const double inset = (std::floor(borderWidth * scale) + 0.5) / scale;
      const double strokeRadius = radius > scale / 2 ? radius - scale / 2 : 0;
      c.setLineWidth(borderWidth);
      c.setLineJoin(borderLineJoin);
      c.setStrokeColor(*borderColor);
      c.strokePath(gfx::Path::roundedRect(canvas.insetBy(inset, inset),
                                          gfx::CornerRadii::only(corners, strokeRadius)));
    }
  });
}

std::optional<gfx::Image> imageByRotate(const gfx::Image& image, double radians, bool fitSize) {
  if (!std::isfinite(radians)) return std::nullopt;
  const double w = image.pixelWidth(), h = image.pixelHeight();
  double nw = w, nh = h;
  if (fitSize) {
    const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    nw = w * c + h * s;
    nh = w * s + h * c;
  }
  nw = std::trunc(nw);
  nh = std::trunc(nh);
  if (!(nw >= 1 && nh >= 1) || nw > gfx::Image::kMaxSide || nh > gfx::Image::kMaxSide) {
    return std::nullopt;
  }
  const gfx::Image stored = image.withOrientation(gfx::ImageOrientation::kUp)
                                .withRenderingMode(gfx::RenderingMode::kOriginal);
  auto out = renderPixels(int(nw), int(nh), image.scale(), [&](gfx::Context& c) {
    c.translate(nw / 2, nh / 2);
    // Positive angles turn counter-clockwise as seen; our y-down space turns the other way.
    c.rotate(-radians);
    c.drawImage(stored, {-w / 2, -h / 2, w, h});
  });
  if (!out) return std::nullopt;
  return out->withOrientation(image.orientation());
}

std::optional<gfx::Image> imageByRotateLeft90(const gfx::Image& image) {
  return imageByRotate(image, std::numbers::pi / 2, true);
}

std::optional<gfx::Image> imageByRotateRight90(const gfx::Image& image) {
  return imageByRotate(image, -std::numbers::pi / 2, true);
}

std::optional<gfx::Image> imageByRotate180(const gfx::Image& image) {
  return flipped(image, true, true);
}

std::optional<gfx::Image> imageByFlipVertical(const gfx::Image& image) {
  return flipped(image, true, false);
}

std::optional<gfx::Image> imageByFlipHorizontal(const gfx::Image& image) {
  return flipped(image, false, true);
}

std::optional<gfx::Image> imageByGrayscale(const gfx::Image& image) {
  return imageByBlurRadius(image, 0, std::nullopt, gfx::BlendMode::kNormal, 0, std::nullopt);
}

std::optional<gfx::Image> imageByBlurSoft(const gfx::Image& image) {
  return imageByBlurRadius(image, 60, gfx::Color::fromWhite(0.84, 0.36), gfx::BlendMode::kNormal,
                           1.8, std::nullopt);
}

std::optional<gfx::Image> imageByBlurLight(const gfx::Image& image) {
  return imageByBlurRadius(image, 60, gfx::Color::fromWhite(1.0, 0.3), gfx::BlendMode::kNormal, 1.8,
                           std::nullopt);
}

std::optional<gfx::Image> imageByBlurExtraLight(const gfx::Image& image) {
  return imageByBlurRadius(image, 40, gfx::Color::fromWhite(0.97, 0.82), gfx::BlendMode::kNormal,
                           1.8, std::nullopt);
}

std::optional<gfx::Image> imageByBlurDark(const gfx::Image& image) {
  return imageByBlurRadius(image, 40, gfx::Color::fromWhite(0.11, 0.73), gfx::BlendMode::kNormal,
                           1.8, std::nullopt);
}

std::optional<gfx::Image> imageByBlurWithTint(const gfx::Image& image, const gfx::Color& tint) {
  // Our colours are always grey or RGB, so both of the original's cases come to the same colour.
  return imageByBlurRadius(image, 20, tint.withAlpha(0.6), gfx::BlendMode::kNormal, -1,
                           std::nullopt);
}

std::optional<gfx::Image> imageByBlurRadius(const gfx::Image& image, double radius,
                                            const std::optional<gfx::Color>& tintColor,
                                            gfx::BlendMode tintMode, double saturation,
                                            const std::optional<gfx::Image>& maskImage) {
  const gfx::Size size = image.size();
  if (size.width < 1 || size.height < 1) return std::nullopt;
  // A radius that is no number has no box to blur with.
  const bool blur = std::isfinite(radius) && radius > kEpsilon;
  const bool changeSaturation = std::abs(saturation - 1) > kEpsilon;
  if (!blur && !changeSaturation) return merge(image, image, tintColor, tintMode, maskImage);

  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::vector<uint32_t> pixels = storedPixels(image);
  if (blur) {
    const double scale = screenScale();
    double inputRadius = radius * scale;
    if (inputRadius - 2 < kEpsilon) inputRadius = 2;
    // Boxes wider than any image are all alike (boxPass narrows them further), so the size is
    // capped before it becomes an integer.
    const double size =
        std::floor((inputRadius * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5) / 2);
    const int64_t box = static_cast<int64_t>(std::min(size, 0x1p40)) | 1;
    const int passes = radius * scale < 0.5 ? 1 : radius * scale < 1.5 ? 2 : 3;
    std::vector<uint32_t> other(pixels.size()), temp(pixels.size());
    for (int i = 0; i < passes; ++i) {
      boxPass(pixels.data(), temp.data(), w, h, box / 2, false);
      boxPass(temp.data(), other.data(), w, h, box / 2, true);
      pixels.swap(other);
    }
  }
  if (changeSaturation) saturate(pixels, saturation);
  auto effect = imageFromPixels(pixels, w, h, image.scale());
  if (!effect) return std::nullopt;
  return merge(image, effect->withOrientation(image.orientation()).withAlpha(image.hasAlpha()),
               tintColor, tintMode, maskImage);
}

}  // namespace farview::kit
