/*
 * Narrows a pan to one that starts near a chosen window edge and heads inward. The first touch
 * picks the edge, split() turns movement into inward and along-the-edge parts for it, and those
 * decide whether the pan may begin or must fail. The edge is kept until reset().
 */
#include "ui/event/ScreenEdgePanGestureRecognizer.h"

#include <cmath>

#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

void ScreenEdgePanGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  if (edge_ == kRectEdgeNone && !touches.empty()) {
    auto window = touches.front()->window();
    if (!window) {
      setState(State::kFailed);
      return;
    }
    gfx::Rect b = window->bounds();
    gfx::Point p = windowLocation(*touches.front());
    // The order settles corners: with left and top both chosen, a touch at {5, 5} in a window at
    // the origin counts as left.
    if ((edges_ & kRectEdgeLeft) && p.x - b.minX() <= kEdgeZone) {
      edge_ = kRectEdgeLeft;
    } else if ((edges_ & kRectEdgeRight) && b.maxX() - p.x <= kEdgeZone) {
      edge_ = kRectEdgeRight;
    } else if ((edges_ & kRectEdgeTop) && p.y - b.minY() <= kEdgeZone) {
      edge_ = kRectEdgeTop;
    } else if ((edges_ & kRectEdgeBottom) && b.maxY() - p.y <= kEdgeZone) {
      edge_ = kRectEdgeBottom;
    } else {
      setState(State::kFailed);
      return;
    }
  }
  PanGestureRecognizer::touchesBegan(touches, event);
}

std::pair<double, double> ScreenEdgePanGestureRecognizer::split(gfx::Point t) const {
  switch (edge_) {
    case kRectEdgeLeft:
      return {t.x, t.y};
    case kRectEdgeRight:
      // Moving in from x 395 to 300 is -95, so the sign flips to make inward positive.
      return {-t.x, t.y};
    case kRectEdgeTop:
      return {t.y, t.x};
    case kRectEdgeBottom:
      return {-t.y, t.x};
    default:
      return {0, 0};
  }
}

bool ScreenEdgePanGestureRecognizer::shouldBeginWithTranslation(gfx::Point translation) const {
  auto [inward, along] = split(translation);
  return inward >= kMinimumMovement && inward > std::abs(along);
}

void ScreenEdgePanGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  PanGestureRecognizer::touchesMoved(touches, event);
  // The base class has just handled the move and may have changed the state; only a gesture still
  // undecided can fail here.
  if (state() != State::kPossible) return;
  // Moving along the edge, or back out of it, first is some other gesture.
  auto [inward, along] = split(windowTranslation());
  if (std::abs(along) >= kMinimumMovement || inward <= -kMinimumMovement) {
    setState(State::kFailed);
  }
}

void ScreenEdgePanGestureRecognizer::reset() {
  PanGestureRecognizer::reset();
  edge_ = kRectEdgeNone;
}

}  // namespace ui
