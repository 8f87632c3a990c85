// The older settings panels' button: background colour, border colour, border width and title
// font kept per control state, applied whenever the state changes. A state with no entries of
// its own keeps the colours and border it had; only its font falls back to the normal state's.
// Entries marked animated change over a quarter second.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/control/Button.h"

namespace farview {

// The platform's orange, the panels' accent.
inline constexpr gfx::Color kSystemOrange = gfx::Color::fromRGBA(1, 149 / 255.0, 0);

class StreamMenuButton : public ui::Button {
 public:
  static constexpr double kAnimationDuration = 0.25;
  static constexpr char kBorderColorAnimationKey[] = "borderColorAnimationKey";
  static constexpr char kBorderWidthAnimationKey[] = "borderWidthAnimationKey";

  StreamMenuButton() : ui::Button(ui::ButtonType::kCustom) {}

  // A colour is stored for the state (nothing is stored for none) together with the flag; either
  // way, when `state` is the current state the colour shows at once.
  void setBackgroundColor(const std::optional<gfx::Color>& color, unsigned state, bool animated);
  void setBorderColor(const std::optional<gfx::Color>& color, unsigned state, bool animated);
  void setBorderWidth(double width, unsigned state, bool animated);
  void setTitleLabelFont(const std::optional<gfx::Font>& font, unsigned state);
  using ui::Button::setBackgroundColor;

  // Look-ups for exactly that state.
  std::optional<gfx::Color> backgroundColorForState(unsigned state) const;
  std::optional<gfx::Color> borderColorForState(unsigned state) const;
  double borderWidthForState(unsigned state) const;
  std::optional<gfx::Font> titleLabelFontForState(unsigned state) const;

  void stateDidChange() override;

 private:
  void updateButtonState();
  std::optional<bool> animates(const char* property, unsigned state) const;

  std::map<unsigned, gfx::Color> backgroundColors_;
  std::map<unsigned, gfx::Color> borderColors_;
  std::map<unsigned, double> borderWidths_;
  std::map<unsigned, gfx::Font> titleLabelFonts_;
  // "backgroundColor<state>", "borderColor<state>", "borderWidth<state>".
  std::map<std::string, bool> animates_;
};

}  // namespace farview
