/*
 * Keeps what all gestures share: targets, state changes, touch bookkeeping and coordinate
 * conversion, and ties a recognizer to its view. A state change goes to the dispatcher while one
 * is set and is applied directly otherwise. Locations come from the tracked touches, else from a
 * running pointer gesture, else from the last place recorded, and stay in window coordinates until
 * the final conversion. Switching off or detaching makes the dispatcher abandon the recognizer
 * first.
 */
#include "ui/event/GestureRecognizer.h"

#include <algorithm>

#include "ui/event/Event.h"
#include "ui/event/EventDispatcher.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) addTarget(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

// Ids start at 1 and are not reused, so removing an old id cannot hit a newer target.
GestureRecognizer::ActionId GestureRecognizer::addTarget(Action action) {
  ActionId id = nextActionId_++;
  actions_.emplace_back(id, std::move(action));
  return id;
}

void GestureRecognizer::removeTarget(ActionId id) {
  std::erase_if(actions_, [id](const auto& entry) { return entry.first == id; });
}

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled && dispatcher_) dispatcher_->abandonRecognizer(*this);
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
  // Held weakly, so waiting keeps nobody alive. Itself is refused, since it could never fail
  // first.
  if (other && other.get() != this) requiredToFail_.push_back(other);
}

void GestureRecognizer::setAllowedTouchTypes(const std::vector<TouchType>& types) {
  // The list replaces the earlier choice; an empty one allows no touch type.
  allowedTouchTypes_ = 0;
  for (TouchType type : types) allowedTouchTypes_ |= 1u << static_cast<unsigned>(type);
}

bool GestureRecognizer::allowsTouchType(TouchType type) const {
  return allowedTouchTypes_ & (1u << static_cast<unsigned>(type));
}

void GestureRecognizer::setState(State state) {
  if (dispatcher_) {
    // Without a dispatcher, a finished recognizer stays finished and nothing returns to possible
    // this way.
    dispatcher_->transition(*this, state);
  } else if (!isFinished() && state != State::kPossible) {
    applyState(state);
  }
}

void GestureRecognizer::applyState(State state) {
  state_ = state;
  if (state == State::kPossible || state == State::kFailed) return;
  // A target may remove targets, or drop the last reference to this recognizer.
  auto self = weak_from_this().lock();
  // Iterating over a copy means a target removed during the calls still hears this state, and one
  // added hears only the next.
  auto actions = actions_;
  for (auto& [id, action] : actions) {
    if (action) action(*this);
  }
}

// Clears both sides of the link, and the sequence list too, so the recognizer no longer competes
// over this touch.
void GestureRecognizer::ignoreTouch(const std::shared_ptr<Touch>& touch) {
  std::erase(touches_, touch);
  std::erase_if(sequenceTouches_, [&](const auto& weak) { return weak.lock() == touch; });
  std::erase_if(touch->recognizers_,
                [this](const auto& weak) { return weak.lock().get() == this; });
}

gfx::Point GestureRecognizer::windowLocation(const Event& event) {
  return event.locationInView(nullptr);
}

// Records the centroid while touches remain, so that a location is still known after they lift:
// (10, 10) and (30, 20) give (20, 15).
void GestureRecognizer::updateLastLocation() {
  if (touches_.empty()) {
    if (pointerActive_) lastLocation_ = pointerLocation_;
    return;
  }
  gfx::Point sum;
  for (auto& touch : touches_) sum = sum + windowLocation(*touch);
  lastLocation_ = sum * (1.0 / double(touches_.size()));
}

gfx::Point GestureRecognizer::windowToView(gfx::Point point, const View* view) const {
  auto own = view_.lock();
  auto window = own ? own->window() : nullptr;
  if (!view || !window || view == window.get()) return point;
  return view->convertPointFrom(point, window.get());
}

gfx::Point GestureRecognizer::windowVectorToView(gfx::Point vector, const View* view) const {
  // Subtracting the converted origin removes the view's offset, so only scale and rotation act on
  // the vector.
  return windowToView(vector, view) - windowToView({0, 0}, view);
}

gfx::Point GestureRecognizer::viewVectorToWindow(gfx::Point vector, const View* view) const {
  auto own = view_.lock();
  auto window = own ? own->window() : nullptr;
  if (!view || !window || view == window.get()) return vector;
  return view->convertPoint(vector, window.get()) - view->convertPoint({0, 0}, window.get());
}

gfx::Point GestureRecognizer::locationInView(const View* view) const {
  gfx::Point location = lastLocation_;
  if (!touches_.empty()) {
    gfx::Point sum;
    for (auto& touch : touches_) sum = sum + windowLocation(*touch);
    location = sum * (1.0 / double(touches_.size()));
  } else if (pointerActive_) {
    location = pointerLocation_;
  }
  return windowToView(location, view);
}

gfx::Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
  if (index >= touches_.size()) return locationInView(view);
  return touches_[index]->locationInView(view);
}

void GestureRecognizer::attachToView(const std::shared_ptr<View>& view) { view_ = view; }

void GestureRecognizer::detachFromView() {
  // Must come before the view is dropped, so that the dispatcher can still find it.
  if (dispatcher_) dispatcher_->abandonRecognizer(*this);
  view_.reset();
}

// Attaching lives here so that a recognizer always knows its view.
void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  if (auto previous = recognizer->view()) {
    if (previous.get() == this) return;
    // Detaching resets the recognizer's view, so it has to happen before the new one is set below.
    previous->removeGestureRecognizer(recognizer);
  }
  gestureRecognizers_.push_back(recognizer);
  // Empty while the view is still being constructed; the dispatcher links it on first use.
  recognizer->attachToView(weak_from_this().lock());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (it == gestureRecognizers_.end()) return;
  // The argument may refer to the very element being erased, so a reference of its own keeps the
  // recognizer alive until it is detached.
  auto keep = *it;
  gestureRecognizers_.erase(it);
  keep->detachFromView();
}

}  // namespace ui
