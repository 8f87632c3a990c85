#include "kit/ColorHelpers.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gfx/Context.h"

namespace farview::kit {
namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : (v == v ? v : 0); }
uint32_t byte(double v) { return static_cast<uint32_t>(clamp01(v) * 255) & 0xff; }

double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

void DY_RGB2HSL(double red, double green, double blue, double* hue, double* saturation,
                double* lightness) {
  double r = clamp01(red), g = clamp01(green), b = clamp01(blue);
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  double delta = max - min, sum = max + min;
  *lightness = sum / 2;
  if (delta == 0) {
    *hue = 0;
    *saturation = 0;
    return;
  }
  *saturation = sum < 1 ? delta / sum : delta / (2 - sum);
  double h = r == max ? (g - b) / delta : g == max ? 2 + (b - r) / delta : 4 + (r - g) / delta;
  h /= 6;
  if (h < 0) h += 1;
  *hue = h;
}

gfx::Color colorWithRGB(uint32_t rgb) { return colorWithRGB(rgb, 1); }

gfx::Color colorWithRGBA(uint32_t rgba) {
  return gfx::Color::fromRGBA(((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0,
                              ((rgba >> 8) & 0xff) / 255.0, (rgba & 0xff) / 255.0);
}

gfx::Color colorWithRGB(uint32_t rgb, double alpha) {
  return gfx::Color::fromRGBA(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                              (rgb & 0xff) / 255.0, alpha);
}

gfx::Color colorWithHueSaturationLightness(double hue, double saturation, double lightness,
                                           double alpha) {
  double h = hue - std::floor(hue), s = clamp01(saturation), l = clamp01(lightness);
  if (s == 0) return gfx::Color::fromRGBA(l, l, l, alpha);
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  return gfx::Color::fromRGBA(hueToChannel(p, q, h + 1.0 / 3), hueToChannel(p, q, h),
                              hueToChannel(p, q, h - 1.0 / 3), alpha);
}

uint32_t rgbValue(const gfx::Color& color) {
  return byte(color.red()) << 16 | byte(color.green()) << 8 | byte(color.blue());
}

uint32_t rgbaValue(const gfx::Color& color) {
  return byte(color.red()) << 24 | byte(color.green()) << 16 | byte(color.blue()) << 8 |
         byte(color.alpha());
}

std::optional<std::string> hexStringWithAlpha(const gfx::Color& color, bool withAlpha) {
  // Grey colours carry one value for all three channels, as their components say.
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x", byte(color.red()), byte(color.green()),
                byte(color.blue()));
  std::string out = text;
  if (withAlpha) {
    std::snprintf(text, sizeof text, "%02lx",
                  static_cast<unsigned long>(clamp01(color.alpha()) * 255 + 0.5));
    out += text;
  }
  return out;
}

std::string hexString(const gfx::Color& color) { return *hexStringWithAlpha(color, false); }
std::string hexStringWithAlpha(const gfx::Color& color) {
  return *hexStringWithAlpha(color, true);
}

gfx::Color colorByAddColor(const gfx::Color& color, const gfx::Color& top, gfx::BlendMode mode) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  {
    gfx::Context context(cr);
    context.setFillColor(color);
    context.fillRect({0, 0, 1, 1});
    context.setBlendMode(mode);
    context.setFillColor(top);
    context.fillRect({0, 0, 1, 1});
  }
  cairo_surface_flush(surface);
  // Cairo keeps premultiplied B, G, R, A in a native-endian word; an 8-bit RGBA bitmap holds the
  // same premultiplied bytes, which are read back as they are.
  uint32_t pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return gfx::Color::fromRGBA(((pixel >> 16) & 0xff) / 255.0, ((pixel >> 8) & 0xff) / 255.0,
                              (pixel & 0xff) / 255.0, ((pixel >> 24) & 0xff) / 255.0);
}

gfx::Color colorByChangeHue(const gfx::Color& color, double hue, double saturation,
                            double brightness, double alpha) {
  gfx::Color::HSBA hsba = color.hsba();
  double h = hsba.hue + hue;
  h -= std::trunc(h);
  if (h < 0) h += 1;
  return gfx::Color::fromHSBA(h, clamp01(hsba.saturation + saturation),
                              clamp01(hsba.brightness + brightness), clamp01(hsba.alpha + alpha));
}

bool getHueSaturationLightnessAlpha(const gfx::Color& color, double* hue, double* saturation,
                                    double* lightness, double* alpha) {
  DY_RGB2HSL(color.red(), color.green(), color.blue(), hue, saturation, lightness);
  *alpha = color.alpha();
  return true;
}

int colorSpaceModel(const gfx::Color& color) {
  return color.model() == gfx::Color::Model::kMonochrome ? 0 : 1;
}

std::string colorSpaceString(const gfx::Color& color) {
  return colorSpaceString(colorSpaceModel(color));
}

std::string colorSpaceString(int model) {
  static const char* const kNames[] = {
      "kCGColorSpaceModelUnknown", "kCGColorSpaceModelMonochrome", "kCGColorSpaceModelRGB",
      "kCGColorSpaceModelCMYK",    "kCGColorSpaceModelLab",        "kCGColorSpaceModelDeviceN",
      "kCGColorSpaceModelIndexed", "kCGColorSpaceModelPattern"};
  if (model < -1 || model > 6) return "ColorSpaceInvalid";
  return kNames[model + 1];
}

}  // namespace farview::kit
