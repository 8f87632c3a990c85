// Distances inward from each edge of a rectangle; negative values grow it.
#pragma once

namespace gfx {

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;

  constexpr EdgeInsets() = default;
  constexpr EdgeInsets(double t, double l, double b, double r)
      : top(t), left(l), bottom(b), right(r) {}
  static constexpr EdgeInsets uniform(double v) { return {v, v, v, v}; }

  friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
  friend constexpr EdgeInsets operator+(EdgeInsets a, EdgeInsets b) {
    return {a.top + b.top, a.left + b.left, a.bottom + b.bottom, a.right + b.right};
  }

  constexpr bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
  constexpr double horizontal() const { return left + right; }
  constexpr double vertical() const { return top + bottom; }
};

}  // namespace gfx
