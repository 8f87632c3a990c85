// A continuous gesture: fingers held still for a while. It begins once they have been down for
// the minimum duration without moving beyond the allowable movement, changes as they move after
// that (any distance), and ends when they lift.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ui/event/GestureRecognizer.h"

namespace base {
class Timer;
}

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~LongPressGestureRecognizer() override;

  // Seconds; 0 begins as soon as the fingers land.
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  // Points; infinity allows any movement.
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double points) { allowableMovement_ = points; }
  size_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(size_t touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  void reset() override;

 private:
  void stopTimer();

  double minimumPressDuration_ = 0.5;
  double allowableMovement_ = 10;
  size_t touchesRequired_ = 1;
  std::vector<std::pair<std::weak_ptr<Touch>, gfx::Point>> starts_;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
