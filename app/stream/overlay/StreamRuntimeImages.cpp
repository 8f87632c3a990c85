/*
 * Finds overlay artwork by trimmed name in a single bundle and fires one haptic tap on request.
 */
#include "stream/overlay/StreamRuntimeImages.h"

#include <string>

#include "kit/Images.h"
#include "kit/Trim.h"
#include "ui/app/ImpactFeedbackGenerator.h"

namespace farview {

std::optional<gfx::Image> StreamRuntimeImageNamed(std::string_view name, bool pressed) {
  std::string trimmed = kit::trim(name);
  // Tested after trimming, so a blank name can't become a bare "_pressed" lookup.
  if (trimmed.empty()) return std::nullopt;
  if (pressed) {
    if (auto image = kit::dy_imgWithName(trimmed + "_pressed", kOverlayBundleName)) return image;
  }
  return kit::dy_imgWithName(trimmed, kOverlayBundleName);
}

void StreamRuntimeLightImpact() {
  ui::ImpactFeedbackGenerator generator(ui::ImpactFeedbackStyle::kLight);
  generator.impactOccurred();
}

}  // namespace farview
