// An axis-aligned rectangle in points. A negative width or height is legal and means the rectangle
// extends left or up from its origin; every query below works on the standardised form. The null
// rectangle (no area, not even a position) is what a failed intersection returns.
#pragma once

#include "gfx/EdgeInsets.h"
#include "gfx/Point.h"
#include "gfx/Size.h"

namespace gfx {

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}

  static Rect null();

  // Exact field comparison: (0, 0, -1, -1) and (-1, -1, 1, 1) are different values that cover
  // the same area.
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  bool isNull() const;
  // Null, or no area.
  bool isEmpty() const;

  double minX() const;
  double midX() const;
  double maxX() const;
  double minY() const;
  double midY() const;
  double maxY() const;
  double width() const;   // never negative
  double height() const;  // never negative
  Point center() const;

  Rect standardized() const;
  // Moves every edge inward by dx / dy (outward when negative); null if the result would have a
  // negative size.
  Rect insetBy(double dx, double dy) const;
  // Applies insets to the rectangle as given, without standardising: the size may go negative.
  Rect inset(const EdgeInsets& insets) const;
  Rect offsetBy(double dx, double dy) const;
  // The smallest rectangle with whole-number edges that holds this one.
  Rect integral() const;

  // The smallest rectangle holding both; a null operand is ignored.
  Rect united(const Rect& other) const;
  // The common part; null when the two do not meet. Rectangles that only share an edge meet in a
  // rectangle of zero width or height.
  Rect intersection(const Rect& other) const;
  // True when the two overlap with a positive area.
  bool intersects(const Rect& other) const;

  // The left and top edges are inside, the right and bottom edges are not, so adjacent
  // rectangles never both hold a point.
  bool contains(Point p) const;
  bool contains(const Rect& other) const;
};

}  // namespace gfx
