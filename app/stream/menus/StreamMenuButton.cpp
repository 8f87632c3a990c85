/*
 * Gives a button its own background, border and title font for each control state. The setters
 * record a value under the exact state number and apply it at once if the button is in that state.
 * Each later state change looks the values up again and puts them on the button and its layer,
 * with borders animated where that was asked for.
 */
#include "stream/menus/StreamMenuButton.h"

#include "ui/layer/BasicAnimation.h"
#include "ui/view/View.h"

namespace farview {

namespace {

std::string flagKey(const char* property, unsigned state) {
  return property + std::to_string(state);
}

// A combined state is a key of its own: values set for 1 and for 4 are not found under 5.
template <typename T>
std::optional<T> exactly(const std::map<unsigned, T>& values, unsigned state) {
  auto it = values.find(state);
  return it == values.end() ? std::nullopt : std::optional<T>(it->second);
}

template <typename T>
std::optional<T> orNormal(const std::map<unsigned, T>& values, unsigned state) {
  if (auto value = exactly(values, state)) return value;
  return exactly(values, unsigned(ui::kControlStateNormal));
}

}  // namespace

// Empty means that the property was never set for this state, which updateButtonState treats
// differently from a stored false.
std::optional<bool> StreamMenuButton::animates(const char* property, unsigned state) const {
  auto it = animates_.find(flagKey(property, state));
  return it == animates_.end() ? std::nullopt : std::optional<bool>(it->second);
}

// The flag is only recorded for later state changes; a color for the current state is applied here
// directly.
void StreamMenuButton::setBackgroundColor(const std::optional<gfx::Color>& color, unsigned state,
                                          bool animated) {
  if (color) {
    backgroundColors_[state] = *color;
    animates_[flagKey("backgroundColor", state)] = animated;
  }
  if (state == this->state()) ui::Button::setBackgroundColor(color);
}

void StreamMenuButton::setBorderColor(const std::optional<gfx::Color>& color, unsigned state,
                                      bool animated) {
  if (color) {
    borderColors_[state] = *color;
    animates_[flagKey("borderColor", state)] = animated;
  }
  if (state == this->state()) layer()->setBorderColor(color.value_or(gfx::Color::kClear));
}

void StreamMenuButton::setBorderWidth(double width, unsigned state, bool animated) {
  borderWidths_[state] = width;
  animates_[flagKey("borderWidth", state)] = animated;
  if (state == this->state()) layer()->setBorderWidth(width);
}

void StreamMenuButton::setTitleLabelFont(const std::optional<gfx::Font>& font, unsigned state) {
  if (font) titleLabelFonts_.insert_or_assign(state, *font);
  if (font && state == this->state()) setFont(*font);
}

std::optional<gfx::Color> StreamMenuButton::backgroundColorForState(unsigned state) const {
  return exactly(backgroundColors_, state);
}
std::optional<gfx::Color> StreamMenuButton::borderColorForState(unsigned state) const {
  return exactly(borderColors_, state);
}
// Reads the exact state with no fallback to the normal one, so an unset width is 0.
double StreamMenuButton::borderWidthForState(unsigned state) const {
  return exactly(borderWidths_, state).value_or(0);
}
std::optional<gfx::Font> StreamMenuButton::titleLabelFontForState(unsigned state) const {
  return exactly(titleLabelFonts_, state);
}

void StreamMenuButton::stateDidChange() {
  // The base class goes first, so that the values set here are the last ones written.
  ui::Button::stateDidChange();
  updateButtonState();
}

void StreamMenuButton::updateButtonState() {
  const unsigned s = state();
  auto& layer = *this->layer();

  // A state without its own flag leaves the background as it is.
  if (animates("backgroundColor", s)) {
    const auto color = orNormal(backgroundColors_, s);
    ui::View::animate(kAnimationDuration, [this, color] { ui::Button::setBackgroundColor(color); });
  }

  if (auto animated = animates("borderColor", s)) {
    const gfx::Color color = orNormal(borderColors_, s).value_or(gfx::Color::kClear);
    if (*animated) {
      ui::BasicAnimation animation(ui::BasicAnimation::kBorderColor);
      // Starting from the presented color lets a change in the middle of an animation go on from
      // what is on screen. It has to be read before the layer's own color is set below.
      animation.setFromValue(layer.presentedBorderColor());
      animation.setDuration(kAnimationDuration);
      animation.setRemovedOnCompletion(false);
      animation.setFillMode(ui::AnimationFillMode::kForwards);
      layer.addAnimation(animation, kBorderColorAnimationKey);
    } else {
      // The animation is kept on the layer after it ends, so an unanimated change has to remove it
      // or its final value could go on covering the new color.
      layer.removeAnimationForKey(kBorderColorAnimationKey);
    }
    layer.setBorderColor(color);
  }

  if (auto animated = animates("borderWidth", s)) {
    // No fallback is needed, since setBorderWidth records the width and the flag together.
    const double width = borderWidthForState(s);
    if (*animated) {
      ui::BasicAnimation animation(ui::BasicAnimation::kBorderWidth);
      animation.setFromValue(layer.presentedBorderWidth());
      animation.setDuration(kAnimationDuration);
      animation.setRemovedOnCompletion(false);
      animation.setFillMode(ui::AnimationFillMode::kForwards);
      layer.addAnimation(animation, kBorderWidthAnimationKey);
    } else {
      layer.removeAnimationForKey(kBorderWidthAnimationKey);
    }
    layer.setBorderWidth(width);
  }

  // Fonts have no animation flag and change at once. With none set for this state or the normal
  // one, the current font stays.
  if (auto font = orNormal(titleLabelFonts_, s)) setFont(*font);
}

}  // namespace farview
