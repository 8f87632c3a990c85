#include "kit/GradientHelpers.h"

#include <utility>

namespace farview::kit {

void dy_addGradientLayerWithColors(ui::View& view, const std::vector<gfx::Color>& colors,
                                   const std::vector<double>& locations, gfx::Point startPoint,
                                   gfx::Point endPoint) {
  view.setDy_colors(colors);
  view.setDy_locations(locations);
  view.setDy_startPoint(startPoint);
  view.setDy_endPoint(endPoint);
}

void removeGradientLayer(ui::View& view) {
  std::vector<gfx::Color> colors;
  if (view.backgroundColor()) colors.push_back(*view.backgroundColor());
  view.setDy_colors(std::move(colors));
  view.setDy_locations(std::nullopt);
  view.setDy_startPoint({0, 0});
  view.setDy_endPoint({1, 1});
}

void animateLayoutIfNeededWithDuration(ui::View& view, double duration, bool bounce,
                                       unsigned options, const LayoutAnimations& animations,
                                       LayoutCompletion completion) {
  // Runs inside the animation call, while the caller still holds the view.
  auto changes = [&view, &animations] {
    view.layoutIfNeeded();
    if (animations) animations();
  };
  if (bounce) {
    ui::View::animateWithSpring(duration, 0, 0.7, 0.7, options, changes, std::move(completion));
  } else {
    ui::View::animate(duration, 0, options, changes, std::move(completion));
  }
}

void animateLayoutIfNeededWithBounce(ui::View& view, bool bounce, unsigned options,
                                     const LayoutAnimations& animations,
                                     LayoutCompletion completion) {
  animateLayoutIfNeededWithDuration(view, bounce ? 0.65 : 0.2, bounce, options, animations,
                                    std::move(completion));
}

}  // namespace farview::kit
