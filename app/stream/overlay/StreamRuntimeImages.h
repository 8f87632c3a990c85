// Artwork of the overlay's controls, from the "DodiVava" bundle, and the light tap a control
// gives when a finger lands on it.
#pragma once

#include <optional>
#include <string_view>

#include "gfx/Image.h"

namespace farview {

inline constexpr char kOverlayBundleName[] = "DodiVava";

// The trimmed name's image; while `pressed`, its "_pressed" variant when there is one. Nothing
// for an empty name or a missing image.
std::optional<gfx::Image> StreamRuntimeImageNamed(std::string_view name, bool pressed);

// A new light generator fires once, as each touch-down asks for.
void StreamRuntimeLightImpact();

}  // namespace farview
