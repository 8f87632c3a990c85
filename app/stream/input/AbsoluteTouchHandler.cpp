/*
 * Turns touches on the stream view into cursor moves, left clicks and viewport changes. One finger
 * is tracked as activeTouch_ from landing to release, while two or more go to the pinch path,
 * which drops activeTouch_. After a pinch, a finger left on the glass therefore does nothing until
 * a new touch begins. Both paths share the moved and suppress flags, which decide at release
 * whether to click.
 */
#include "stream/input/AbsoluteTouchHandler.h"

#include <algorithm>

#include "stream/input/StreamInputCodes.h"
#include "stream/input/StreamView.h"
#include "stream/input/TouchSets.h"
#include "stream/session/TransportLibrary.h"
#include "ui/event/Touch.h"

namespace farview {

namespace {

}  // namespace

bool AbsoluteTouchHandler::isZoomed() const {
  auto v = view();
  return v && v->currentViewportScale() > kZoomedScale;
}

void AbsoluteTouchHandler::touchesBegan(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  const ui::Touches own = ownTouches(touches);
  // Must come before own.front(), which needs at least one touch.
  if (!v || own.empty()) return;
  const ui::Touches all = streamTouches(event);
  if (all.size() >= 2) {
    beginPinch(all);
    return;
  }
  activeTouch_ = own.front();
  touchDownLocation_ = lastTouchLocation_ = activeTouch_->locationInView(v.get());
  touchMoved_ = false;
  suppressTapForCurrentSequence_ = false;
  if (!isZoomed()) v->updateCursorLocation(touchDownLocation_, false);
}

void AbsoluteTouchHandler::touchesMoved(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  if (!v) return;
  const ui::Touches all = streamTouches(event);
  if (all.size() >= 2) {
    updatePinch(all);
    return;
  }
  if (!activeTouch_ || !containsTouch(touches, activeTouch_.get())) return;
  const gfx::Point location = activeTouch_->locationInView(v.get());
  // The slop is measured from the landing point, not the last one, so slow drift adds up.
  // Returning to the start does not restore the tap.
  if (static_cast<float>(touchDownLocation_.distanceTo(location)) >= kTapSlop) touchMoved_ = true;
  if (isZoomed()) {
    const gfx::Point delta = location - lastTouchLocation_;
    if (delta.x != 0 || delta.y != 0) {
      // While zoomed, even a 1-point pan cancels the click, although it is below kTapSlop.
      touchMoved_ = true;
      v->panViewportByDelta(delta);
    }
  } else {
    v->updateCursorLocation(location, false);
  }
  lastTouchLocation_ = location;
}

void AbsoluteTouchHandler::touchesEnded(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  if (!v) return;
  const ui::Touches own = ownTouches(touches);
  if (activeTouch_ && containsTouch(own, activeTouch_.get())) {
    if (!touchMoved_ && !suppressTapForCurrentSequence_) {
      // Place the cursor before the press, so the click lands under the finger; while zoomed,
      // nothing has moved it earlier in this touch.
      v->updateCursorLocation(activeTouch_->locationInView(v.get()), false);
      transport().vivuv_send_mouse_button(kStreamMouseButtonPress, kStreamMouseButtonLeft);
      transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, kStreamMouseButtonLeft);
    }
    reset();
    return;
  }
  if (pinchTracking_) {
    // The event may still list the fingers being lifted, so they are left out of the count.
    const ui::Touches all = streamTouches(event);
    const auto remaining = std::count_if(
        all.begin(), all.end(), [&](const auto& t) { return !containsTouch(own, t.get()); });
    if (remaining < 2) pinchTracking_ = false;
  }
}

void AbsoluteTouchHandler::touchesCancelled(const ui::Touches&, const ui::Event&) { reset(); }

void AbsoluteTouchHandler::reset() {
  activeTouch_.reset();
  touchMoved_ = false;
  suppressTapForCurrentSequence_ = false;
  touchDownLocation_ = lastTouchLocation_ = {};
  pinchTracking_ = false;
  pinchInitialDistance_ = 0;
  pinchInitialScale_ = 1.0;
  pinchLastCenter_ = {};
}

void AbsoluteTouchHandler::beginPinch(const ui::Touches& all) {
  auto v = view();
  if (!v || all.size() < 2) return;
  const gfx::Point p1 = all[0]->locationInView(v.get()), p2 = all[1]->locationInView(v.get());
  const double d = p1.distanceTo(p2);
  if (d <= 0) return;
  pinchTracking_ = true;
  // The distance later divides, so a floor of 1 keeps a tiny starting gap from blowing up the
  // scale.
  pinchInitialDistance_ = std::max(d, 1.0);
  pinchInitialScale_ = v->currentViewportScale();
  pinchLastCenter_ = touchMidpoint(p1, p2);
  activeTouch_.reset();
  // A second finger took part: this sequence never clicks.
  touchMoved_ = true;
  suppressTapForCurrentSequence_ = true;
}

void AbsoluteTouchHandler::updatePinch(const ui::Touches& all) {
  if (!pinchTracking_) {
    beginPinch(all);
    return;
  }
  auto v = view();
  if (!v) return;
  const gfx::Point p1 = all[0]->locationInView(v.get()), p2 = all[1]->locationInView(v.get());
  const double d = p1.distanceTo(p2);
  if (d <= 0) return;
  const gfx::Point center = touchMidpoint(p1, p2);
  // Scales from the pinch's start, so rounding does not build up: fingers going from 100 to 200
  // apart at scale 1.5 ask for 1.5 * 200 / 100 = 3.
  v->setViewportScale(pinchInitialScale_ * d / pinchInitialDistance_, center);
  // Tested after the new scale is set, so the same move that zooms in can already pan.
  if (isZoomed()) {
    const gfx::Point delta = center - pinchLastCenter_;
    if (delta.x != 0 || delta.y != 0) v->panViewportByDelta(delta);
  }
  pinchLastCenter_ = center;
}

}  // namespace farview
