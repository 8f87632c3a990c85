#include "gfx/AffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include <numbers>

namespace gfx {
namespace {

constexpr double kPi = std::numbers::pi;

void expectNear(const AffineTransform& a, const AffineTransform& b) {
  EXPECT_NEAR(a.a, b.a, 1e-9);
  EXPECT_NEAR(a.b, b.b, 1e-9);
  EXPECT_NEAR(a.c, b.c, 1e-9);
  EXPECT_NEAR(a.d, b.d, 1e-9);
  EXPECT_NEAR(a.tx, b.tx, 1e-9);
  EXPECT_NEAR(a.ty, b.ty, 1e-9);
}

void expectNear(const Rect& a, const Rect& b) {
  EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9);
  EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9);
  EXPECT_NEAR(a.size.width, b.size.width, 1e-9);
  EXPECT_NEAR(a.size.height, b.size.height, 1e-9);
}

TEST(AffineTransformTest, InverseUndoesTheTransform) {
  const AffineTransform cases[] = {
      AffineTransform::identity(),
      AffineTransform::translation(5, -3),
      AffineTransform::scale(2, 0.5),
      AffineTransform::scale(-1, 1),
      AffineTransform::rotation(kPi / 3),
      AffineTransform(1, 0.5, 0.25, 1, 3, 4),  // shear
      AffineTransform::rotation(0.7).translated(10, 20).scaled(3, -2),
  };
  for (const AffineTransform& t : cases) {
    auto inverse = t.inverted();
    ASSERT_TRUE(inverse);
    expectNear(t.concat(*inverse), AffineTransform::identity());
    expectNear(inverse->concat(t), AffineTransform::identity());
    Point p(7, -11);
    Point back = inverse->apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
  }
}

TEST(AffineTransformTest, SingularTransformsHaveNoInverse) {
  EXPECT_FALSE(AffineTransform::scale(0, 1).inverted());
  EXPECT_FALSE(AffineTransform(1, 2, 2, 4, 0, 0).inverted());  // rows are parallel
  EXPECT_FALSE(AffineTransform(NAN, 0, 0, 1, 0, 0).inverted());
}

TEST(AffineTransformTest, ConcatAppliesLeftFirstAndBuildersPrepend) {
  const auto move = AffineTransform::translation(10, 0);
  const auto grow = AffineTransform::scale(2, 2);
  EXPECT_EQ(move.concat(grow).apply(Point(1, 1)), Point(22, 2));  // move, then scale
  EXPECT_EQ(grow.concat(move).apply(Point(1, 1)), Point(12, 2));  // scale, then move
  // As in a drawing context: translating a scaled space moves by scaled units.
  EXPECT_EQ(grow.translated(10, 0), move.concat(grow));
  // Positive angles turn clockwise on screen: right becomes down.
  Point down = AffineTransform::rotation(kPi / 2).apply(Point(1, 0));
  EXPECT_NEAR(down.x, 0, 1e-12);
  EXPECT_NEAR(down.y, 1, 1e-12);
  EXPECT_EQ(AffineTransform::translation(5, 5).apply(Size(2, 3)), Size(2, 3));
  EXPECT_TRUE(AffineTransform().isIdentity());
}

TEST(AffineTransformTest, TransformedRectIsTheBoundingBox) {
  const struct {
    AffineTransform t;
    Rect in, out;
  } cases[] = {
      {AffineTransform::rotation(kPi / 2), {0, 0, 100, 50}, {-50, 0, 50, 100}},
      {AffineTransform::rotation(kPi / 4),
       {0, 0, 2, 2},
       {-std::sqrt(2.0), 0, 2 * std::sqrt(2.0), 2 * std::sqrt(2.0)}},
      {AffineTransform::scale(-2, 1), {1, 1, 2, 2}, {-6, 1, 4, 2}},
      {AffineTransform::translation(3, 4), {0, 0, -2, -2}, {1, 2, 2, 2}},
  };
  for (const auto& c : cases) expectNear(c.t.apply(c.in), c.out);
  EXPECT_TRUE(AffineTransform::rotation(1).apply(Rect::null()).isNull());
}

}  // namespace
}  // namespace gfx
