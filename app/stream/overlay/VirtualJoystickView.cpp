/*
 * Draws an on-screen analog stick and turns one finger's drag into stick values on the controller
 * shared through controllerSupport_. A touch is claimed in touchesBegan, each move places the knob
 * and writes the position, and a lift or cancel centres the stick again. Changes are first written
 * to the controller's record and then go out with updateFinished, so every path that alters the
 * record has to end in that call. Layout supplies the centre and knob size that the touch handlers
 * measure against.
 */
#include "stream/overlay/VirtualJoystickView.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "kit/ViewLayer.h"
#include "stream/input/ControllerSupport.h"
#include "stream/input/StreamControllerEvent.h"
#include "stream/overlay/StreamRuntimeImages.h"

namespace farview {

// Without a controllerSupport, controller_ stays null: the knob still follows the finger, but
// nothing is written or sent. The sizes set here are only a start, since layoutSubviews works them
// out again from the real bounds.
VirtualJoystickView::VirtualJoystickView(std::shared_ptr<ControllerSupport> controllerSupport)
    : controllerSupport_(std::move(controllerSupport)) {
  setFrame({0, 0, 85, 85});
  setBackgroundColor(gfx::Color::fromWhite(0, 0.25));
  kit::setContents(*this, StreamRuntimeImageNamed("StickOuter", false));
  layer()->setContentsGravity(ui::ContentsGravity::kResizeAspectFill);
  kit::setCornerRadius(*this, 42);
  stickImgView_ = std::make_shared<ui::ImageView>(gfx::Rect{0, 0, 48, 48});
  stickImgView_->setContentMode(ui::ContentMode::kScaleAspectFill);
  stickImgView_->setClipsToBounds(true);
  stickImgView_->setUserInteractionEnabled(false);
  stickImgView_->setImage(StreamRuntimeImageNamed("StickInner", false));
  stickImgView_->setCenter({42, 42});
  addSubview(stickImgView_);
  currentCenter_ = {42, 42};
  if (controllerSupport_) controller_ = controllerSupport_->getOscController();
}

void VirtualJoystickView::layoutSubviews() {
  gfx::Rect bounds = this->bounds();
  double side = std::min(bounds.width(), bounds.height());
  kit::setCornerRadius(*this, side / 2);
  currentCenter_ = {bounds.origin.x + bounds.width() / 2, bounds.origin.y + bounds.height() / 2};
  // For a side of 85 the knob is 47.6 wide; below a side of 50 the 28-point minimum takes over.
  double knob = std::max(28.0, side * 0.56);
  stickImgView_->setBounds({0, 0, knob, knob});
  // A held stick keeps its knob under the finger.
  if (!heldTouch_) stickImgView_->setCenter(currentCenter_);
}

void VirtualJoystickView::updateStickerCenter(gfx::Point point) {
  double dx = point.x - currentCenter_.x, dy = point.y - currentCenter_.y;
  double radius =
      (std::min(bounds().width(), bounds().height()) - stickImgView_->bounds().width()) / 2;
  // A view smaller than its knob would give a negative radius: a side of 20 with a knob of 28
  // gives -4. Zero pins the knob to the centre instead.
  radius = std::max(0.0, radius);
  double length = std::hypot(dx, dy);
  // Both offsets shrink by the same factor, so the knob keeps the finger's direction. With a side
  // of 85 the radius is 18.7, and a finger 30 right and 40 down (length 50) puts the knob at 11.22
  // and 14.96.
  if (length > radius && length > 0) {
    dx *= radius / length;
    dy *= radius / length;
  }
  stickImgView_->setCenter({currentCenter_.x + dx, currentCenter_.y + dy});
}

std::pair<int16_t, int16_t> VirtualJoystickView::stickValueForPoint(gfx::Point point,
                                                                    gfx::Point center,
                                                                    float radius) {
  // Written as a negated test so that a NaN radius also gives a centred stick, and the divisions
  // below never see zero.
  if (!(radius > 0)) return {0, 0};
  // Each axis is clamped by itself, so a finger in a corner gives full deflection on both axes at
  // once.
  double x = std::clamp(point.x, center.x - radius, center.x + radius);
  double y = std::clamp(point.y, center.y - radius, center.y + radius);
  double nx = (x - center.x) / radius, ny = (y - center.y) / radius;
  auto axis = [](double n, double sign) -> int16_t {
    // The dead zone applies per axis and is not rescaled: values jump from 0 straight to about
    // 3276 at a tenth of the radius. With radius 42.5, a finger 30 to the right gives 0.7058 and
    // is sent as 23128.
    if (!std::isfinite(n) || std::fabs(n) < kDeadZone) return 0;
    return static_cast<int16_t>(std::trunc(n * sign * kStickRange));
  };
  // View coordinates grow downwards, so y is negated to make up positive.
  return {axis(nx, 1), axis(ny, -1)};
}

// Read both when the click is pressed and when it is cleared, so isRightStick_ must not change
// while the stick is held.
int32_t VirtualJoystickView::clickFlag() const {
  return isRightStick_ ? kGamepadButtonRightStick : kGamepadButtonLeftStick;
}

void VirtualJoystickView::updateStick(int16_t x, int16_t y) {
  if (!controllerSupport_ || !controller_) return;
  if (isRightStick_) {
    controllerSupport_->updateRightStick(*controller_, x, y);
  } else {
    controllerSupport_->updateLeftStick(*controller_, x, y);
  }
}

const ui::Touch* VirtualJoystickView::heldTouchIn(const ui::Touches& touches) const {
  for (const auto& touch : touches) {
    // heldTouch_ is a borrowed pointer used for identity; handing it back only after a match means
    // callers read a touch that is in the current event.
    if (touch.get() == heldTouch_) return heldTouch_;
  }
  return nullptr;
}

void VirtualJoystickView::touchesBegan(const ui::Touches& touches, const ui::Event&) {
  // The first finger owns the stick until it lifts; further fingers are ignored.
  if (heldTouch_ || touches.empty()) return;
  heldTouch_ = touches.front().get();
  if (interactionAction_) interactionAction_();
  // Only the knob moves here. The stick's value is first written by touchesMoved.
  updateStickerCenter(touches.front()->locationInView(this));
  // Whole microseconds, so that exactly 100 ms is not a double tap through rounding.
  if (touchStart_ &&
      std::llround((base::Clock::now() - *touchStart_) * 1e6) <
          std::llround(kDoubleTapInterval * 1e6) &&
      controllerSupport_ && controller_) {
    controllerSupport_->setButtonFlag(*controller_, clickFlag());
    controllerSupport_->updateFinished(*controller_);
  }
}

void VirtualJoystickView::touchesMoved(const ui::Touches& touches, const ui::Event&) {
  const ui::Touch* touch = heldTouchIn(touches);
  if (!touch) return;
  if (interactionAction_) interactionAction_();
  gfx::Point point = touch->locationInView(this);
  updateStickerCenter(point);
  // Values are measured against half the side, while the knob stops earlier, at the rim. The value
  // therefore goes on growing after the knob has stopped.
  float radius = static_cast<float>(std::min(bounds().width(), bounds().height()) / 2);
  auto [x, y] = stickValueForPoint(point, currentCenter_, radius);
  if (!controllerSupport_ || !controller_) return;
  updateStick(x, y);
  controllerSupport_->updateFinished(*controller_);
}

void VirtualJoystickView::touchesEnded(const ui::Touches& touches, const ui::Event&) {
  if (heldTouchIn(touches)) lift();
}

// A cancelled touch (a system gesture, the window losing focus) ends like a lift, so the stick
// never stays tilted on the host.
void VirtualJoystickView::touchesCancelled(const ui::Touches& touches, const ui::Event&) {
  if (heldTouchIn(touches)) lift();
}

void VirtualJoystickView::lift() {
  // The release writes the centred stick and the cleared click first, so the single updateFinished
  // below sends both together.
  releaseHeldTouchWithoutSending();
  touchStart_ = base::Clock::now();
  if (controllerSupport_ && controller_) controllerSupport_->updateFinished(*controller_);
}

bool VirtualJoystickView::releaseHeldTouchWithoutSending() {
  if (!heldTouch_) return false;
  // touchStart_ is left alone, so a release made from outside opens no double-tap window; only
  // lift() does.
  heldTouch_ = nullptr;
  stickImgView_->setCenter(currentCenter_);
  updateStick(0, 0);
  if (controllerSupport_ && controller_) {
    controllerSupport_->clearButtonFlag(*controller_, clickFlag());
  }
  return true;
}

// This does not centre a held stick. Call releaseHeldTouchWithoutSending and send the record
// first, because updateStick does nothing once these pointers are gone.
void VirtualJoystickView::detach() {
  controllerSupport_.reset();
  controller_.reset();
  interactionAction_ = nullptr;
}

}  // namespace farview
