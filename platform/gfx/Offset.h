// A horizontal and vertical displacement, as used for title and shadow adjustments.
#pragma once

namespace gfx {

struct Offset {
  double horizontal = 0;
  double vertical = 0;

  constexpr Offset() = default;
  constexpr Offset(double h, double v) : horizontal(h), vertical(v) {}

  friend constexpr bool operator==(const Offset&, const Offset&) = default;
};

}  // namespace gfx
