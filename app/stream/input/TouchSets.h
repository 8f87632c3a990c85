// Small helpers over a gesture's touches, shared by the touch handlers.
#pragma once

#include <algorithm>

#include "gfx/Point.h"
#include "ui/event/Touch.h"

namespace farview {

inline gfx::Point touchMidpoint(gfx::Point a, gfx::Point b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

inline bool containsTouch(const ui::Touches& touches, const ui::Touch* touch) {
  return std::any_of(touches.begin(), touches.end(),
                     [&](const auto& t) { return t.get() == touch; });
}

}  // namespace farview
