/*
 * Turns touches into control events and events into action calls, and keeps the flags that make up
 * the control's state. The touch handlers pick out the one followed touch and pass its position to
 * the tracking methods, which update the highlight before they send events. Sending finds the
 * matching pairs and hands each to sendAction(), the point where a subclass can step in. Moves,
 * lifts and cancels do nothing unless tracking has begun.
 */
#include "ui/control/Control.h"

#include <algorithm>

#include "ui/event/Event.h"
#include "ui/event/Touch.h"

namespace ui {

Control::Control(const gfx::Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Disabling in the middle of a touch ends it with a cancel event, so the highlight does not
  // stick and the later lift sends nothing.
  if (!enabled_ && tracking_) trackingCancelled();
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

// Flags combine: highlighted and selected gives 1 | 4 = 5, a value distinct from either flag
// alone.
unsigned Control::state() const {
  unsigned s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment alignment) {
  horizontalAlignment_ = alignment;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment alignment) {
  verticalAlignment_ = alignment;
  setNeedsLayout();
}

Control::ActionId Control::addTarget(const std::weak_ptr<void>& target, Action action,
                                     uint32_t events) {
  // An expired-but-set weak pointer and an empty one look alike; owner_before tells them apart.
  bool hasTarget =
      target.owner_before(std::weak_ptr<void>{}) || std::weak_ptr<void>{}.owner_before(target);
  ActionId id = nextId_++;
  pairs_.push_back({id, target, hasTarget, std::move(action), events});
  return id;
}

// Clears bits rather than whole pairs: one registered for touch down and touch up inside (1 | 64)
// keeps 64 when touch down is removed. A pair whose target has expired matches only a null
// `target`.
void Control::removeTarget(const void* target, uint32_t events) {
  for (auto& pair : pairs_) {
    if (!target || (pair.hasTarget && pair.target.lock().get() == target)) pair.events &= ~events;
  }
  std::erase_if(pairs_, [](const Pair& p) { return p.events == 0; });
}

void Control::removeAction(ActionId id) {
  std::erase_if(pairs_, [id](const Pair& p) { return p.id == id; });
}

uint32_t Control::allControlEvents() const {
  uint32_t all = 0;
  for (auto& pair : pairs_) {
    // Expired pairs stay in the list until the next send clears them out, so they have to be
    // skipped here.
    if (!pair.hasTarget || !pair.target.expired()) all |= pair.events;
  }
  return all;
}

void Control::sendActionsForControlEvents(uint32_t events, const Event* event) {
  // An action may add or remove pairs, or drop the last reference to this control.
  auto self = weak_from_this().lock();
  std::erase_if(pairs_, [](const Pair& p) { return p.hasTarget && p.target.expired(); });
  // Works on a copy, because an action may change the list during the loop. A pair added meanwhile
  // waits for the next send, and one removed meanwhile still gets this one.
  std::vector<Pair> pairs;
  for (auto& pair : pairs_) {
    // A pair is taken once however many of the events it matches, so one registered for both touch
    // up inside and the primary action runs once per lift.
    if (pair.events & events) pairs.push_back(pair);
  }
  for (auto& pair : pairs) {
    // Checked again, since an earlier action may have released this target. Holding the lock keeps
    // it alive through its own action.
    std::shared_ptr<void> target = pair.target.lock();
    if (pair.hasTarget && !target) continue;
    sendAction(pair.action, target, event);
  }
}

void Control::sendAction(const Action& action, const std::shared_ptr<void>& /*target*/,
                         const Event* event) {
  action(*this, event);
}

// A control 40 wide accepts x from -70 to 110. Moves and lifts use this, while trackingBegan()
// tests the bare bounds.
bool Control::insideForTracking(gfx::Point point) const {
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(point);
}

void Control::trackingBegan(gfx::Point point, const Event* event) {
  if (!enabled_) return;
  tracking_ = true;
  touchInside_ = bounds().contains(point);
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown, event);
}

void Control::trackingMoved(gfx::Point point, const Event* event) {
  if (!tracking_) return;
  bool wasInside = touchInside_;
  touchInside_ = insideForTracking(point);
  setHighlighted(touchInside_);
  uint32_t events = touchInside_ ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
  // Enter or exit is added only on a crossing, next to the plain drag event: a move from x = -10
  // to x = -80 sends drag outside and drag exit together.
  if (touchInside_ != wasInside) {
    events |= touchInside_ ? kControlEventTouchDragEnter : kControlEventTouchDragExit;
  }
  sendActionsForControlEvents(events, event);
}

void Control::trackingEnded(gfx::Point point, const Event* event) {
  if (!tracking_) return;
  // Cleared before any action runs, so an action that disables the control does not set off a
  // cancel after the lift.
  tracking_ = false;
  touchInside_ = insideForTracking(point);
  setHighlighted(false);
  sendActionsForControlEvents(touchInside_
                                  ? kControlEventTouchUpInside | kControlEventPrimaryActionTriggered
                                  : kControlEventTouchUpOutside,
                              event);
}

void Control::trackingCancelled(const Event* event) {
  if (!tracking_) return;
  tracking_ = false;
  touchInside_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel, event);
}

std::shared_ptr<View> Control::hitTest(gfx::Point point, const Event* event) {
  // Answered before the view's own search, so subviews of a disabled control are not found either.
  if (!enabled_) return nullptr;
  return View::hitTest(point, event);
}

std::shared_ptr<Touch> Control::trackedIn(const Touches& touches) const {
  auto tracked = trackedTouch_.lock();
  if (!tracked) return nullptr;
  return std::find(touches.begin(), touches.end(), tracked) != touches.end() ? tracked : nullptr;
}

void Control::touchesBegan(const Touches& touches, const Event& event) {
  // While one touch is being followed, a further one is ignored rather than taking over.
  if (touches.empty() || tracking_ || !enabled_) return;
  const auto& touch = touches.front();
  trackedTouch_ = touch;
  trackingBegan(touch->locationInView(this), &event);
  // Comes on top of the touch down already sent, so the second tap of a double tap sends both.
  if (touch->tapCount() > 1) sendActionsForControlEvents(kControlEventTouchDownRepeat, &event);
}

void Control::touchesMoved(const Touches& touches, const Event& event) {
  if (auto touch = trackedIn(touches)) trackingMoved(touch->locationInView(this), &event);
}

void Control::touchesEnded(const Touches& touches, const Event& event) {
  if (auto touch = trackedIn(touches)) {
    // Let go before the actions run; the local pointer keeps the touch usable for its position.
    trackedTouch_.reset();
    trackingEnded(touch->locationInView(this), &event);
  }
}

void Control::touchesCancelled(const Touches& touches, const Event& event) {
  if (trackedIn(touches)) {
    trackedTouch_.reset();
    trackingCancelled(&event);
  }
}

}  // namespace ui
