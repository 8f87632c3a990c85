// An animation of one named layer property between two values, kept on the layer under a key
// (Layer::addAnimation). It changes only what is drawn: the layer's model value stays as set.
// Without a from value it starts at the model value when it is added; without a to value it ends
// at the model value, whatever that is by then. After its duration it is either dropped
// (removedOnCompletion) or kept on the layer, drawing its end value while the fill mode is
// forwards and the model value otherwise, until it is removed by its key.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "gfx/Color.h"

namespace ui {

enum class AnimationFillMode { kRemoved, kForwards };

// A number (widths, radii, opacity) or a colour.
using AnimationValue = std::variant<double, gfx::Color>;

class BasicAnimation {
 public:
  // The properties that can be animated this way.
  static constexpr char kBorderColor[] = "borderColor";
  static constexpr char kBorderWidth[] = "borderWidth";

  explicit BasicAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

  const std::string& keyPath() const { return keyPath_; }
  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds > 0 ? seconds : 0; }
  const std::optional<AnimationValue>& fromValue() const { return from_; }
  void setFromValue(std::optional<AnimationValue> value) { from_ = std::move(value); }
  const std::optional<AnimationValue>& toValue() const { return to_; }
  void setToValue(std::optional<AnimationValue> value) { to_ = std::move(value); }
  AnimationFillMode fillMode() const { return fillMode_; }
  void setFillMode(AnimationFillMode mode) { fillMode_ = mode; }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }

 private:
  std::string keyPath_;
  double duration_ = 0.25;
  std::optional<AnimationValue> from_;
  std::optional<AnimationValue> to_;
  AnimationFillMode fillMode_ = AnimationFillMode::kRemoved;
  bool removedOnCompletion_ = true;
};

}  // namespace ui
