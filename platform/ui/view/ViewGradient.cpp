// A view's gradient colouring, kept with the view as attached values.
#include <utility>

#include "ui/layer/GradientLayer.h"
#include "ui/view/View.h"

namespace ui {

namespace {

// Keys for the attached values: the addresses matter, not the contents.
char kColorsKey;
char kLocationsKey;
char kStartPointKey;
char kEndPointKey;

// Null when the view's layer is of another kind; the setters then keep the attached value and skip
// the layer.
GradientLayer* gradientLayer(View& view) {
  return dynamic_cast<GradientLayer*>(view.layer().get());
}

// An empty optional is passed on as a null pointer, and load() reports a null pointer as an empty
// optional.
template <typename T>
void store(View& view, const char& key, std::optional<T> value) {
  view.setAssociatedValue(&key, value ? std::make_shared<T>(std::move(*value)) : nullptr);
}

// Returns a copy, so changing the result alters neither the attached value nor the layer.
template <typename T>
std::optional<T> load(const View& view, const char& key) {
  auto value = view.associatedValue<T>(&key);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

void View::setDy_colors(std::optional<std::vector<gfx::Color>> colors) {
  // Passed by copy and not moved, because the optional is read again below for the layer, which
  // gets an empty list when there is no value.
  store(*this, kColorsKey, colors);
  if (auto* layer = gradientLayer(*this))
    layer->setColors(colors.value_or(std::vector<gfx::Color>{}));
}

std::optional<std::vector<gfx::Color>> View::dy_colors() const {
  return load<std::vector<gfx::Color>>(*this, kColorsKey);
}

void View::setDy_locations(std::optional<std::vector<double>> locations) {
  store(*this, kLocationsKey, locations);
  if (auto* layer = gradientLayer(*this))
    layer->setLocations(locations.value_or(std::vector<double>{}));
}

std::optional<std::vector<double>> View::dy_locations() const {
  return load<std::vector<double>>(*this, kLocationsKey);
}

void View::setDy_startPoint(gfx::Point point) {
  store(*this, kStartPointKey, std::optional(point));
  if (auto* layer = gradientLayer(*this)) layer->setStartPoint(point);
}

// Reads the attached value and not the layer, so a point set while the layer is no gradient layer
// is still returned, and one never set reads as gfx::Point{}.
gfx::Point View::dy_startPoint() const {
  return load<gfx::Point>(*this, kStartPointKey).value_or(gfx::Point{});
}

void View::setDy_endPoint(gfx::Point point) {
  store(*this, kEndPointKey, std::optional(point));
  if (auto* layer = gradientLayer(*this)) layer->setEndPoint(point);
}

gfx::Point View::dy_endPoint() const {
  return load<gfx::Point>(*this, kEndPointKey).value_or(gfx::Point{});
}

}  // namespace ui
