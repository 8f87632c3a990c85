// Test helper: a colour's four channels within a tolerance (rendering rounds them a little).
#pragma once

#include <gtest/gtest.h>

#include "gfx/Color.h"

namespace gfx {

inline void expectColorNear(const Color& actual, const Color& expected,
                            double tolerance = 1.5 / 255) {
  EXPECT_NEAR(actual.red(), expected.red(), tolerance);
  EXPECT_NEAR(actual.green(), expected.green(), tolerance);
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
  EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

}  // namespace gfx
