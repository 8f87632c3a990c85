// Frame geometry by component, effective visibility, the owning controller, subtree walks and
// point conversion across windows for views; frame geometry and presets for layers.
#pragma once

#include <functional>
#include <memory>

#include "gfx/Color.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace farview::kit {

// Views. Each setter reads the frame (or centre), changes one part and writes it back. The min
// setters move the origin; the max setters move it to v - width (or height), so that the far
// edge lands on v.
double x(const ui::View& view);
double y(const ui::View& view);
void setY(ui::View& view, double y);
void setWidth(ui::View& view, double width);
void setHeight(ui::View& view, double height);
gfx::Size size(const ui::View& view);
void setSize(ui::View& view, gfx::Size size);
gfx::Point origin(const ui::View& view);
void setOrigin(ui::View& view, gfx::Point origin);
double centerX(const ui::View& view);
void setCenterX(ui::View& view, double x);
double centerY(const ui::View& view);
void setCenterY(ui::View& view, double y);
double minX(const ui::View& view);
double minY(const ui::View& view);
double maxX(const ui::View& view);
double maxY(const ui::View& view);
void setMinX(ui::View& view, double v);
void setMinY(ui::View& view, double v);
void setMaxX(ui::View& view, double v);
void setMaxY(ui::View& view, double v);

// Removes the last subview until none is left.
void removeAllSubviews(ui::View& view);
// The first controller whose root view is this view or one of its superviews.
std::shared_ptr<ui::ViewController> viewController(const ui::View& view);
// The first controller on the responder chain.
std::shared_ptr<ui::ViewController> belongVC(const ui::View& view);
// The product of the alphas up to the window; 0 when any of them is hidden or there is no window.
double visibleAlpha(const ui::View& view);
// Depth first over the subtree, starting at level 1 for the direct subviews.
using TraversalVisitor = std::function<void(ui::View&, int level)>;
void traversing(ui::View& view, const TraversalVisitor& visitor = {});
void traversingSubView(ui::View& view, int level, const TraversalVisitor& visitor = {});
// Conversions that also work between views of different windows. A null view means the
// receiver's window (for a window: the screen).
gfx::Point convertPointToViewOrWindow(const ui::View& from, gfx::Point point, const ui::View* to);
gfx::Point convertPointFromViewOrWindow(const ui::View& to, gfx::Point point,
                                        const ui::View* from);
gfx::Rect convertRectToViewOrWindow(const ui::View& from, const gfx::Rect& rect,
                                    const ui::View* to);
gfx::Rect convertRectFromViewOrWindow(const ui::View& to, const gfx::Rect& rect,
                                      const ui::View* from);
// Shadow colour, offset and radius as given, opacity 1, rasterised at the screen's scale.
void setLayerShadow(ui::View& view, const gfx::Color& color, gfx::Size offset, double radius);

// Layers.
double left(const ui::Layer& layer);
void setLeft(ui::Layer& layer, double v);
double top(const ui::Layer& layer);
void setTop(ui::Layer& layer, double v);
double right(const ui::Layer& layer);
void setRight(ui::Layer& layer, double v);
double bottom(const ui::Layer& layer);
void setBottom(ui::Layer& layer, double v);
double width(const ui::Layer& layer);
void setWidth(ui::Layer& layer, double v);
double height(const ui::Layer& layer);
void setHeight(ui::Layer& layer, double v);
gfx::Point center(const ui::Layer& layer);
void setCenter(ui::Layer& layer, gfx::Point v);
double centerX(const ui::Layer& layer);
void setCenterX(ui::Layer& layer, double v);
double centerY(const ui::Layer& layer);
void setCenterY(ui::Layer& layer, double v);
gfx::Point origin(const ui::Layer& layer);
void setOrigin(ui::Layer& layer, gfx::Point v);
gfx::Size frameSize(const ui::Layer& layer);
void setFrameSize(ui::Layer& layer, gfx::Size v);
// Removes the last sublayer until none is left.
void removeAllSublayers(ui::Layer& layer);
void setLayerShadow(ui::Layer& layer, const gfx::Color& color, gfx::Size offset, double radius);

}  // namespace farview::kit
