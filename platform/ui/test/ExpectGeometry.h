// Test helpers: points and rectangles compared within a tolerance (layout works in doubles).
#pragma once

#include <gtest/gtest.h>

#include "gfx/Point.h"
#include "gfx/Rect.h"

namespace ui::test {

inline void expectPoint(gfx::Point actual, gfx::Point expected, double tolerance = 1e-6) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

inline void expectRect(const gfx::Rect& actual, const gfx::Rect& expected,
                       double tolerance = 1e-6) {
  EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
  EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
  EXPECT_NEAR(actual.width(), expected.width(), tolerance);
  EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

}  // namespace ui::test
