#include "kit/GradientHelpers.h"

#include <utility>

#include "ui/GradientLayer.h"

namespace farview::kit {

namespace {

// Keys for the attached values: the addresses matter, not the contents.
char kColorsKey;
char kLocationsKey;
char kStartPointKey;
char kEndPointKey;

ui::GradientLayer* gradientLayer(ui::View& view) {
  return dynamic_cast<ui::GradientLayer*>(view.layer().get());
}

template <typename T>
void store(ui::View& view, const char& key, std::optional<T> value) {
  view.setAssociatedValue(&key, value ? std::make_shared<T>(std::move(*value)) : nullptr);
}

template <typename T>
std::optional<T> load(const ui::View& view, const char& key) {
  auto value = view.associatedValue<T>(&key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

void setDy_colors(ui::View& view, std::optional<std::vector<gfx::Color>> colors) {
  store(view, kColorsKey, colors);
  if (auto* layer = gradientLayer(view))
    layer->setColors(colors.value_or(std::vector<gfx::Color>{}));
}

std::optional<std::vector<gfx::Color>> dy_colors(const ui::View& view) {
  return load<std::vector<gfx::Color>>(view, kColorsKey);
}

void setDy_locations(ui::View& view, std::optional<std::vector<double>> locations) {
  store(view, kLocationsKey, locations);
  if (auto* layer = gradientLayer(view))
    layer->setLocations(locations.value_or(std::vector<double>{}));
}

std::optional<std::vector<double>> dy_locations(const ui::View& view) {
  return load<std::vector<double>>(view, kLocationsKey);
}

void setDy_startPoint(ui::View& view, gfx::Point point) {
  store(view, kStartPointKey, std::optional(point));
  if (auto* layer = gradientLayer(view)) layer->setStartPoint(point);
}

gfx::Point dy_startPoint(const ui::View& view) {
  return load<gfx::Point>(view, kStartPointKey).value_or(gfx::Point{});
}

void setDy_endPoint(ui::View& view, gfx::Point point) {
  store(view, kEndPointKey, std::optional(point));
  if (auto* layer = gradientLayer(view)) layer->setEndPoint(point);
}

gfx::Point dy_endPoint(const ui::View& view) {
  return load<gfx::Point>(view, kEndPointKey).value_or(gfx::Point{});
}

void dy_addGradientLayerWithColors(ui::View& view, const std::vector<gfx::Color>& colors,
                                   const std::vector<double>& locations, gfx::Point startPoint,
                                   gfx::Point endPoint) {
  setDy_colors(view, colors);
  setDy_locations(view, locations);
  setDy_startPoint(view, startPoint);
  setDy_endPoint(view, endPoint);
}

void removeGradientLayer(ui::View& view) {
  std::vector<gfx::Color> colors;
  if (view.backgroundColor()) colors.push_back(*view.backgroundColor());
  setDy_colors(view, std::move(colors));
  setDy_locations(view, std::nullopt);
  setDy_startPoint(view, {0, 0});
  setDy_endPoint(view, {1, 1});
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
