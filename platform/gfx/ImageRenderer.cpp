#include "gfx/ImageRenderer.h"

#include <cmath>

namespace gfx {

ImageRenderer::ImageRenderer(Size size, double scale, bool opaque)
    : size_(size), scale_(scale), opaque_(opaque) {}

std::optional<Image> ImageRenderer::render(const std::function<void(Context&)>& draw) const {
  if (size_.isEmpty() || !(scale_ > 0) || !std::isfinite(scale_)) return std::nullopt;
  const double pw = std::ceil(size_.width * scale_ - 1e-6);
  const double ph = std::ceil(size_.height * scale_ - 1e-6);
  if (!(pw <= Image::kMaxSide && ph <= Image::kMaxSide)) return std::nullopt;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  if (opaque_) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  cairo_scale(cr, scale_, scale_);
  {
    Context context(cr);
    if (draw) draw(context);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (opaque_) {
    // Premultiplied colour is already "over black", so forcing alpha to 1 flattens it.
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < static_cast<int>(ph); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < static_cast<int>(pw); ++x) row[x] |= 0xFF000000u;
    }
    cairo_surface_mark_dirty(surface);
  }
  std::optional<Image> image = Image::fromSurface(surface, scale_);
  cairo_surface_destroy(surface);
  if (image && opaque_) return image->withAlpha(false);
  return image;
}

}  // namespace gfx
