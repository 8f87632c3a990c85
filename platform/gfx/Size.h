// A width and height in points. Negative values are legal; Rect standardises them.
#pragma once

namespace gfx {

struct Size {
  double width = 0;
  double height = 0;

  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}

  friend constexpr bool operator==(const Size&, const Size&) = default;
  friend constexpr Size operator*(Size s, double k) { return {s.width * k, s.height * k}; }

  // True when either side is zero or negative (or NaN): nothing can be drawn at this size.
  constexpr bool isEmpty() const { return !(width > 0 && height > 0); }
};

}  // namespace gfx
