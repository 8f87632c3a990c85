/*
 * Recognizes fingers held in place by combining a one-shot timer with the landing point of each
 * finger. The timer starts once the required fingers are down, and the gesture begins if it fires
 * while they are still in place. Until then, straying or lifting fails the gesture; after that,
 * movement reports a change and lifting ends it.
 */
#include "ui/event/LongPressGestureRecognizer.h"

#include <algorithm>

#include "base/Timer.h"

namespace ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  if (state() != State::kPossible) {
    // Extra fingers after the press began do not change it.
    for (auto& touch : touches) ignoreTouch(touch);
    return;
  }
  for (auto& touch : touches) starts_.emplace_back(touch, windowLocation(*touch));
  if (numberOfTouches() > touchesRequired_) {
    setState(State::kFailed);
    return;
  }
  // Too few fingers wait for more to land, and a running timer is left alone rather than
  // restarted.
  if (numberOfTouches() < touchesRequired_ || timer_) return;
  if (minimumPressDuration_ <= 0) {
    setState(State::kBegan);
    return;
  }
  // Held weakly, so that a pending timer does not keep the recognizer alive.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = base::Timer::scheduledTimer(minimumPressDuration_, false, [weak](base::Timer&) {
    auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
    if (!self) return;
    self->timer_.reset();
    // Checked again because touchesBegan() can fail the gesture for an extra finger without
    // stopping the timer.
    if (self->state() == State::kPossible && self->numberOfTouches() == self->touchesRequired_) {
      self->setState(State::kBegan);
    }
  });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  if (state() != State::kPossible) {
    setState(State::kChanged);
    return;
  }
  for (auto& touch : touches) {
    auto start = std::find_if(starts_.begin(), starts_.end(),
                              [&](const auto& s) { return s.first.lock() == touch; });
    // Straight-line distance from the landing point, not the path travelled: with a limit of 10,
    // exactly 10 passes and 11 fails.
    if (start != starts_.end() &&
        start->second.distanceTo(windowLocation(*touch)) > allowableMovement_) {
      stopTimer();
      setState(State::kFailed);
      return;
    }
  }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  stopTimer();
  // The first finger to lift decides the outcome, even when others stay down.
  setState(state() == State::kPossible ? State::kFailed : State::kEnded);
}

void LongPressGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  stopTimer();
  setState(state() == State::kPossible ? State::kFailed : State::kCancelled);
}

void LongPressGestureRecognizer::reset() {
  stopTimer();
  starts_.clear();
}

}  // namespace ui
