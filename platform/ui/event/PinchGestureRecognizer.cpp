/*
 * Turns the distance between two fingers into a scale factor and its rate of change. The scale is
 * a reference scale multiplied by the ratio of the current distance to a reference distance, so
 * setting the scale during a pinch only replaces that reference pair. Each step stores a timed
 * sample of the scale, from which the velocity is taken.
 */
#include "ui/event/PinchGestureRecognizer.h"

#include <cmath>

#include "base/Clock.h"
#include "ui/event/Event.h"

namespace ui {

double PinchGestureRecognizer::distance() const {
  // Zero stands for no measurable distance; callers test for it before dividing.
  if (numberOfTouches() < 2) return 0;
  return windowLocation(*touches()[0]).distanceTo(windowLocation(*touches()[1]));
}

void PinchGestureRecognizer::setScale(double scale) {
  scale_ = scale;
  referenceScale_ = scale;
  // Rebases on the current distance: if the fingers are 200 apart when the scale is set to 1,
  // moving to 300 gives 1.5. Without a usable distance the old reference stays.
  if (double d = distance(); d > 0) referenceDistance_ = d;
  samples_.clear();
  addSample(base::Clock::now());
}

double PinchGestureRecognizer::velocity() const {
  double now = base::Clock::now();
  const std::pair<double, double>* first = nullptr;
  for (auto& sample : samples_) {
    if (sample.first >= now - kVelocityWindow) {
      first = &sample;
      break;
    }
  }
  // No sample within the window means that the fingers have paused, which counts as zero velocity.
  if (!first) return 0;
  double dt = samples_.back().first - first->first;
  return dt > 0 ? (samples_.back().second - first->second) / dt : 0;
}

void PinchGestureRecognizer::addSample(double time) {
  samples_.emplace_back(time, scale_);
  while (samples_.size() > 2 && samples_.front().first < time - 2 * kVelocityWindow) {
    samples_.pop_front();
  }
}

void PinchGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  // The newest fingers beyond two are not part of the pinch.
  for (auto it = touches.rbegin(); it != touches.rend() && numberOfTouches() > 2; ++it) {
    ignoreTouch(*it);
  }
  // The distance is zero after reset() and after one of two fingers lifts before the pinch begins,
  // so the next pair is measured anew.
  if (numberOfTouches() == 2 && initialDistance_ == 0) {
    initialDistance_ = distance();
    if (!isGestureActive(state())) referenceDistance_ = initialDistance_;
    addSample(event.timestamp());
  }
}

void PinchGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  double d = distance();
  if (d <= 0 || initialDistance_ == 0) return;
  if (referenceDistance_ <= 0) {
    // The fingers landed on one spot; measure from where they first part.
    referenceDistance_ = initialDistance_ = d;
    return;
  }
  // The absolute difference lets the pinch begin by closing as well as by opening. Once active, it
  // follows changes of any size.
  if (!isGestureActive(state()) && std::abs(d - initialDistance_) < kMinimumDistanceChange) return;
  scale_ = referenceScale_ * d / referenceDistance_;
  addSample(event.timestamp());
  setState(isGestureActive(state()) ? State::kChanged : State::kBegan);
}

void PinchGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  size_t remaining = numberOfTouches() - std::min(numberOfTouches(), touches.size());
  if (remaining >= 2) return;
  // An active pinch ends as soon as fewer than two fingers remain; it does not wait for a
  // replacement.
  if (isGestureActive(state())) {
    setState(State::kEnded);
  } else if (remaining == 0) {
    setState(State::kFailed);
  } else {
    // One finger left: wait for another to land.
    initialDistance_ = 0;
  }
}

void PinchGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  setState(isGestureActive(state()) ? State::kCancelled : State::kFailed);
}

void PinchGestureRecognizer::reset() {
  // One is the neutral scale, since the scale is a factor.
  scale_ = 1;
  initialDistance_ = 0;
  referenceDistance_ = 0;
  referenceScale_ = 1;
  samples_.clear();
}

}  // namespace ui
