/*
 * Counts taps and recognizes once enough have come in a row, each with the right number of
 * fingers. Landing points are remembered so that movement can be measured from them, the last lift
 * completes a tap, and a timer then limits the wait for the next. For two taps, the first lift
 * starts the timer, the next landing stops it and the second lift recognizes.
 */
#include "ui/event/TapGestureRecognizer.h"

#include <algorithm>

#include "base/Timer.h"

namespace ui {

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void TapGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  stopTimer();
  for (auto& touch : touches) starts_.emplace_back(touch, windowLocation(*touch));
  // Fingers may lift one by one, so the peak is kept for the check at the last lift.
  touchesThisTap_ = std::max(touchesThisTap_, numberOfTouches());
  if (numberOfTouches() > touchesRequired_) setState(State::kFailed);
}

void TapGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  for (auto& touch : touches) {
    auto start = std::find_if(starts_.begin(), starts_.end(),
                              [&](const auto& s) { return s.first.lock() == touch; });
    if (start != starts_.end() &&
        start->second.distanceTo(windowLocation(*touch)) > kAllowableMovement) {
      setState(State::kFailed);
      return;
    }
  }
}

void TapGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  touchesMoved(touches, event);  // the lift may come with a last move
  // The count still includes the fingers lifting now, so a larger number means others are still
  // down.
  if (state() != State::kPossible || numberOfTouches() > touches.size()) return;
  // Every finger of this tap has lifted.
  if (touchesThisTap_ != touchesRequired_) {
    setState(State::kFailed);
    return;
  }
  ++taps_;
  touchesThisTap_ = 0;
  starts_.clear();
  if (taps_ >= tapsRequired_) {
    setState(State::kRecognized);
    return;
  }
  // The timer gets only a weak pointer, so a pending wait does not keep the recognizer alive.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = base::Timer::scheduledTimer(kMaximumTapInterval, false, [weak](base::Timer&) {
    if (auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock())) {
      // Cleared first, so isAwaitingMoreInput() is already false when the state changes.
      self->timer_.reset();
      self->setState(State::kFailed);
    }
  });
}

void TapGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  setState(State::kFailed);
}

void TapGestureRecognizer::reset() {
  stopTimer();
  taps_ = 0;
  touchesThisTap_ = 0;
  starts_.clear();
}

bool TapGestureRecognizer::isAwaitingMoreInput() const { return timer_ && timer_->isValid(); }

}  // namespace ui
