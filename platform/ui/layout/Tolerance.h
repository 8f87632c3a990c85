// The solver's floating tolerance: values this close to zero are zero. Layout quantities are
// points (up to a few thousand) with modest multipliers, far above this.
#pragma once

#include <cmath>

namespace ui::layout::detail {

struct Tolerance {
  static constexpr double kEpsilon = 1e-8;
  static bool nearZero(double v) { return std::fabs(v) < kEpsilon; }
};

}  // namespace ui::layout::detail
