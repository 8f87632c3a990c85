#include "gfx/Rect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gfx {
namespace {

TEST(RectTest, NegativeSizesAreStandardisedByEveryQuery) {
  const Rect flipped(10, 20, -4, -6);  // covers x 6..10, y 14..20
  EXPECT_EQ(flipped.standardized(), Rect(6, 14, 4, 6));
  EXPECT_EQ(flipped.minX(), 6);
  EXPECT_EQ(flipped.maxX(), 10);
  EXPECT_EQ(flipped.minY(), 14);
  EXPECT_EQ(flipped.maxY(), 20);
  EXPECT_EQ(flipped.width(), 4);
  EXPECT_EQ(flipped.height(), 6);
  EXPECT_EQ(flipped.center(), Point(8, 17));
  EXPECT_TRUE(flipped.contains(Point(6, 14)));
  EXPECT_FALSE(flipped.contains(Point(10, 17)));
  EXPECT_FALSE(flipped.isEmpty());
}

TEST(RectTest, ContainsPointIncludesOnlyTheLeadingEdges) {
  const Rect r(0, 0, 10, 10);
  const struct {
    Point p;
    bool inside;
  } cases[] = {
      {{0, 0}, true},      {{9.99, 9.99}, true}, {{10, 5}, false},  {{5, 10}, false},
      {{-0.01, 5}, false}, {{5, 5}, true},       {{NAN, 5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point(0, 5))) << "no area holds no point";
  EXPECT_FALSE(Rect::null().contains(Point(0, 0)));
}

TEST(RectTest, UnionAndIntersection) {
  const struct {
    Rect a, b, united, common;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {2, 2, 2, 2}, {0, 0, 10, 10}, {2, 2, 2, 2}},
      // Negative sizes work on the covered area.
      {{10, 10, -10, -10}, {15, 15, -10, -10}, {0, 0, 15, 15}, {5, 5, 5, 5}},
      // Sharing an edge meets in a line, not nothing.
      {{0, 0, 10, 10}, {10, 0, 5, 10}, {0, 0, 15, 10}, {10, 0, 0, 10}},
      {{0, 0, 1, 1}, {5, 5, 1, 1}, {0, 0, 6, 6}, Rect::null()},
      {Rect::null(), {1, 2, -3, 4}, {-2, 2, 3, 4}, Rect::null()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.united(c.b), c.united);
    EXPECT_EQ(c.b.united(c.a), c.united);
    EXPECT_EQ(c.a.intersection(c.b), c.common);
    EXPECT_EQ(c.b.intersection(c.a), c.common);
    EXPECT_EQ(c.a.intersects(c.b), !c.common.isEmpty());
  }
}

TEST(RectTest, InsetOffsetAndIntegral) {
  EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
  EXPECT_EQ(Rect(10, 10, -10, -10).insetBy(-1, -1), Rect(-1, -1, 12, 12));
  EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull()) << "insets larger than the size";
  EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(5, 5), Rect(5, 5, 0, 0));

  // Edge insets apply as given: this is the enlarged hit area of a button.
  EXPECT_EQ(Rect(0, 0, 20, 20).inset(EdgeInsets::uniform(-10)), Rect(-10, -10, 40, 40));
  EXPECT_EQ(Rect(0, 0, 20, 20).inset({1, 2, 3, 4}), Rect(2, 1, 14, 16));
  EXPECT_EQ(Rect(0, 0, 4, 4).inset({0, 5, 0, 5}), Rect(5, 0, -6, 4));

  EXPECT_EQ(Rect(1, 2, 3, 4).offsetBy(-1, 1), Rect(0, 3, 3, 4));
  EXPECT_EQ(Rect(0.5, 1.2, 2.1, 0.1).integral(), Rect(0, 1, 3, 1));
  EXPECT_EQ(Rect(2.5, 2.5, -1, -1).integral(), Rect(1, 1, 2, 2));
  EXPECT_TRUE(Rect::null().integral().isNull());
  EXPECT_TRUE(Rect::null().offsetBy(1, 1).isNull());
}

TEST(RectTest, ContainsRect) {
  const Rect outer(0, 0, 10, 10);
  EXPECT_TRUE(outer.contains(Rect(0, 0, 10, 10)));
  EXPECT_TRUE(outer.contains(Rect(9, 9, -9, -9)));
  EXPECT_FALSE(outer.contains(Rect(5, 5, 6, 1)));
  EXPECT_FALSE(outer.contains(Rect::null()));
}

TEST(RectTest, SizeAndInsetHelpers) {
  EXPECT_TRUE(Size(0, 5).isEmpty());
  EXPECT_TRUE(Size(-1, 5).isEmpty());
  EXPECT_TRUE(Size(NAN, 5).isEmpty());
  EXPECT_FALSE(Size(0.1, 5).isEmpty());
  EXPECT_TRUE(EdgeInsets().isZero());
  EXPECT_EQ(EdgeInsets(1, 2, 3, 4).horizontal(), 6);
  EXPECT_EQ(EdgeInsets(1, 2, 3, 4).vertical(), 4);
}

}  // namespace
}  // namespace gfx
