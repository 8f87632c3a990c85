// Images the screens use: artwork from the resource bundles shipped beside the program, plain
// colour swatches and tinted copies.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "gfx/Size.h"

namespace base {
class Bundle;
}

namespace farview::kit {

// The image `name` from the nested bundle "<bundleName>.bundle" of the program's resources (the
// resources themselves when the name is empty or there is no such bundle), else from the top of
// the resources; at the main screen's scale. Every class of the program lives in one bundle, so
// unlike the phone original there is no class to name.
std::optional<gfx::Image> dy_imgWithName(std::string_view name, std::string_view bundleName);
// The same rule over the bundles given: `classBundle` holds the nested bundles, `mainBundle` is
// the fallback.
std::optional<gfx::Image> dy_imgWithName(std::string_view name, std::string_view bundleName,
                                         const base::Bundle& classBundle,
                                         const base::Bundle& mainBundle);

// Bundle images are decoded once per file and scale and kept for the life of the process (the
// artwork is a fixed, small set), as are the main bundle's answers by name and screen scale. How
// many decodes have happened, and forgetting them all, for tests.
size_t decodedImageCountForTesting();
void clearDecodedImagesForTesting();

// A 1 x 1 point image of `color`, for stretching over a background.
gfx::Image imageWithColor(const gfx::Color& color);
// `size` points of `color` at scale 1; nothing unless both sides are greater than 0.
std::optional<gfx::Image> imageWithColor(const gfx::Color& color, gfx::Size size);

// `color` wherever `image` has coverage, with the image's transparency, at the main screen's
// scale.
gfx::Image imageByTintColor(const gfx::Image& image, const gfx::Color& color);

}  // namespace farview::kit
