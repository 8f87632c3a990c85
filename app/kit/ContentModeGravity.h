// Translations between a view's content mode and a layer's contents gravity, so that a layer's
// image can be placed the way a view's would be.
#pragma once

#include <optional>

#include "ui/layer/Layer.h"
#include "ui/view/View.h"

namespace farview::kit {

// No gravity gives scale-to-fill.
ui::ContentMode DYCAGravityToUIViewContentMode(std::optional<ui::ContentsGravity> gravity);
// Redraw, and any value past the last mode, give resize.
ui::ContentsGravity DYUIViewContentModeToCAGravity(ui::ContentMode mode);

// A layer's contents gravity read and written as a content mode.
ui::ContentMode contentMode(const ui::Layer& layer);
void setContentMode(ui::Layer& layer, ui::ContentMode mode);

}  // namespace farview::kit
