// A font: family, size in points and weight. The system font is Noto Sans CJK SC, which covers
// the Chinese the app shows as well as Latin text; weights the family lacks resolve to the
// nearest face it has.
#pragma once

#include <string>

namespace gfx {

enum class FontWeight {
  kUltraLight,
  kThin,
  kLight,
  kRegular,
  kMedium,
  kSemibold,
  kBold,
  kHeavy,
  kBlack
};

class Font {
 public:
  static constexpr const char* kSystemFamily = "Noto Sans CJK SC";

  Font(std::string family, double pointSize, FontWeight weight = FontWeight::kRegular);
  static Font system(double pointSize, FontWeight weight = FontWeight::kRegular);
  static Font boldSystem(double pointSize) { return system(pointSize, FontWeight::kBold); }

  friend bool operator==(const Font&, const Font&) = default;

  const std::string& family() const { return family_; }
  double pointSize() const { return size_; }
  FontWeight weight() const { return weight_; }
  Font withSize(double pointSize) const { return Font(family_, pointSize, weight_); }
  Font withWeight(FontWeight weight) const { return Font(family_, size_, weight); }

  // Metrics of the face this font resolves to, in points. The descender is negative (below the
  // baseline); the line height is the distance between baselines of unspaced lines, the same
  // height a one-line TextLayout in this font has.
  double ascender() const;
  double descender() const;
  double lineHeight() const;

 private:
  std::string family_;
  double size_;
  FontWeight weight_;
};

}  // namespace gfx
