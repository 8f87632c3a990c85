#include "gfx/Gradient.h"

#include <algorithm>

namespace gfx {

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations) {
  const bool even = locations.size() != colors.size();
  for (size_t i = 0; i < colors.size(); ++i) {
    double at = even ? (colors.size() == 1 ? 0 : static_cast<double>(i) / (colors.size() - 1))
                     : std::clamp(locations[i], 0.0, 1.0);
    stops_.push_back({at, colors[i]});
  }
}

}  // namespace gfx
