// A colour with straight (not premultiplied) components in 0..1, in one of two models: a grey
// level plus alpha, or red, green, blue plus alpha. The model is kept because callers ask for the
// component count and format grey colours differently; every colour converts to RGB and HSB.
#pragma once

#include <array>
#include <cstddef>

namespace gfx {

class Color {
 public:
  enum class Model { kMonochrome, kRGB };

  struct RGBA {
    double red, green, blue, alpha;
  };
  struct HSBA {
    double hue, saturation, brightness, alpha;  // hue in turns, 0..1
  };

  // Clear: grey 0 at alpha 0.
  constexpr Color() = default;

  // Components outside 0..1 are clamped.
  static constexpr Color fromRGBA(double r, double g, double b, double a = 1) {
    return Color(Model::kRGB, {clamp(r), clamp(g), clamp(b), clamp(a)});
  }
  static constexpr Color fromWhite(double white, double a = 1) {
    return Color(Model::kMonochrome, {clamp(white), clamp(white), clamp(white), clamp(a)});
  }
  // Hue is taken modulo 1, so 1.25 and -0.75 both mean 0.25.
  static Color fromHSBA(double hue, double saturation, double brightness, double a = 1);

  // Named colours. The greys are monochrome, as the platform's are.
  static const Color kClear, kBlack, kWhite, kGray, kLightGray, kDarkGray, kRed, kGreen, kBlue,
      kCyan, kYellow, kMagenta, kOrange, kPurple, kBrown;

  friend constexpr bool operator==(const Color&, const Color&) = default;

  Model model() const { return model_; }
  // 2 for monochrome (white, alpha), 4 for RGB (red, green, blue, alpha).
  size_t componentCount() const { return model_ == Model::kMonochrome ? 2 : 4; }
  double component(size_t i) const;

  double red() const { return c_[0]; }
  double green() const { return c_[1]; }
  double blue() const { return c_[2]; }
  double alpha() const { return c_[3]; }
  RGBA rgba() const { return {c_[0], c_[1], c_[2], c_[3]}; }
  HSBA hsba() const;
  // The grey level: the colour's own for monochrome, the Rec. 709 luma for RGB.
  double white() const;

  Color withAlpha(double a) const;
  // The same colour in the RGB model.
  Color toRGB() const { return fromRGBA(c_[0], c_[1], c_[2], c_[3]); }

 private:
  static constexpr double clamp(double v) { return v < 0 ? 0 : (v > 1 ? 1 : (v == v ? v : 0)); }
  constexpr Color(Model m, std::array<double, 4> c) : model_(m), c_(c) {}

  Model model_ = Model::kMonochrome;
  // Always red, green, blue, alpha (equal greys for monochrome), so drawing never branches.
  std::array<double, 4> c_{0, 0, 0, 0};
};

inline constexpr Color Color::kClear = Color::fromWhite(0, 0);
inline constexpr Color Color::kBlack = Color::fromWhite(0);
inline constexpr Color Color::kWhite = Color::fromWhite(1);
inline constexpr Color Color::kGray = Color::fromWhite(0.5);
inline constexpr Color Color::kLightGray = Color::fromWhite(2.0 / 3.0);
inline constexpr Color Color::kDarkGray = Color::fromWhite(1.0 / 3.0);
inline constexpr Color Color::kRed = Color::fromRGBA(1, 0, 0);
inline constexpr Color Color::kGreen = Color::fromRGBA(0, 1, 0);
inline constexpr Color Color::kBlue = Color::fromRGBA(0, 0, 1);
inline constexpr Color Color::kCyan = Color::fromRGBA(0, 1, 1);
inline constexpr Color Color::kYellow = Color::fromRGBA(1, 1, 0);
inline constexpr Color Color::kMagenta = Color::fromRGBA(1, 0, 1);
inline constexpr Color Color::kOrange = Color::fromRGBA(1, 0.5, 0);
inline constexpr Color Color::kPurple = Color::fromRGBA(0.5, 0, 0.5);
inline constexpr Color Color::kBrown = Color::fromRGBA(0.6, 0.4, 0.2);

}  // namespace gfx
