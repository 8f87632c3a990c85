// Pictures of a view or layer and everything under it, as an image or a one-page PDF.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/Image.h"
#include "ui/layer/Layer.h"
#include "ui/view/View.h"

namespace farview::kit {

// The layer and its sublayers in its bounds, as drawn now (pending drawing done first), at the
// main screen's scale; opaque when the layer says it is. Nothing for empty bounds or a canvas
// over the side limit.
std::optional<gfx::Image> snapshotImage(ui::Layer& layer);
// A one-page PDF whose page is the layer's bounds; nothing when no PDF can be made.
std::optional<std::vector<uint8_t>> snapshotPDF(ui::Layer& layer);

// The same for a view's layer.
std::optional<gfx::Image> snapshotImage(ui::View& view);
std::optional<std::vector<uint8_t>> snapshotPDF(ui::View& view);
// With `afterScreenUpdates`, pending layout and drawing are done first; without, the picture is
// the one last drawn.
std::optional<gfx::Image> snapshotImageAfterScreenUpdates(ui::View& view, bool afterScreenUpdates);

}  // namespace farview::kit
