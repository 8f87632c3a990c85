/*
 * Turns a one-finger drag into relative mouse moves, with a button held down for its length in the
 * drag modes. touchesBegan starts a gesture and remembers its touch, touchesMoved sends the steps,
 * and each way out runs through cancelGesture, which releases the button. A second finger ends the
 * gesture, and the finger left over does not resume it.
 */
#include "stream/overlay/VirtualMouseRegionView.h"

#include <algorithm>
#include <cmath>

#include "stream/input/StreamInputCodes.h"
#include "stream/session/TransportLibrary.h"
#include "ui/event/Event.h"

namespace farview {

namespace {

double clampedSensitivity(double value) {
  // std::clamp would let NaN through, so non-finite values fall back to 1.
  if (!std::isfinite(value)) return 1.0;
  return std::clamp(value, 0.1, 3.0);
}

int16_t roundedMove(double delta, double sensitivity) {
  // Single precision, halves away from zero.
  return static_cast<int16_t>(std::round(static_cast<float>(delta * sensitivity)));
}

}  // namespace

VirtualMouseRegionView::VirtualMouseRegionView() {
  setBackgroundColor(gfx::Color::kClear);
  setMultipleTouchEnabled(true);
}

bool VirtualMouseRegionView::isPointInsideControlArea(gfx::Point point) const {
  if (controlArea_ == VirtualControlAreaRightHalf) return point.x >= bounds().width() / 2;
  return true;
}

bool VirtualMouseRegionView::pointInside(gfx::Point point, const ui::Event* event) {
  if (!ui::View::pointInside(point, event)) return false;
  // With disableGameClick_ set, the view also takes touches outside its control area. touchesBegan
  // starts no gesture for them, so they are swallowed without moving the pointer.
  return isPointInsideControlArea(point) || disableGameClick_;
}

void VirtualMouseRegionView::startGestureAtPoint(gfx::Point point) {
  // Releases a button left from an earlier gesture before another can be pressed.
  cancelGesture();
  gestureActive_ = true;
  lastPoint_ = point;
  heldButton_ = mouseMoveMode_ == VirtualMouseMoveModeLeftDrag    ? kStreamMouseButtonLeft
                : mouseMoveMode_ == VirtualMouseMoveModeRightDrag ? kStreamMouseButtonRight
                                                                  : 0;
  if (heldButton_) transport().vivuv_send_mouse_button(kStreamMouseButtonPress, heldButton_);
}

void VirtualMouseRegionView::moveGestureToPoint(gfx::Point point) {
  double dx = std::clamp(point.x - lastPoint_.x, -kMaxStep, kMaxStep);
  double dy = std::clamp(point.y - lastPoint_.y, -kMaxStep, kMaxStep);
  int16_t moveX = roundedMove(dx, clampedSensitivity(sensitivityX_));
  int16_t moveY = roundedMove(dy, clampedSensitivity(sensitivityY_));
  if (moveX != 0 || moveY != 0) transport().vivuv_send_relative_mouse_pos(moveX, moveY);
  // The real point is stored, so whatever was clamped or rounded off is dropped, not carried over.
  // A jump of 50 points at sensitivity 2 sends 60, and the other 20 points are lost.
  lastPoint_ = point;
}

void VirtualMouseRegionView::cancelGesture() {
  // Releases the button that was pressed, even if the mode has changed since. Zeroing it makes a
  // repeated call harmless.
  if (heldButton_) {
    transport().vivuv_send_mouse_button(kStreamMouseButtonRelease, heldButton_);
    heldButton_ = 0;
  }
  gestureActive_ = false;
  gestureTouch_ = nullptr;
}

void VirtualMouseRegionView::touchesBegan(const ui::Touches& touches, const ui::Event& event) {
  if (interactionAction_) interactionAction_();
  if (event.allTouches().size() >= 2) {
    cancelGesture();
    return;
  }
  if (touches.empty()) return;
  gfx::Point point = touches.front()->locationInView(this);
  if (isPointInsideControlArea(point)) {
    startGestureAtPoint(point);
    // Must follow startGestureAtPoint, whose cancelGesture clears gestureTouch_.
    gestureTouch_ = touches.front().get();
  }
}

void VirtualMouseRegionView::touchesMoved(const ui::Touches& touches, const ui::Event& event) {
  if (interactionAction_) interactionAction_();
  if (event.allTouches().size() >= 2) {
    cancelGesture();
    return;
  }
  if (!gestureActive_) return;
  for (const auto& touch : touches) {
    if (touch.get() == gestureTouch_) moveGestureToPoint(touch->locationInView(this));
  }
}

void VirtualMouseRegionView::touchesEnded(const ui::Touches& touches, const ui::Event&) {
  for (const auto& touch : touches) {
    if (touch.get() == gestureTouch_) cancelGesture();
  }
}

void VirtualMouseRegionView::touchesCancelled(const ui::Touches& touches, const ui::Event&) {
  for (const auto& touch : touches) {
    if (touch.get() == gestureTouch_) cancelGesture();
  }
}

}  // namespace farview
