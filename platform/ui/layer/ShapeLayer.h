// A layer that draws a path, filled and stroked, in its bounds coordinates.
#pragma once

#include <optional>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Path.h"
#include "ui/layer/Layer.h"

namespace ui {

// The path may reach outside the layer's bounds; contentExtent reports how far.
class ShapeLayer : public Layer {
 public:
  const std::optional<gfx::Path>& path() const { return path_; }
  // With no path or an empty one, only the ordinary layer content is drawn and the extent falls
  // back to the bounds.
  void setPath(const std::optional<gfx::Path>& path);
  // Fills by the path's own fill rule; none leaves the inside empty.
  const std::optional<gfx::Color>& fillColor() const { return fill_; }
  void setFillColor(const std::optional<gfx::Color>& color);
  const std::optional<gfx::Color>& strokeColor() const { return stroke_; }
  void setStrokeColor(const std::optional<gfx::Color>& color);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width);
  gfx::LineJoin lineJoin() const { return join_; }
  void setLineJoin(gfx::LineJoin join);
  gfx::LineCap lineCap() const { return cap_; }
  void setLineCap(gfx::LineCap cap);
  const std::vector<double>& lineDashPattern() const { return dash_; }
  // Takes the pattern by value and moves it in; drawing starts it at phase 0.
  void setLineDashPattern(std::vector<double> pattern);

 protected:
  void drawOwnContent(gfx::Context& context) override;
  // Must cover all that drawOwnContent paints for the path, stroke included, because the setters
  // damage this area.
  gfx::Rect contentExtent() const override;

 private:
  std::optional<gfx::Path> path_;
  // A path set on a new layer is filled black until the fill is changed or cleared.
  std::optional<gfx::Color> fill_ = gfx::Color::kBlack;
  // Empty at first, so the line settings below have no visible effect until a stroke colour is
  // set.
  std::optional<gfx::Color> stroke_;
  double lineWidth_ = 1;
  gfx::LineJoin join_ = gfx::LineJoin::kMiter;
  gfx::LineCap cap_ = gfx::LineCap::kButt;
  std::vector<double> dash_;
};

}  // namespace ui
