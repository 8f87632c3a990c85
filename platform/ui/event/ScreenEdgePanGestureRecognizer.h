// A pan that starts at an edge of the window and moves inward from it.
#pragma once

#include "ui/event/PanGestureRecognizer.h"

namespace ui {

enum RectEdge : unsigned {
  kRectEdgeNone = 0,
  kRectEdgeTop = 1u << 0,
  kRectEdgeLeft = 1u << 1,
  kRectEdgeBottom = 1u << 2,
  kRectEdgeRight = 1u << 3,
  kRectEdgeAll = kRectEdgeTop | kRectEdgeLeft | kRectEdgeBottom | kRectEdgeRight,
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  // How close to the edge, in points, the finger must land.
  static constexpr double kEdgeZone = 20;

  using PanGestureRecognizer::PanGestureRecognizer;

  unsigned edges() const { return edges_; }
  void setEdges(unsigned edges) { edges_ = edges; }

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  bool acceptsPointerEvent(const Event& event) const override { return false; }
  bool shouldBeginWithTranslation(gfx::Point translation) const override;
  void reset() override;

 private:
  // Movement away from the edge, and along it.
  std::pair<double, double> split(gfx::Point translation) const;

  unsigned edges_ = kRectEdgeNone;
  unsigned edge_ = kRectEdgeNone;  // the edge this gesture started at
};

}  // namespace ui
