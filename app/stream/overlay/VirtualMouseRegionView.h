// The touch area under all of the overlay's controls: a finger dragged in it moves the remote
// pointer by relative steps, optionally holding the left or right button for the drag.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/Point.h"
#include "stream/settings/Settings.h"
#include "ui/event/Touch.h"
#include "ui/view/View.h"

namespace farview {

class VirtualMouseRegionView : public ui::View {
 public:
  // Largest step one move may take, in points.
  static constexpr double kMaxStep = 30;

  VirtualMouseRegionView();

  int64_t mouseMoveMode() const { return mouseMoveMode_; }
  void setMouseMoveMode(int64_t mode) { mouseMoveMode_ = mode; }
  int64_t controlArea() const { return controlArea_; }
  void setControlArea(int64_t area) { controlArea_ = area; }
  bool disableGameClick() const { return disableGameClick_; }
  void setDisableGameClick(bool disable) { disableGameClick_ = disable; }
  double sensitivityX() const { return sensitivityX_; }
  void setSensitivityX(double value) { sensitivityX_ = value; }
  double sensitivityY() const { return sensitivityY_; }
  void setSensitivityY(double value) { sensitivityY_ = value; }
  const std::function<void()>& interactionAction() const { return interactionAction_; }
  void setInteractionAction(std::function<void()> action) {
    interactionAction_ = std::move(action);
  }

  bool isPointInsideControlArea(gfx::Point point) const;
  bool pointInside(gfx::Point point, const ui::Event* event) override;

  void startGestureAtPoint(gfx::Point point);
  void moveGestureToPoint(gfx::Point point);
  // Releases a held button and ends the gesture.
  void cancelGesture();
  bool isGestureActive() const { return gestureActive_; }
  int32_t heldButton() const { return heldButton_; }

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;

 private:
  int64_t mouseMoveMode_ = VirtualMouseMoveModeFollow;
  int64_t controlArea_ = VirtualControlAreaRightHalf;
  bool disableGameClick_ = false;
  double sensitivityX_ = 1.0;
  double sensitivityY_ = 1.0;
  std::function<void()> interactionAction_;
  bool gestureActive_ = false;
  gfx::Point lastPoint_;
  int32_t heldButton_ = 0;
  const ui::Touch* gestureTouch_ = nullptr;
};

}  // namespace farview
