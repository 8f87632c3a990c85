#include "gfx/Color.h"

#include <algorithm>
#include <cmath>

namespace gfx {

Color Color::fromHSBA(double hue, double saturation, double brightness, double a) {
  double h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
  double s = clamp(saturation);
  double v = clamp(brightness);
  if (s == 0) return fromRGBA(v, v, v, a);
  double sector = h * 6;
  int i = static_cast<int>(sector) % 6;
  double f = sector - std::floor(sector);
  double p = v * (1 - s);
  double q = v * (1 - s * f);
  double t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      return fromRGBA(v, t, p, a);
    case 1:
      return fromRGBA(q, v, p, a);
    case 2:
      return fromRGBA(p, v, t, a);
    case 3:
      return fromRGBA(p, q, v, a);
    case 4:
      return fromRGBA(t, p, v, a);
    default:
      return fromRGBA(v, p, q, a);
  }
}

double Color::component(size_t i) const {
  if (model_ == Model::kMonochrome) return i == 0 ? c_[0] : (i == 1 ? c_[3] : 0);
  return i < 4 ? c_[i] : 0;
}

Color::HSBA Color::hsba() const {
  double r = c_[0], g = c_[1], b = c_[2];
  double max = std::max({r, g, b});
  double delta = max - std::min({r, g, b});
  HSBA out{0, 0, max, c_[3]};
  if (max <= 0 || delta <= 0) return out;
  out.saturation = delta / max;
  double h;
  if (r == max) {
    h = (g - b) / delta;
  } else if (g == max) {
    h = 2 + (b - r) / delta;
  } else {
    h = 4 + (r - g) / delta;
  }
  h /= 6;
  if (h < 0) h += 1;
  out.hue = h;
  return out;
}

double Color::white() const {
  if (model_ == Model::kMonochrome) return c_[0];
  return 0.2126 * c_[0] + 0.7152 * c_[1] + 0.0722 * c_[2];
}

Color Color::withAlpha(double a) const {
  Color out = *this;
  out.c_[3] = clamp(a);
  return out;
}

}  // namespace gfx
