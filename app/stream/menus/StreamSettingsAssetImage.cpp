/*
 * Finds the overlay's images in the nested bundle or the main one. Both overloads reject an empty
 * name and leave the search to the kit; one lets it locate the nested bundle by name, while the
 * other opens that bundle once and passes it on.
 */
#include "stream/menus/StreamSettingsAssetImage.h"

#include <memory>

#include "base/Bundle.h"
#include "kit/Images.h"

namespace farview {

namespace {

constexpr std::string_view kBundleName = "StreamRuntime";

}  // namespace

std::optional<gfx::Image> StreamSettingsAssetImage(std::string_view name,
                                                   const base::Bundle& classBundle,
                                                   const base::Bundle& mainBundle) {
  if (name.empty()) return std::nullopt;
  return kit::dy_imgWithName(name, kBundleName, classBundle, mainBundle);
}

std::optional<gfx::Image> StreamSettingsAssetImage(std::string_view name) {
  // The overlay's bundle is looked up once; a thread-safe static does it.
  static const std::shared_ptr<base::Bundle> bundle = [] {
    auto main = base::Bundle::mainBundle();
    auto nested = main->bundleNamed(kBundleName);
    // When there is no nested bundle, the main one takes its place, so the dereference below still
    // has a bundle to use.
    return nested ? nested : main;
  }();
  if (name.empty()) return std::nullopt;
  return kit::dy_imgWithName(name, {}, *bundle, *base::Bundle::mainBundle());
}

}  // namespace farview
