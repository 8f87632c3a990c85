// A 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// Composition reads left to right: t1.concat(t2) applies t1 first, then t2. The builder forms
// (translated, scaled, rotated) put the new step *before* the existing transform, so that
// t.translated(...) moves the user space in which t then works, as a drawing context does.
#pragma once

#include <optional>

#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"

namespace gfx {

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  constexpr AffineTransform() = default;
  constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
      : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

  static constexpr AffineTransform identity() { return {}; }
  static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Positive angles (radians) turn clockwise on a y-down screen.
  static AffineTransform rotation(double angle);

  friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;

  bool isIdentity() const { return *this == identity(); }
  double determinant() const { return a * d - b * c; }

  AffineTransform concat(const AffineTransform& then) const;
  AffineTransform translated(double x, double y) const;
  AffineTransform scaled(double sx, double sy) const;
  AffineTransform rotated(double angle) const;
  // Empty for a singular transform (a zero scale squashes the plane to a line or point).
  std::optional<AffineTransform> inverted() const;

  Point apply(Point p) const;
  // Sizes and distances ignore the translation.
  Size apply(Size s) const;
  // The bounding box of the transformed rectangle; a null rectangle stays null.
  Rect apply(const Rect& r) const;
};

}  // namespace gfx
