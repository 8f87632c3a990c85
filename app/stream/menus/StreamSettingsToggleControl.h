// The settings overlay's compact on/off switch: a rounded track that turns blue when on, with a
// white thumb that slides to the side of the value. A tap flips it and reports value-changed;
// setting the value from code moves it without reporting.
#pragma once

#include <memory>

#include "ui/control/Control.h"

namespace farview {

class StreamSettingsToggleControl : public ui::Control {
 public:
  static constexpr double kAnimationDuration = 0.18;

  explicit StreamSettingsToggleControl(const gfx::Rect& frame = {});

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);
  // What a tap does: flips the value (animated) and sends value-changed.
  void toggleValue();

  const std::shared_ptr<ui::View>& thumbView() const { return thumb_; }

  gfx::Size intrinsicContentSize() const override;
  void layoutSubviews() override;

 private:
  void applyColors();

  bool on_ = false;
  std::shared_ptr<ui::View> thumb_;
};

}  // namespace farview
