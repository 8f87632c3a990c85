// A 4x4 transform on row vectors: (x, y, z, 1) * M. The affine part is m11, m12, m21, m22, m41,
// m42; m34 is the perspective term.
#pragma once

#include <array>

#include "gfx/AffineTransform.h"

namespace gfx {

struct Transform3D {
  double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

  friend constexpr bool operator==(const Transform3D&, const Transform3D&) = default;

  static constexpr Transform3D identity() { return {}; }
  static Transform3D fromAffine(const AffineTransform& t);
  AffineTransform affine() const { return {m11, m12, m21, m22, m41, m42}; }
  bool isAffine() const;

  // Applies this first, then `then`.
  Transform3D concat(const Transform3D& then) const;

  // Scale, then rotation about x, y and z in that order (radians, clockwise on a y-down screen
  // for z), then translation. The perspective term is not part of it.
  struct Components {
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 3> scale{1, 1, 1};
    std::array<double, 3> rotation{0, 0, 0};
  };
  // Scale signs are not recoverable: every scale reads as positive.
  Components decompose() const;
  // The transform the components describe, with the given perspective term.
  static Transform3D compose(const Components& components, double m34 = 0);
};

}  // namespace gfx
