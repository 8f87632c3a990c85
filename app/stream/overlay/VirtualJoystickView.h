// An analog stick of the on-screen pad: the knob follows the finger, each move sends the stick's
// position to the shared on-screen controller, and a second touch within 100 ms of a lift
// presses the stick's click button until it lifts.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "gfx/Point.h"
#include "ui/event/Touch.h"
#include "ui/view/ImageView.h"
#include "ui/view/View.h"

namespace farview {

class Controller;
class ControllerSupport;

class VirtualJoystickView : public ui::View {
 public:
  static constexpr double kDoubleTapInterval = 0.1;
  static constexpr double kDeadZone = 0.1;
  static constexpr int kStickRange = 32766;

  // A bare view with no stick behind it.
  VirtualJoystickView() = default;
  explicit VirtualJoystickView(std::shared_ptr<ControllerSupport> controllerSupport);

  bool isRightStick() const { return isRightStick_; }
  void setIsRightStick(bool right) { isRightStick_ = right; }
  const std::function<void()>& interactionAction() const { return interactionAction_; }
  void setInteractionAction(std::function<void()> action) {
    interactionAction_ = std::move(action);
  }
  gfx::Point currentCenter() const { return currentCenter_; }
  const std::shared_ptr<ui::ImageView>& stickImgView() const { return stickImgView_; }

  // Moves the knob towards `point`, no further than the rim.
  void updateStickerCenter(gfx::Point point);

  // A finger is on the stick.
  bool holdsTouch() const { return heldTouch_ != nullptr; }
  // Centres a held stick and clears its click in the controller record without sending, and
  // forgets the touch; the caller sends the record. Returns whether anything was held.
  bool releaseHeldTouchWithoutSending();
  // The control is leaving: no later touch reaches the controller.
  void detach();

  // The stick value (±32766, up positive) for a touch at `point` of a stick with centre `center`
  // and half-side `radius`.
  static std::pair<int16_t, int16_t> stickValueForPoint(gfx::Point point, gfx::Point center,
                                                        float radius);

  void layoutSubviews() override;
  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;

 private:
  const ui::Touch* heldTouchIn(const ui::Touches& touches) const;
  void lift();
  void updateStick(int16_t x, int16_t y);
  int32_t clickFlag() const;

  std::shared_ptr<ControllerSupport> controllerSupport_;
  std::shared_ptr<Controller> controller_;
  std::shared_ptr<ui::ImageView> stickImgView_;
  gfx::Point currentCenter_;
  std::optional<double> touchStart_;
  bool isRightStick_ = false;
  std::function<void()> interactionAction_;
  const ui::Touch* heldTouch_ = nullptr;
};

}  // namespace farview
