/*
 * Turns raw touches into a press with a down action and an up action. Touch-down records which
 * touch owns the press; lift and cancel share one path that looks for this owner and ends the
 * press.
 */
#include "stream/overlay/VirtualGameButton.h"

#include "gfx/Color.h"
#include "stream/overlay/StreamRuntimeImages.h"

namespace farview {

VirtualGameButton::VirtualGameButton(const gfx::Rect& frame)
    : ui::Button(ui::ButtonType::kCustom, frame) {
  setThrottlesActions(false);
}

void VirtualGameButton::touchesBegan(const ui::Touches& touches, const ui::Event&) {
  // Multiple touch is off: a second finger never reaches us while one is down.
  if (heldTouch_ || touches.empty()) return;
  if (interactionAction_) interactionAction_();
  if (impactFeedbackEnabled_) StreamRuntimeLightImpact();
  // Kept as an identity to compare with; the pointer is not dereferenced later.
  heldTouch_ = touches.front().get();
  if (downAction_) downAction_();
  showPressed(true);
}

void VirtualGameButton::touchesEnded(const ui::Touches& touches, const ui::Event&) {
  touchFinished(touches);
}

void VirtualGameButton::touchesCancelled(const ui::Touches& touches, const ui::Event&) {
  touchFinished(touches);
}

void VirtualGameButton::touchFinished(const ui::Touches& touches) {
  for (const auto& touch : touches) {
    if (touch.get() == heldTouch_) {
      releaseHeldPress();
      return;
    }
  }
}

bool VirtualGameButton::releaseHeldPress() {
  // The touch is forgotten before the up action runs, so a nested call from that action finds
  // nothing held and can't run it twice.
  if (!forgetHeldPress()) return false;
  if (upAction_) upAction_();
  return true;
}

bool VirtualGameButton::forgetHeldPress() {
  if (!heldTouch_) return false;
  heldTouch_ = nullptr;
  showPressed(false);
  return true;
}

void VirtualGameButton::dropActions() {
  downAction_ = nullptr;
  upAction_ = nullptr;
  interactionAction_ = nullptr;
}

void VirtualGameButton::showPressed(bool pressed) {
  setBackgroundColor(pressed ? gfx::Color::kRed : gfx::Color::kClear);
}

}  // namespace farview
