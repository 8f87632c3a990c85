/*
 * Paints a linear gradient over whatever the base layer draws as its own content. The setters
 * store their value and mark the whole bounds for repainting.
 */
#include "ui/layer/GradientLayer.h"

#include "gfx/Context.h"
#include "gfx/Gradient.h"

namespace ui {

void GradientLayer::setColors(std::vector<gfx::Color> colors) {
  colors_ = std::move(colors);
  damage(bounds());
}

void GradientLayer::setLocations(std::vector<double> locations) {
  locations_ = std::move(locations);
  damage(bounds());
}

void GradientLayer::setStartPoint(gfx::Point point) {
  start_ = point;
  damage(bounds());
}

void GradientLayer::setEndPoint(gfx::Point point) {
  end_ = point;
  damage(bounds());
}

void GradientLayer::drawOwnContent(gfx::Context& context) {
  Layer::drawOwnContent(context);
  if (colors_.empty() || bounds().isEmpty()) return;
  const gfx::Rect& b = bounds();
  auto at = [&](gfx::Point unit) {
    // Maps a unit point into the bounds: with bounds (10, 20, 100, 50), the point (0.5, 1) becomes
    // (60, 70).
    return gfx::Point{b.minX() + unit.x * b.width(), b.minY() + unit.y * b.height()};
  };
  context.save();
  context.clipToRect(b);
  context.drawLinearGradient(gfx::Gradient(colors_, locations_), at(start_), at(end_), true, true);
  context.restore();
}

}  // namespace ui
