#include "gfx/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Control-point distance of a quarter circle drawn as one cubic curve, per unit radius.
constexpr double kKappa = 0.5522847498307936;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
  double u = 1 - t;
  double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
          w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

// Roots in (0, 1) of a*t^2 + b*t + c.
void addUnitRoots(double a, double b, double c, std::vector<double>& out) {
  constexpr double eps = 1e-12;
  if (std::abs(a) < eps) {
    if (std::abs(b) > eps) out.push_back(-c / b);
  } else {
    double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      double s = std::sqrt(disc);
      out.push_back((-b + s) / (2 * a));
      out.push_back((-b - s) / (2 * a));
    }
  }
  std::erase_if(out, [](double t) { return !(t > 0 && t < 1); });
}

// Distance from p to the line through a and b (or to a when they coincide).
double lineDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len = std::hypot(dx, dy);
  if (len == 0) return p.distanceTo(a);
  return std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

// Appends the end points of line segments approximating the cubic to within a hundredth of a
// point, which is finer than antialiasing can show.
void flattenCubic(Point p0, Point p1, Point p2, Point p3, int depth, std::vector<Point>& out) {
  constexpr double kTolerance = 0.01;
  if (depth >= 16 || std::max(lineDistance(p1, p0, p3), lineDistance(p2, p0, p3)) <= kTolerance) {
    out.push_back(p3);
    return;
  }
  Point p01 = lerp(p0, p1, 0.5), p12 = lerp(p1, p2, 0.5), p23 = lerp(p2, p3, 0.5);
  Point p012 = lerp(p01, p12, 0.5), p123 = lerp(p12, p23, 0.5);
  Point mid = lerp(p012, p123, 0.5);
  flattenCubic(p0, p01, p012, mid, depth + 1, out);
  flattenCubic(mid, p123, p23, p3, depth + 1, out);
}

// A quadratic curve is the cubic with control points two thirds of the way to its control.
std::array<Point, 2> quadToCubicControls(Point p0, Point c, Point p) {
  return {lerp(p0, c, 2.0 / 3.0), lerp(p, c, 2.0 / 3.0)};
}

// Signed area test: positive when p is left of the directed edge a->b.
double side(Point a, Point b, Point p) {
  return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
}

}  // namespace

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::ellipse(const Rect& r) {
  Path p;
  p.addEllipse(r);
  return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
  return roundedRect(r, CornerRadii::uniform(radius));
}

Path Path::roundedRect(const Rect& r, const CornerRadii& radii) {
  Path p;
  p.addRoundedRect(r, radii);
  return p;
}

void Path::ensureStart(Point p) {
  if (!current_) moveTo(p);
}

void Path::moveTo(Point p) {
  elements_.push_back({Kind::kMoveTo, {p, {}, {}}});
  current_ = p;
  subpathStart_ = p;
}

void Path::lineTo(Point p) {
  if (!current_) return moveTo(p);
  elements_.push_back({Kind::kLineTo, {p, {}, {}}});
  current_ = p;
}

void Path::quadTo(Point control, Point end) {
  ensureStart(control);
  elements_.push_back({Kind::kQuadTo, {control, end, {}}});
  current_ = end;
}

void Path::cubicTo(Point control1, Point control2, Point end) {
  ensureStart(control1);
  elements_.push_back({Kind::kCubicTo, {control1, control2, end}});
  current_ = end;
}

void Path::close() {
  if (!current_ || elements_.empty() || elements_.back().kind == Kind::kClose) return;
  elements_.push_back({Kind::kClose, {}});
  current_ = subpathStart_;
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  radius = std::abs(radius);
  double sweep = endAngle - startAngle;
  if (clockwise) {
    if (sweep < 0) sweep = kTwoPi - std::fmod(-sweep, kTwoPi);
    sweep = std::min(sweep, kTwoPi);
  } else {
    if (sweep > 0) sweep = -(kTwoPi - std::fmod(sweep, kTwoPi));
    sweep = std::max(sweep, -kTwoPi);
  }
  auto at = [&](double angle) {
    return Point(center.x + radius * std::cos(angle), center.y + radius * std::sin(angle));
  };
  Point start = at(startAngle);
  if (current_) {
    lineTo(start);
  } else {
    moveTo(start);
  }
  if (sweep == 0 || radius == 0) return;
  int segments = static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9));
  double step = sweep / segments;
  double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
  double a0 = startAngle;
  for (int i = 0; i < segments; ++i) {
    double a1 = a0 + step;
    Point p0 = at(a0), p3 = at(a1);
    Point c1(p0.x - k * std::sin(a0), p0.y + k * std::cos(a0));
    Point c2(p3.x + k * std::sin(a1), p3.y - k * std::cos(a1));
    cubicTo(c1, c2, p3);
    a0 = a1;
  }
}

void Path::addRect(const Rect& r) {
  if (r.isNull()) return;
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}

void Path::addEllipse(const Rect& r) {
  if (r.isNull()) return;
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  double kx = rx * kKappa, ky = ry * kKappa;
  moveTo({cx + rx, cy});
  cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

void Path::addRoundedRect(const Rect& rect, const CornerRadii& radii) {
  if (rect.isNull()) return;
  Rect r = rect.standardized();
  double limit = std::min(r.width(), r.height()) / 2;
  auto fit = [limit](double v) { return std::clamp(std::isfinite(v) ? v : 0, 0.0, limit); };
  double tl = fit(radii.topLeft), tr = fit(radii.topRight);
  double bl = fit(radii.bottomLeft), br = fit(radii.bottomRight);
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  const double k = 1 - kKappa;
  moveTo({x0 + tl, y0});
  lineTo({x1 - tr, y0});
  if (tr > 0) cubicTo({x1 - tr * k, y0}, {x1, y0 + tr * k}, {x1, y0 + tr});
  lineTo({x1, y1 - br});
  if (br > 0) cubicTo({x1, y1 - br * k}, {x1 - br * k, y1}, {x1 - br, y1});
  lineTo({x0 + bl, y1});
  if (bl > 0) cubicTo({x0 + bl * k, y1}, {x0, y1 - bl * k}, {x0, y1 - bl});
  lineTo({x0, y0 + tl});
  if (tl > 0) cubicTo({x0, y0 + tl * k}, {x0 + tl * k, y0}, {x0 + tl, y0});
  close();
}

void Path::addPath(const Path& other) {
  for (const Element& e : other.elements_) {
    switch (e.kind) {
      case Kind::kMoveTo:
        moveTo(e.points[0]);
        break;
      case Kind::kLineTo:
        lineTo(e.points[0]);
        break;
      case Kind::kQuadTo:
        quadTo(e.points[0], e.points[1]);
        break;
      case Kind::kCubicTo:
        cubicTo(e.points[0], e.points[1], e.points[2]);
        break;
      case Kind::kClose:
        close();
        break;
    }
  }
}

void Path::apply(const AffineTransform& t) {
  for (Element& e : elements_) {
    if (e.kind == Kind::kClose) continue;
    for (Point& p : e.points) p = t.apply(p);
  }
  if (current_) current_ = t.apply(*current_);
  subpathStart_ = t.apply(subpathStart_);
}

Path Path::transformed(const AffineTransform& t) const {
  Path copy = *this;
  copy.apply(t);
  return copy;
}

Rect Path::bounds() const {
  if (elements_.empty()) return Rect::null();
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto include = [&](Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  };
  Point cur, start;
  std::vector<double> ts;
  for (const Element& e : elements_) {
    switch (e.kind) {
      case Kind::kMoveTo:
        start = cur = e.points[0];
        include(cur);
        break;
      case Kind::kLineTo:
        cur = e.points[0];
        include(cur);
        break;
      case Kind::kQuadTo:
      case Kind::kCubicTo: {
        Point p0 = cur, p1, p2, p3;
        if (e.kind == Kind::kQuadTo) {
          auto c = quadToCubicControls(cur, e.points[0], e.points[1]);
          p1 = c[0], p2 = c[1], p3 = e.points[1];
        } else {
          p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
        }
        include(p3);
        // Extremes lie where a coordinate's derivative is zero.
        ts.clear();
        addUnitRoots(p1.x * 3 - p0.x - p2.x * 3 + p3.x, 2 * (p0.x - 2 * p1.x + p2.x), p1.x - p0.x,
                     ts);
        addUnitRoots(p1.y * 3 - p0.y - p2.y * 3 + p3.y, 2 * (p0.y - 2 * p1.y + p2.y), p1.y - p0.y,
                     ts);
        for (double t : ts) include(cubicAt(p0, p1, p2, p3, t));
        cur = p3;
        break;
      }
      case Kind::kClose:
        cur = start;
        break;
    }
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Path::contains(Point p, FillRule rule) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  int winding = 0;
  std::vector<Point> poly;
  // Winding number of one closed polygon around p, added to the total.
  auto flush = [&] {
    const size_t n = poly.size();
    for (size_t i = 0; n > 1 && i < n; ++i) {
      Point a = poly[i];
      Point b = poly[(i + 1) % n];
      if (a.y <= p.y) {
        if (b.y > p.y && side(a, b, p) > 0) ++winding;
      } else if (b.y <= p.y && side(a, b, p) < 0) {
        --winding;
      }
    }
    poly.clear();
  };
  for (const Element& e : elements_) {
    switch (e.kind) {
      case Kind::kMoveTo:
        flush();
        poly.push_back(e.points[0]);
        break;
      case Kind::kLineTo:
        poly.push_back(e.points[0]);
        break;
      case Kind::kQuadTo: {
        Point from = poly.back();
        auto c = quadToCubicControls(from, e.points[0], e.points[1]);
        flattenCubic(from, c[0], c[1], e.points[1], 0, poly);
        break;
      }
      case Kind::kCubicTo:
        flattenCubic(poly.back(), e.points[0], e.points[1], e.points[2], 0, poly);
        break;
      case Kind::kClose: {
        Point start = poly.front();
        flush();
        poly.push_back(start);  // a segment after a close starts where the subpath began
        break;
      }
    }
  }
  flush();
  return rule == FillRule::kEvenOdd ? (winding % 2 != 0) : winding != 0;
}

}  // namespace gfx
