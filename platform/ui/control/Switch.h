// An on/off control. A tap flips it, moving the thumb across, and reports a value change;
// setting the value from code moves the thumb (sliding it when animated) and reports nothing.
// It draws at its fixed intrinsic size from the bounds' top-left corner.
#pragma once

#include <memory>
#include <optional>

#include "base/Timer.h"
#include "gfx/Color.h"
#include "ui/control/Control.h"

namespace ui {

class Switch : public Control {
 public:
  static constexpr double kWidth = 51;
  static constexpr double kHeight = 31;
  // How long the thumb takes to slide across.
  static constexpr double kAnimationDuration = 0.25;

  explicit Switch(const gfx::Rect& frame = {});
  ~Switch() override;

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);

  // The track's colour while on; a system green unless set.
  std::optional<gfx::Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<gfx::Color> color);
  std::optional<gfx::Color> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<gfx::Color> color);

  // Where the thumb is drawn: 0 at the off end, 1 at the on end; between them while sliding.
  double thumbPosition() const { return position_; }

  gfx::Size intrinsicContentSize() const override { return {kWidth, kHeight}; }
  gfx::Size sizeThatFits(gfx::Size /*size*/) const override { return {kWidth, kHeight}; }
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  void stateDidChange() override { setNeedsDisplay(); }

  void touchesEnded(const Touches& touches, const Event& event) override;

 private:
  void stopAnimation();

  bool on_ = false;
  double position_ = 0;
  std::optional<gfx::Color> onTint_;
  std::optional<gfx::Color> thumbTint_;
  double animationStart_ = 0;
  double animationFrom_ = 0;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
