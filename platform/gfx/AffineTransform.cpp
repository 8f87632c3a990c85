#include "gfx/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace gfx {

AffineTransform AffineTransform::rotation(double angle) {
  double s = std::sin(angle);
  double co = std::cos(angle);
  return {co, s, -s, co, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::translated(double x, double y) const {
  return translation(x, y).concat(*this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
  return scale(sx, sy).concat(*this);
}

AffineTransform AffineTransform::rotated(double angle) const {
  return rotation(angle).concat(*this);
}

std::optional<AffineTransform> AffineTransform::inverted() const {
  double det = determinant();
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return AffineTransform(d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det,
                         (b * tx - a * ty) / det);
}

Point AffineTransform::apply(Point p) const {
  return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
}

Size AffineTransform::apply(Size s) const {
  return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return Rect::null();
  const Point corners[] = {apply(Point(r.minX(), r.minY())), apply(Point(r.maxX(), r.minY())),
                           apply(Point(r.minX(), r.maxY())), apply(Point(r.maxX(), r.maxY()))};
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace gfx
