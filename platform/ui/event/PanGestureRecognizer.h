// A continuous gesture: fingers dragging (it begins once they have moved a little), or the
// scrolling of a mouse wheel or trackpad when the allowed scroll types say so. The translation is
// the movement of the fingers' centroid since the gesture started; a finger landing or lifting
// does not make it jump.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <utility>

#include "ui/event/Event.h"
#include "ui/event/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  // Finger movement before a pan begins.
  static constexpr double kMinimumMovement = 10;
  // Velocity is measured over the last this many seconds of movement.
  static constexpr double kVelocityWindow = 0.1;

  using GestureRecognizer::GestureRecognizer;

  size_t minimumNumberOfTouches() const { return minimumTouches_; }
  void setMinimumNumberOfTouches(size_t touches) { minimumTouches_ = touches; }
  // Fingers beyond the maximum are ignored; 0 takes no fingers at all (scrolling only).
  size_t maximumNumberOfTouches() const { return maximumTouches_; }
  void setMaximumNumberOfTouches(size_t touches) { maximumTouches_ = touches; }
  // ScrollTypeMask values; none by default.
  unsigned allowedScrollTypesMask() const { return scrollTypes_; }
  void setAllowedScrollTypesMask(unsigned mask) { scrollTypes_ = mask; }

  gfx::Point translationInView(const View* view) const;
  void setTranslation(gfx::Point translation, const View* view);
  // Points per second.
  gfx::Point velocityInView(const View* view) const;

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  bool acceptsPointerEvent(const Event& event) const override;
  void pointerEvent(const Event& event) override;
  void reset() override;

  // Whether the movement so far (window coordinates) starts the pan.
  virtual bool shouldBeginWithTranslation(gfx::Point translation) const;
  gfx::Point windowTranslation() const { return translation_; }

 private:
  void addSample(double time);

  size_t minimumTouches_ = 1;
  size_t maximumTouches_ = std::numeric_limits<size_t>::max();
  unsigned scrollTypes_ = 0;
  gfx::Point translation_;                             // window coordinates
  std::deque<std::pair<double, gfx::Point>> samples_;  // (time, translation)
};

}  // namespace ui
