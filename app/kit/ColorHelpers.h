// Colour notations: packed integers, hexadecimal text, RGB, HSB and HSL, blends and shifts.
// Colours are grey or RGB (gfx::Color), so every colour has an RGB form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gfx/BlendMode.h"
#include "gfx/Color.h"

namespace farview::kit {

// Hue, saturation and lightness of clamped red, green and blue; hue in turns.
void DY_RGB2HSL(double red, double green, double blue, double* hue, double* saturation,
                double* lightness);

// 8-bit channels, as design specs give them; usable in constant initialisers.
constexpr gfx::Color rgb255(int red, int green, int blue, double alpha = 1) {
  return gfx::Color::fromRGBA(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

gfx::Color colorWithRGB(uint32_t rgb);    // 0x00RRGGBB, opaque
gfx::Color colorWithRGBA(uint32_t rgba);  // 0xRRGGBBAA
gfx::Color colorWithRGB(uint32_t rgb, double alpha);
gfx::Color colorWithHueSaturationLightness(double hue, double saturation, double lightness,
                                           double alpha);

uint32_t rgbValue(const gfx::Color& color);   // channels × 255, truncated
uint32_t rgbaValue(const gfx::Color& color);
// "rrggbb", with "aa" (alpha rounded) when asked.
std::optional<std::string> hexStringWithAlpha(const gfx::Color& color, bool withAlpha);
std::string hexString(const gfx::Color& color);
std::string hexStringWithAlpha(const gfx::Color& color);

// `top` painted over `color` with the blend mode, read back from one 8-bit pixel.
gfx::Color colorByAddColor(const gfx::Color& color, const gfx::Color& top, gfx::BlendMode mode);
// Hue wraps into [0, 1); the others are clamped.
gfx::Color colorByChangeHue(const gfx::Color& color, double hue, double saturation,
                            double brightness, double alpha);
bool getHueSaturationLightnessAlpha(const gfx::Color& color, double* hue, double* saturation,
                                    double* lightness, double* alpha);

// The colour-space model code (0 monochrome, 1 RGB) and its name.
int colorSpaceModel(const gfx::Color& color);
std::string colorSpaceString(const gfx::Color& color);
std::string colorSpaceString(int model);

}  // namespace farview::kit
