// Gradient views made and reset in one call, and animated layout passes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Point.h"
#include "ui/view/View.h"

namespace farview::kit {

// The gradient state itself is ui::View's (setDy_colors and the rest).
// Sets the colours, locations, start and end point, in that order.
void dy_addGradientLayerWithColors(ui::View& view, const std::vector<gfx::Color>& colors,
                                   const std::vector<double>& locations, gfx::Point startPoint,
                                   gfx::Point endPoint);
// A new view of type V with that gradient.
template <typename V = ui::View>
std::shared_ptr<V> dy_gradientViewWithColors(const std::vector<gfx::Color>& colors,
                                             const std::vector<double>& locations,
                                             gfx::Point startPoint, gfx::Point endPoint) {
  auto view = std::make_shared<V>();
  dy_addGradientLayerWithColors(*view, colors, locations, startPoint, endPoint);
  return view;
}
// Replaces the gradient with the background colour alone (no colours without one): no locations,
// from (0, 0) to (1, 1).
void removeGradientLayer(ui::View& view);

// Lays the view out inside an animation, then runs `animations` (when given) in the same one: a
// spring (damping 0.7, initial velocity 0.7) when bouncing, else the plain curve; no delay.
// Without a duration: 0.65 s when bouncing, 0.2 s otherwise. `options` are ui::AnimationOptions.
using LayoutAnimations = std::function<void()>;
using LayoutCompletion = std::function<void(bool finished)>;
void animateLayoutIfNeededWithDuration(ui::View& view, double duration, bool bounce,
                                       unsigned options, const LayoutAnimations& animations,
                                       LayoutCompletion completion = nullptr);
void animateLayoutIfNeededWithBounce(ui::View& view, bool bounce, unsigned options,
                                     const LayoutAnimations& animations,
                                     LayoutCompletion completion = nullptr);

}  // namespace farview::kit
