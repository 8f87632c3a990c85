// Images of the settings overlay: from the program's "StreamRuntime" bundle, else from the top of
// the resources.
#pragma once

#include <optional>
#include <string_view>

#include "gfx/Image.h"

namespace base {
class Bundle;
}

namespace farview {

// No image for an empty name or one found in neither place.
std::optional<gfx::Image> StreamSettingsAssetImage(std::string_view name);
// The same rule over the bundles given: `classBundle` holds "StreamRuntime.bundle".
std::optional<gfx::Image> StreamSettingsAssetImage(std::string_view name,
                                                   const base::Bundle& classBundle,
                                                   const base::Bundle& mainBundle);

}  // namespace farview
