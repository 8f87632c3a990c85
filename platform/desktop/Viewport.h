// Where the interface sits in the SDL window: the window's size in its own coordinates (what mouse
// events use), its drawable size in pixels, and the interface's size in points, fitted and centred
// so that a full-screen window shows it whole, with bars on the sides that do not fit.
#pragma once

#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace desktop {

class Viewport {
 public:
  Viewport() = default;
  // `scale` is the pixels per point asked for; it is kept when the drawable is the interface at
  // that scale (give or take a pixel of rounding), otherwise the interface is scaled to fit.
  Viewport(gfx::Size windowSize, gfx::Size pixelSize, gfx::Size contentSize, double scale);

  gfx::Size windowSize() const { return windowSize_; }
  gfx::Size pixelSize() const { return pixelSize_; }
  gfx::Size contentSize() const { return contentSize_; }
  double pixelsPerPoint() const { return pixelsPerPoint_; }
  // The interface's area in drawable pixels, on whole pixels.
  gfx::Rect contentPixels() const { return contentPixels_; }

  // A point of the window's own coordinates (mouse events) in interface points.
  gfx::Point pointFromWindow(double x, double y) const;
  // A point given as fractions of the window (touch events) in interface points.
  gfx::Point pointFromNormalized(double x, double y) const;
  // A rectangle of interface points in drawable pixels.
  gfx::Rect pixelsFromPoints(const gfx::Rect& rect) const;
  // A rectangle of interface points in the window's own coordinates.
  gfx::Rect windowFromPoints(const gfx::Rect& rect) const;

  friend bool operator==(const Viewport&, const Viewport&) = default;

 private:
  gfx::Size windowSize_;
  gfx::Size pixelSize_;
  gfx::Size contentSize_;
  double pixelsPerPoint_ = 1;
  gfx::Rect contentPixels_;
};

}  // namespace desktop
