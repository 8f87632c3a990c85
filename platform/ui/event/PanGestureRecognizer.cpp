/*
 * Turns finger movement or scroll events into a running translation and a velocity. Both inputs
 * add to one total in window coordinates, and each step stores a timed sample of it. Translation
 * and velocity are converted to a view's coordinates only when asked for. Fingers must cover a
 * minimum distance before the pan begins, while scrolling begins it with the first event.
 */
#include "ui/event/PanGestureRecognizer.h"

#include <cmath>

#include "base/Clock.h"
#include "ui/event/Touch.h"

namespace ui {

gfx::Point PanGestureRecognizer::translationInView(const View* view) const {
  return windowVectorToView(translation_, view);
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view) {
  translation_ = viewVectorToWindow(translation, view);
  // Old samples are measured from the previous translation; keeping them would make the rebasing
  // look like a sudden movement in the velocity.
  samples_.clear();
  addSample(base::Clock::now());
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const {
  double now = base::Clock::now();
  const std::pair<double, gfx::Point>* first = nullptr;
  // Finds the oldest sample still inside the window. A finger held still adds no samples, so after
  // a pause longer than the window none is found and the velocity is zero.
  for (auto& sample : samples_) {
    if (sample.first >= now - kVelocityWindow) {
      first = &sample;
      break;
    }
  }
  if (!first) return {};
  const auto& last = samples_.back();
  double dt = last.first - first->first;
  // A single sample, or several with the same time, gives no interval to divide by.
  if (dt <= 0) return {};
  return windowVectorToView((last.second - first->second) * (1.0 / dt), view);
}

void PanGestureRecognizer::addSample(double time) {
  samples_.emplace_back(time, translation_);
  // Samples are kept for twice the window, 0.2 seconds, but at least two always remain.
  while (samples_.size() > 2 && samples_.front().first < time - 2 * kVelocityWindow) {
    samples_.pop_front();
  }
}

bool PanGestureRecognizer::shouldBeginWithTranslation(gfx::Point translation) const {
  return std::hypot(translation.x, translation.y) >= kMinimumMovement;
}

void PanGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  // The newest fingers beyond the maximum are not part of the pan.
  for (auto it = touches.rbegin(); it != touches.rend() && numberOfTouches() > maximumTouches_;
       ++it) {
    ignoreTouch(*it);
  }
  // Records the starting point for the velocity. Fingers that land later find samples present and
  // add none.
  if (samples_.empty() && numberOfTouches() > 0) addSample(event.timestamp());
}

void PanGestureRecognizer::touchesMoved(const Touches& touches, const Event& event) {
  size_t count = numberOfTouches();
  if (count == 0) return;
  // The centroid's move with the set of fingers held fixed: fingers that did not move count as
  // not moving.
  gfx::Point sum;
  for (auto& touch : touches) {
    sum = sum + (touch->locationInView(nullptr) - touch->previousLocationInView(nullptr));
  }
  // Dividing by all the fingers down, not just those that moved, gives the centroid: with two down
  // and one moving 10 points, the translation grows by 5. It also grows before the pan begins, so
  // the first report includes that distance.
  translation_ = translation_ + sum * (1.0 / double(count));
  addSample(event.timestamp());
  if (isGestureActive(state())) {
    setState(State::kChanged);
  } else if (count >= minimumTouches_ && count <= maximumTouches_ &&
             shouldBeginWithTranslation(translation_)) {
    setState(State::kBegan);
  }
}

void PanGestureRecognizer::touchesEnded(const Touches& touches, const Event& event) {
  // The lifting fingers are still counted here. The clamp keeps the unsigned subtraction from
  // wrapping.
  size_t remaining = numberOfTouches() - std::min(numberOfTouches(), touches.size());
  if (isGestureActive(state())) {
    // The zero check matters when the minimum is set to 0, which the first comparison can never
    // fall below.
    if (remaining < minimumTouches_ || remaining == 0) setState(State::kEnded);
  } else if (remaining == 0) {
    setState(State::kFailed);
  }
}

void PanGestureRecognizer::touchesCancelled(const Touches& touches, const Event& event) {
  setState(isGestureActive(state()) ? State::kCancelled : State::kFailed);
}

bool PanGestureRecognizer::acceptsPointerEvent(const Event& event) const {
  if (event.type() != EventType::kScroll) return false;
  unsigned type = event.scrollType() == ScrollType::kDiscrete ? kScrollTypeMaskDiscrete
                                                              : kScrollTypeMaskContinuous;
  return scrollTypes_ & type;
}

void PanGestureRecognizer::pointerEvent(const Event& event) {
  switch (event.phase()) {
    case EventPhase::kBegan:
    case EventPhase::kChanged:
      translation_ = translation_ + event.scrollDeltaInView(nullptr);
      addSample(event.timestamp());
      // A change also begins the pan if it is not active yet.
      setState(isGestureActive(state()) ? State::kChanged : State::kBegan);
      break;
    case EventPhase::kEnded:
      setState(isGestureActive(state()) ? State::kEnded : State::kFailed);
      break;
    case EventPhase::kCancelled:
      setState(isGestureActive(state()) ? State::kCancelled : State::kFailed);
      break;
  }
}

void PanGestureRecognizer::reset() {
  translation_ = {};
  samples_.clear();
}

}  // namespace ui
