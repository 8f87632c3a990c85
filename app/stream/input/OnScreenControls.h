// A layer-drawn game pad over a host view: buttons, a direction pad, triggers and two sticks laid
// out by level, driving the slot-0 record of the game-controller manager. Touches that land in the
// dead zones around the controls are swallowed. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Rect.h"
#include "ui/event/Responder.h"
#include "ui/event/Touch.h"
#include "ui/layer/Layer.h"
#include "ui/view/View.h"

namespace farview {

class Controller;
class ControllerSupport;

class OnScreenControls {
 public:
  // Levels of setLevel().
  enum Level : int64_t {
    kLevelOff = 0,
    kLevelSimple = 2,           // direction pad, A/B/X/Y, Start/Select
    kLevelComplex = 3,          // and bumpers, triggers and both sticks
    kLevelGamepad = 4,          // triggers, Start/Select, both sticks
    kLevelStickButtons = 5,     // Start/Select, L3/R3
    kLevelStartSelectOnly = 6,  // Start/Select
  };

  // A second touch on a stick within this long of its release presses the stick.
  static constexpr double kStickClickWindow = 0.1;
  // Stick offsets below this fraction of the travel read as centred.
  static constexpr double kStickDeadZone = 0.1;
  // Touches this close to a shown group of controls are swallowed.
  static constexpr double kDeadZoneMargin = 15;

  // Layout points, shared by all on-screen pads.
  static float D_PAD_CENTER_X, D_PAD_CENTER_Y, BUTTON_CENTER_X, BUTTON_CENTER_Y;
  static float LS_CENTER_X, LS_CENTER_Y, RS_CENTER_X, RS_CENTER_Y;
  static float START_X, START_Y, SELECT_X, SELECT_Y;
  static float L1_X, L1_Y, R1_X, R1_Y, L2_X, L2_Y, R2_X, R2_Y, L3_X, L3_Y, R3_X, R3_Y;
  static float STICK_INNER_SIZE, STICK_OUTER_SIZE;

  static std::unique_ptr<OnScreenControls> initWithView(
      const std::shared_ptr<ui::View>& view, std::shared_ptr<ControllerSupport> controllerSup);

  void show();
  void setLevel(int64_t level);
  int64_t getLevel() const { return level_; }
  void updateControls();

  // True when the pad took the touches: the caller must not pass them on.
  bool handleTouchDownEvent(const ui::Touches& touches);
  bool handleTouchMovedEvent(const ui::Touches& touches);
  bool handleTouchUpEvent(const ui::Touches& touches);
  // A cancelled touch lets go of its control as lifting it would.
  bool handleTouchCancelledEvent(const ui::Touches& touches);

  const gfx::Rect& controlArea() const { return controlArea_; }
  bool isPad() const { return iPad_; }
  bool isVisible() const { return visible_; }

  // The controls' layers, for the host view and tests.
  const std::shared_ptr<ui::Layer>& aButton() const { return aButton_; }
  const std::shared_ptr<ui::Layer>& upButton() const { return upButton_; }
  const std::shared_ptr<ui::Layer>& leftStick() const { return leftStick_; }
  const std::shared_ptr<ui::Layer>& leftStickBackground() const { return leftStickBackground_; }
  const std::shared_ptr<ui::Layer>& l3Button() const { return l3Button_; }
  const std::shared_ptr<ui::Layer>& r2Button() const { return r2Button_; }
  std::vector<std::shared_ptr<ui::Layer>> shownLayers() const;

  OnScreenControls(const std::shared_ptr<ui::View>& view,
                   std::shared_ptr<ControllerSupport> controllerSup);

 private:
  struct ButtonControl {
    std::shared_ptr<ui::Layer>* layer;
    const ui::Touch** touch;
    int32_t flag;
  };

  void layoutComplex();
  void layoutSimple();
  void layoutGamepad();
  void layoutExtendedGamepad();
  void drawButtons();
  void place(const std::shared_ptr<ui::Layer>& layer, const char* image, gfx::Point center);
  void setShown(const std::shared_ptr<ui::Layer>& layer, bool shown);
  bool isShown(const std::shared_ptr<ui::Layer>& layer) const;
  bool hits(const std::shared_ptr<ui::Layer>& layer, gfx::Point point) const;
  bool isInDeadZone(gfx::Point point) const;
  gfx::Point location(const ui::Touch& touch) const;
  gfx::Point pointAt(float fx, float fy) const;
  bool touchDown(const std::shared_ptr<ui::Touch>& touch, bool& changed);
  void moveStick(const ui::Touch& touch, bool left, bool& changed);
  void updateDpad(gfx::Point point, bool& changed);
  bool touchEnded(const ui::Touch& touch, bool& changed);
  void updateStickButtonBorders();
  void finish(bool changed);

  std::shared_ptr<ui::Layer> aButton_, bButton_, xButton_, yButton_;
  std::shared_ptr<ui::Layer> upButton_, downButton_, leftButton_, rightButton_;
  std::shared_ptr<ui::Layer> leftStickBackground_, leftStick_, rightStickBackground_, rightStick_;
  std::shared_ptr<ui::Layer> startButton_, selectButton_;
  std::shared_ptr<ui::Layer> r1Button_, r2Button_, r3Button_, l1Button_, l2Button_, l3Button_;

  const ui::Touch* aTouch_ = nullptr;
  const ui::Touch* bTouch_ = nullptr;
  const ui::Touch* xTouch_ = nullptr;
  const ui::Touch* yTouch_ = nullptr;
  const ui::Touch* dpadTouch_ = nullptr;
  const ui::Touch* lsTouch_ = nullptr;
  const ui::Touch* rsTouch_ = nullptr;
  const ui::Touch* startTouch_ = nullptr;
  const ui::Touch* selectTouch_ = nullptr;
  const ui::Touch* r1Touch_ = nullptr;
  const ui::Touch* r2Touch_ = nullptr;
  const ui::Touch* r3Touch_ = nullptr;
  const ui::Touch* l1Touch_ = nullptr;
  const ui::Touch* l2Touch_ = nullptr;
  const ui::Touch* l3Touch_ = nullptr;
  // Held so that a touch's identity stays valid while the pad refers to it.
  std::vector<std::shared_ptr<ui::Touch>> owned_;

  double l3TouchStart_ = -1e9;
  double r3TouchStart_ = -1e9;
  bool l3Set_ = false;
  bool r3Set_ = false;
  bool iPad_ = false;
  gfx::Rect controlArea_;
  int64_t level_ = 0;
  bool visible_ = false;
  std::shared_ptr<ControllerSupport> controllerSupport_;
  std::shared_ptr<Controller> controller_;
  std::vector<const ui::Touch*> deadTouches_;
  std::weak_ptr<ui::View> view_;
};

}  // namespace farview
