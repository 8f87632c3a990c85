// Shortcuts for the look of a view's layer that the overlay controls set in one call.
#pragma once

#include <optional>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/view/View.h"

namespace farview::kit {

// Rounds the corners, clipping to them when the radius is positive. Corner radius and border
// width share the clipping switch: whichever was set last decides it.
void setCornerRadius(ui::View& view, double radius);
// Draws a border, clipping to the bounds when the width is positive.
void setBorderWidth(ui::View& view, double width);
void setBorderColor(ui::View& view, const gfx::Color& color);
// Shows `image` as the layer's contents, drawn at the main screen's scale.
void setContents(ui::View& view, const std::optional<gfx::Image>& image);

}  // namespace farview::kit
