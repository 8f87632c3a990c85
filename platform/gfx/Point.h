// A position in points. Screen coordinates grow right and down.
#pragma once

#include <cmath>

namespace gfx {

struct Point {
  double x = 0;
  double y = 0;

  constexpr Point() = default;
  constexpr Point(double px, double py) : x(px), y(py) {}

  friend constexpr bool operator==(const Point&, const Point&) = default;
  friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Point operator*(Point p, double k) { return {p.x * k, p.y * k}; }

  double distanceTo(Point other) const { return std::hypot(other.x - x, other.y - y); }
};

}  // namespace gfx
