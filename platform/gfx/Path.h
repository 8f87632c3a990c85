// A vector outline: subpaths of lines and Bézier curves. Arcs, ellipses and rounded rectangles are
// stored as cubic curves, so every consumer (drawing, bounds, hit testing) handles just four
// element kinds. A path is a plain value; copying it copies the outline.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "gfx/AffineTransform.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"

namespace gfx {

enum class FillRule { kNonZero, kEvenOdd };

// Flags naming the corners of a rectangle on a y-down screen.
enum Corner : unsigned {
  kCornerTopLeft = 1,
  kCornerTopRight = 2,
  kCornerBottomLeft = 4,
  kCornerBottomRight = 8,
  kCornerAll = 15,
};

struct CornerRadii {
  double topLeft = 0;
  double topRight = 0;
  double bottomLeft = 0;
  double bottomRight = 0;

  static constexpr CornerRadii uniform(double r) { return {r, r, r, r}; }
  // Radius r on the corners named by the flags, square elsewhere.
  static constexpr CornerRadii only(unsigned corners, double r) {
    return {corners & kCornerTopLeft ? r : 0, corners & kCornerTopRight ? r : 0,
            corners & kCornerBottomLeft ? r : 0, corners & kCornerBottomRight ? r : 0};
  }
  friend constexpr bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

class Path {
 public:
  enum class Kind { kMoveTo, kLineTo, kQuadTo, kCubicTo, kClose };
  struct Element {
    Kind kind;
    // kMoveTo/kLineTo: [0] is the end point. kQuadTo: control, end. kCubicTo: control 1,
    // control 2, end. kClose: unused.
    std::array<Point, 3> points;
    friend bool operator==(const Element&, const Element&) = default;
  };

  Path() = default;
  static Path rect(const Rect& r);
  static Path ellipse(const Rect& r);
  static Path roundedRect(const Rect& r, double radius);
  static Path roundedRect(const Rect& r, const CornerRadii& radii);

  friend bool operator==(const Path&, const Path&) = default;

  // A segment added without a current point starts a new subpath at its first point.
  void moveTo(Point p);
  void lineTo(Point p);
  void quadTo(Point control, Point end);
  void cubicTo(Point control1, Point control2, Point end);
  // An arc of the circle around `center`, from `startAngle` to `endAngle` (radians, 0 pointing
  // right). Clockwise means increasing angles, which turn clockwise on a y-down screen; the sweep
  // is taken in that direction, wrapping past 2π as needed. The arc is joined to the current
  // point by a line, or starts a new subpath when there is none.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void addEllipse(const Rect& r);
  // Each radius is limited to half the shorter side, so oversized radii give a capsule or circle.
  void addRoundedRect(const Rect& r, const CornerRadii& radii);
  void addPath(const Path& other);
  // Closes the open subpath; the current point returns to its start.
  void close();

  void apply(const AffineTransform& t);
  Path transformed(const AffineTransform& t) const;

  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule rule) { fillRule_ = rule; }

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<Point> currentPoint() const { return current_; }

  // The tight box around the drawn outline (curve extremes, not control points); null when the
  // path is empty.
  Rect bounds() const;

  // Whether filling the path would paint `p`, with the path's own rule or the one given. Every
  // subpath counts as closed, as it does for filling.
  bool contains(Point p) const { return contains(p, fillRule_); }
  bool contains(Point p, FillRule rule) const;

 private:
  void ensureStart(Point p);

  std::vector<Element> elements_;
  std::optional<Point> current_;
  Point subpathStart_;
  FillRule fillRule_ = FillRule::kNonZero;
};

}  // namespace gfx
