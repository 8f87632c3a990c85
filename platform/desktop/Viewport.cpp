#include "desktop/Viewport.h"

#include <algorithm>
#include <cmath>

namespace desktop {

Viewport::Viewport(gfx::Size windowSize, gfx::Size pixelSize, gfx::Size contentSize, double scale)
    : windowSize_(windowSize), pixelSize_(pixelSize), contentSize_(contentSize) {
  if (contentSize.isEmpty() || pixelSize.isEmpty()) {
    pixelsPerPoint_ = scale > 0 ? scale : 1;
    contentPixels_ = {0, 0, pixelSize.width, pixelSize.height};
    return;
  }
  const double fit =
      std::min(pixelSize.width / contentSize.width, pixelSize.height / contentSize.height);
  // A window made at content x scale may come out a pixel off after rounding; keep the scale
  // asked for then, so that the interface is drawn sharp. Any other size (full screen, a window
  // manager's choice) is filled as far as the interface's shape allows.
  const bool asAsked = scale > 0 &&
                       std::abs(std::round(contentSize.width * scale) - pixelSize.width) <= 1 &&
                       std::abs(std::round(contentSize.height * scale) - pixelSize.height) <= 1;
  pixelsPerPoint_ = asAsked ? scale : fit;
  const double w = std::min(pixelSize.width, std::round(contentSize.width * pixelsPerPoint_));
  const double h = std::min(pixelSize.height, std::round(contentSize.height * pixelsPerPoint_));
  contentPixels_ = {std::floor((pixelSize.width - w) / 2), std::floor((pixelSize.height - h) / 2),
                    w, h};
}

gfx::Point Viewport::pointFromWindow(double x, double y) const {
  const double sx = windowSize_.width > 0 ? pixelSize_.width / windowSize_.width : 1;
  const double sy = windowSize_.height > 0 ? pixelSize_.height / windowSize_.height : 1;
  return {(x * sx - contentPixels_.minX()) / pixelsPerPoint_,
          (y * sy - contentPixels_.minY()) / pixelsPerPoint_};
}

gfx::Point Viewport::pointFromNormalized(double x, double y) const {
  return {(x * pixelSize_.width - contentPixels_.minX()) / pixelsPerPoint_,
          (y * pixelSize_.height - contentPixels_.minY()) / pixelsPerPoint_};
}

gfx::Rect Viewport::pixelsFromPoints(const gfx::Rect& rect) const {
  const gfx::Rect r = rect.standardized();
  return {contentPixels_.minX() + r.minX() * pixelsPerPoint_,
          contentPixels_.minY() + r.minY() * pixelsPerPoint_, r.width() * pixelsPerPoint_,
          r.height() * pixelsPerPoint_};
}

gfx::Rect Viewport::windowFromPoints(const gfx::Rect& rect) const {
  const gfx::Rect p = pixelsFromPoints(rect);
  const double kx = pixelSize_.width > 0 ? windowSize_.width / pixelSize_.width : 1;
  const double ky = pixelSize_.height > 0 ? windowSize_.height / pixelSize_.height : 1;
  return {p.minX() * kx, p.minY() * ky, p.width() * kx, p.height() * ky};
}

}  // namespace desktop
