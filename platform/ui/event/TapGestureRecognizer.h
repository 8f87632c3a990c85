// A discrete gesture: a number of fingers landing and lifting without moving far, a number of
// times in quick succession.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ui/event/GestureRecognizer.h"

namespace base {
class Timer;
}

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  // A finger that moves farther than this from where it landed is not tapping.
  static constexpr double kAllowableMovement = 10;
  // The next tap of a multiple tap must land within this long of the previous one lifting.
  static constexpr double kMaximumTapInterval = 0.35;

  using GestureRecognizer::GestureRecognizer;
  ~TapGestureRecognizer() override;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  size_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(size_t touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  void reset() override;
  bool isAwaitingMoreInput() const override;

 private:
  void stopTimer();

  int tapsRequired_ = 1;
  size_t touchesRequired_ = 1;
  int taps_ = 0;
  size_t touchesThisTap_ = 0;  // the most fingers down at once during this tap
  std::vector<std::pair<std::weak_ptr<Touch>, gfx::Point>> starts_;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
