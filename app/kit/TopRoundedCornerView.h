// A panel whose top corners are rounded: its background colour fills a shape with the top-left
// and top-right corners rounded by 8 points, so the view itself stays clear.
#pragma once

#include <memory>

#include "kit/BaseView.h"
#include "ui/layer/ShapeLayer.h"

namespace farview {

class TopRoundedCornerView : public BaseView {
 public:
  static constexpr double kCornerRadius = 8;

  explicit TopRoundedCornerView(const gfx::Rect& frame = {});

  // Fills the rounded shape; the view's own background stays clear.
  void setBackgroundColor(const std::optional<gfx::Color>& color) override;
  void layoutSubviews() override;

  ui::ShapeLayer& shapeLayer() const { return static_cast<ui::ShapeLayer&>(*layer()); }
};

}  // namespace farview
