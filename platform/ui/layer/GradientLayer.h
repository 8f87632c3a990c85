// A layer that fills its bounds with a linear gradient. The start and end points are in unit
// coordinates of the bounds; beyond them the end colours continue.
#pragma once

#include <vector>

#include "gfx/Color.h"
#include "ui/layer/Layer.h"

namespace ui {

class GradientLayer : public Layer {
 public:
  const std::vector<gfx::Color>& colors() const { return colors_; }
  void setColors(std::vector<gfx::Color> colors);
  // Stop positions 0..1, one per colour; empty spreads the colours evenly.
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> locations);
  gfx::Point startPoint() const { return start_; }
  void setStartPoint(gfx::Point point);
  gfx::Point endPoint() const { return end_; }
  void setEndPoint(gfx::Point point);

 protected:
  void drawOwnContent(gfx::Context& context) override;

 private:
  std::vector<gfx::Color> colors_;
  std::vector<double> locations_;
  gfx::Point start_{0.5, 0};
  gfx::Point end_{0.5, 1};
};

}  // namespace ui
