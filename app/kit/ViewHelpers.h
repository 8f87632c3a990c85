// Effective visibility, the owning controller, subtree walks and
// point conversion across windows for views; sublayer removal and presets for layers.
#pragma once

#include <functional>
#include <memory>

#include "gfx/Color.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "ui/controller/ViewController.h"
#include "ui/layer/Layer.h"
#include "ui/view/View.h"

namespace farview::kit {

// Views.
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
// Removes the last sublayer until none is left.
void removeAllSublayers(ui::Layer& layer);
void setLayerShadow(ui::Layer& layer, const gfx::Color& color, gfx::Size offset, double radius);

}  // namespace farview::kit
