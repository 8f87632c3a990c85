/*
 * Keeps a path with its colours and line style and draws it over the layer's ordinary content.
 * Setters for what the extent is computed from make their change inside changeGeometry, as does
 * the line cap, while fill, join and dashes just damage the current extent.
 */
#include "ui/layer/ShapeLayer.h"

#include <algorithm>

namespace ui {

void ShapeLayer::setPath(const std::optional<gfx::Path>& path) {
  changeGeometry([&] { path_ = path; });
}

void ShapeLayer::setFillColor(const std::optional<gfx::Color>& color) {
  fill_ = color;
  damage(contentExtent());
}

void ShapeLayer::setStrokeColor(const std::optional<gfx::Color>& color) {
  changeGeometry([&] { stroke_ = color; });
}

// A negative width becomes 0, which draws no stroke.
void ShapeLayer::setLineWidth(double width) {
  changeGeometry([&] { lineWidth_ = std::max(0.0, width); });
}

void ShapeLayer::setLineJoin(gfx::LineJoin join) {
  join_ = join;
  damage(contentExtent());
}

void ShapeLayer::setLineCap(gfx::LineCap cap) {
  changeGeometry([&] { cap_ = cap; });
}

void ShapeLayer::setLineDashPattern(std::vector<double> pattern) {
  dash_ = std::move(pattern);
  damage(contentExtent());
}

gfx::Rect ShapeLayer::contentExtent() const {
  if (!path_ || path_->isEmpty()) return bounds();
  gfx::Rect extent = path_->bounds();
  // Miter joins and square caps reach furthest; the default miter limit is 10 half-widths.
  if (stroke_) extent = extent.insetBy(-lineWidth_ * 5 - 1, -lineWidth_ * 5 - 1);
  return extent;
}

void ShapeLayer::drawOwnContent(gfx::Context& context) {
  Layer::drawOwnContent(context);
  if (!path_ || path_->isEmpty()) return;
  // Saved and restored so that the colours and line settings do not carry over to later drawing.
  context.save();
  if (fill_) {
    context.setFillColor(*fill_);
    context.fillPath(*path_);
  }
  if (stroke_ && lineWidth_ > 0) {
    context.setStrokeColor(*stroke_);
    context.setLineWidth(lineWidth_);
    context.setLineJoin(join_);
    context.setLineCap(cap_);
    context.setLineDash(0, dash_);
    context.strokePath(*path_);
  }
  context.restore();
}

}  // namespace ui
