/*
 * Builds, combines and takes apart 4x4 transforms on row vectors. Products and factorings go
 * through a Matrix indexed from zero, so m34 is m[2][3] there. decompose and compose share one
 * convention, scale times Rx * Ry * Rz with the translation in the last row, and must be changed
 * together.
 */
#include "gfx/Transform3D.h"

#include <cmath>

namespace gfx {

namespace {

using Matrix = std::array<std::array<double, 4>, 4>;

Matrix toMatrix(const Transform3D& t) {
  return {{{t.m11, t.m12, t.m13, t.m14},
           {t.m21, t.m22, t.m23, t.m24},
           {t.m31, t.m32, t.m33, t.m34},
           {t.m41, t.m42, t.m43, t.m44}}};
}

Transform3D fromMatrix(const Matrix& m) {
  return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
          m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}

}  // namespace

Transform3D Transform3D::fromAffine(const AffineTransform& t) {
  Transform3D r;
  r.m11 = t.a;
  r.m12 = t.b;
  r.m21 = t.c;
  r.m22 = t.d;
  r.m41 = t.tx;
  r.m42 = t.ty;
  return r;
}

// The round trip keeps six fields and resets the other ten to identity, so one stray value, such
// as m34 = 0.001, makes the comparison fail.
bool Transform3D::isAffine() const { return fromAffine(affine()) == *this; }

Transform3D Transform3D::concat(const Transform3D& then) const {
  const Matrix a = toMatrix(*this), b = toMatrix(then);
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    }
  }
  return fromMatrix(r);
}

Transform3D::Components Transform3D::decompose() const {
  Components c;
  c.translation = {m41, m42, m43};
  const Matrix m = toMatrix(*this);
  std::array<std::array<double, 3>, 3> rot{};
  for (int i = 0; i < 3; ++i) {
    const double length = std::hypot(m[i][0], m[i][1], m[i][2]);
    c.scale[i] = length;
    // A row of zero length has no direction: that row of the identity stands in, which avoids
    // dividing by zero, and the scale stays 0.
    for (int j = 0; j < 3; ++j) rot[i][j] = length > 0 ? m[i][j] / length : (i == j ? 1 : 0);
  }
  // rot = Rx * Ry * Rz; its first row is (cy cz, cy sz, -sy), its last column (-sy, sx cy, cx cy).
  c.rotation[1] = std::asin(std::fmax(-1.0, std::fmin(1.0, -rot[0][2])));
  // Scaling by 2 and turning 90 degrees about z gives the first row (0, 2, 0): length 2, then
  // atan2(1, 0), a quarter turn.
  c.rotation[2] = std::atan2(rot[0][1], rot[0][0]);
  c.rotation[0] = std::atan2(rot[1][2], rot[2][2]);
  return c;
}

Transform3D Transform3D::compose(const Components& c, double m34) {
  const double cx = std::cos(c.rotation[0]), sx = std::sin(c.rotation[0]);
  const double cy = std::cos(c.rotation[1]), sy = std::sin(c.rotation[1]);
  const double cz = std::cos(c.rotation[2]), sz = std::sin(c.rotation[2]);
  const std::array<std::array<double, 3>, 3> rot = {{
      {cy * cz, cy * sz, -sy},
      {-cx * sz + sx * sy * cz, cx * cz + sx * sy * sz, sx * cy},
      {sx * sz + cx * sy * cz, -sx * cz + cx * sy * sz, cx * cy},
  }};
  Matrix m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = c.scale[i] * rot[i][j];
  }
  m[2][3] = m34;
  m[3] = {c.translation[0], c.translation[1], c.translation[2], 1};
  return fromMatrix(m);
}

}  // namespace gfx
