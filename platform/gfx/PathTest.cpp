#include "gfx/Path.h"

#include <gtest/gtest.h>

#include <cmath>

#include <numbers>

namespace gfx {
namespace {

void expectRectNear(const Rect& a, const Rect& b, double eps = 1e-6) {
  EXPECT_NEAR(a.minX(), b.minX(), eps);
  EXPECT_NEAR(a.minY(), b.minY(), eps);
  EXPECT_NEAR(a.maxX(), b.maxX(), eps);
  EXPECT_NEAR(a.maxY(), b.maxY(), eps);
}

Path reversedRect(const Rect& r) {
  Path p;
  p.moveTo({r.minX(), r.minY()});
  p.lineTo({r.minX(), r.maxY()});
  p.lineTo({r.maxX(), r.maxY()});
  p.lineTo({r.maxX(), r.minY()});
  p.close();
  return p;
}

TEST(PathTest, ContainmentFollowsTheFillRule) {
  Path sameDirection = Path::rect({0, 0, 30, 30});
  sameDirection.addRect({10, 10, 10, 10});
  Path opposite = Path::rect({0, 0, 30, 30});
  opposite.addPath(reversedRect({10, 10, 10, 10}));
  Path overlapping = Path::ellipse({0, 0, 20, 20});
  overlapping.addEllipse({10, 0, 20, 20});

  const struct {
    const char* name;
    const Path& path;
    Point p;
    bool nonZero, evenOdd;
  } cases[] = {
      {"ring, in the band", sameDirection, {5, 5}, true, true},
      {"ring, in the hole", sameDirection, {15, 15}, true, false},
      {"ring, outside", sameDirection, {35, 15}, false, false},
      {"reversed hole", opposite, {15, 15}, false, false},
      {"reversed hole, band", opposite, {25, 15}, true, true},
      {"lens of two circles", overlapping, {15, 10}, true, false},
      {"one circle only", overlapping, {5, 10}, true, true},
      {"outside both circles", overlapping, {15, 1}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path.contains(c.p, FillRule::kNonZero), c.nonZero) << c.name;
    EXPECT_EQ(c.path.contains(c.p, FillRule::kEvenOdd), c.evenOdd) << c.name;
  }
  Path own = sameDirection;
  own.setFillRule(FillRule::kEvenOdd);
  EXPECT_FALSE(own.contains({15, 15})) << "the path's own rule is the default";
}

TEST(PathTest, OpenSubpathsCountAsClosedAndEmptyPathsHoldNothing) {
  Path triangle;
  triangle.moveTo({0, 0});
  triangle.lineTo({10, 0});
  triangle.lineTo({0, 10});  // never closed
  EXPECT_TRUE(triangle.contains({2, 2}));
  EXPECT_FALSE(triangle.contains({8, 8}));
  EXPECT_FALSE(Path().contains({0, 0}));
  EXPECT_TRUE(Path().bounds().isNull());
  EXPECT_FALSE(triangle.contains({NAN, 1}));
}

TEST(PathTest, RoundedRectRoundsOnlyTheChosenCorners) {
  Path p = Path::roundedRect({0, 0, 100, 50}, CornerRadii::only(kCornerTopLeft, 20));
  EXPECT_FALSE(p.contains({2, 2})) << "top-left is rounded";
  EXPECT_TRUE(p.contains({98, 2})) << "top-right is square";
  EXPECT_TRUE(p.contains({2, 48})) << "bottom-left is square";
  EXPECT_TRUE(p.contains({8, 8})) << "inside the arc";

  // Radii larger than half the short side are limited: a capsule.
  Path capsule = Path::roundedRect({0, 0, 100, 20}, 500);
  expectRectNear(capsule.bounds(), {0, 0, 100, 20});
  EXPECT_FALSE(capsule.contains({1, 1}));
  EXPECT_TRUE(capsule.contains({1, 10}));
  EXPECT_TRUE(capsule.contains({50, 1}));
}

TEST(PathTest, BoundsFollowTheCurveNotItsControlPoints) {
  Path cubic;
  cubic.moveTo({0, 0});
  cubic.cubicTo({0, 40}, {40, 40}, {40, 0});  // peaks at y = 30
  expectRectNear(cubic.bounds(), {0, 0, 40, 30});

  Path quad;
  quad.moveTo({0, 0});
  quad.quadTo({10, 20}, {20, 0});  // peaks at y = 10
  expectRectNear(quad.bounds(), {0, 0, 20, 10});

  expectRectNear(Path::ellipse({-5, 10, 30, 20}).bounds(), {-5, 10, 30, 20});
}

TEST(PathTest, ArcsSweepInTheRequestedDirection) {
  // Clockwise on screen from 0 (right) to π/2 (down): the lower-right quarter.
  Path quarter;
  quarter.moveTo({0, 0});
  quarter.addArc({0, 0}, 10, 0, std::numbers::pi / 2, true);
  quarter.close();
  expectRectNear(quarter.bounds(), {0, 0, 10, 10});
  EXPECT_TRUE(quarter.contains({4, 4}));

  // The same angles the other way round cover the other three quarters.
  Path rest;
  rest.moveTo({0, 0});
  rest.addArc({0, 0}, 10, 0, std::numbers::pi / 2, false);
  rest.close();
  expectRectNear(rest.bounds(), {-10, -10, 20, 20});
  EXPECT_FALSE(rest.contains({4, 4}));
  EXPECT_TRUE(rest.contains({-4, 4}));

  // A full turn is a circle; a start past the end wraps instead of drawing nothing.
  Path full;
  full.addArc({5, 5}, 5, 0, 2 * std::numbers::pi, true);
  expectRectNear(full.bounds(), {0, 0, 10, 10});
  Path wrapped;
  wrapped.addArc({0, 0}, 10, std::numbers::pi / 2, 0, true);  // π/2 on round to 2π
  EXPECT_TRUE(wrapped.contains({-5, -1}));

  // An arc added after a point is joined by a line, as an open pie.
  Path pie;
  pie.moveTo({0, 0});
  pie.addArc({0, 0}, 10, 0, std::numbers::pi, true);
  ASSERT_GE(pie.elements().size(), 3u);
  EXPECT_EQ(pie.elements()[1].kind, Path::Kind::kLineTo);
  EXPECT_EQ(pie.elements()[1].points[0], Point(10, 0));
}

TEST(PathTest, SegmentsWithoutACurrentPointStartASubpath) {
  Path p;
  p.lineTo({3, 4});
  EXPECT_EQ(p.elements()[0].kind, Path::Kind::kMoveTo);
  p.close();
  EXPECT_EQ(p.currentPoint(), Point(3, 4));
  p.close();  // nothing more to close
  EXPECT_EQ(p.elements().size(), 2u);
}

TEST(PathTest, TransformMovesEveryPoint) {
  Path p = Path::roundedRect({0, 0, 10, 10}, 3);
  Path moved =
      p.transformed(AffineTransform::translation(5, 0).concat(AffineTransform::scale(2, 1)));
  expectRectNear(moved.bounds(), {10, 0, 20, 10});
  EXPECT_TRUE(moved.contains({25, 5}));
  EXPECT_FALSE(moved.contains({5, 5}));
  Path rotated =
      Path::rect({0, 0, 10, 20}).transformed(AffineTransform::rotation(std::numbers::pi / 2));
  expectRectNear(rotated.bounds(), {-20, 0, 20, 10});
}

}  // namespace
}  // namespace gfx
