// The on-screen control overlay of the stream screen: the selected plan's gamepad buttons,
// sticks, keys, mouse buttons, wheel and combination keys and direction controls, over one mouse
// region that turns drags into pointer moves. Gamepad input goes through the stream's controller
// support (the shared on-screen controller); keys and the mouse go straight to the transport.
//
// Nothing is ever left held on the host: a rebuild, taking the overlay off screen and its
// destruction release every key, button, trigger and stick its controls hold.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Timer.h"
#include "stream/overlay/VirtualGameButton.h"
#include "stream/overlay/VirtualJoystickView.h"
#include "stream/overlay/VirtualMouseRegionView.h"
#include "stream/overlay/VirtualRuntimeActionButton.h"
#include "stream/overlay/VirtualRuntimeDirectionControlView.h"
#include "stream/plans/VirtualControlItem.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/controller/ViewController.h"

namespace farview {

class Controller;
class ControllerSupport;

// The panel's root: a touch that lands on no control and that the mouse region declines passes
// through to the view below. While `acceptsTouches` is off (the panel is leaving the screen) no
// touch is taken at all.
class VirtualGamepadRootView : public ui::View {
 public:
  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;
  bool acceptsTouches() const { return acceptsTouches_; }
  void setAcceptsTouches(bool accepts) { acceptsTouches_ = accepts; }

 private:
  bool acceptsTouches_ = true;
};

class VirtualGamepadPanelViewController : public ui::ViewController {
 public:
  static constexpr double kAutoHideDelay = 3.0;

  VirtualGamepadPanelViewController();
  // The support and its on-screen controller are stored without a rebuild.
  explicit VirtualGamepadPanelViewController(std::shared_ptr<ControllerSupport> controllerSupport);
  ~VirtualGamepadPanelViewController() override;

  // Called by the stream screen.
  void setControllerSupport(std::shared_ptr<ControllerSupport> controllerSupport);
  void applyKeyboardPlan(const VirtualControlLayoutPlan* plan);
  void applyButtonAlpha(double alpha);
  void applyImpactFeedbackEnabled(bool enabled);
  void applyVirtualMouseMoveMode(int64_t mode);
  void applyVirtualMouseControlArea(int64_t area);
  void applyAutoHideEnabled(bool enabled);
  void applyDisableGameClick(bool disable);
  void prepareForDisplay();
  // The panel is going off screen: everything held is let go and no new touch is taken until
  // prepareForDisplay().
  void suspendTransientState();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  // Read by tests and the stream screen.
  const std::shared_ptr<ControllerSupport>& controllerSupport() const { return controllerSupport_; }
  const std::shared_ptr<Controller>& controller() const { return controller_; }
  double currentButtonAlpha() const { return currentButtonAlpha_; }
  bool currentImpactFeedbackEnabled() const { return currentImpactFeedbackEnabled_; }
  int64_t currentVirtualMouseMoveMode() const { return currentVirtualMouseMoveMode_; }
  int64_t currentVirtualControlArea() const { return currentVirtualControlArea_; }
  double currentMouseXSensitivity() const { return currentMouseXSensitivity_; }
  double currentMouseYSensitivity() const { return currentMouseYSensitivity_; }
  bool currentAutoHideEnabled() const { return currentAutoHideEnabled_; }
  bool currentDisableGameClick() const { return currentDisableGameClick_; }
  bool controlsHidden() const { return controlsHidden_; }
  const std::shared_ptr<VirtualControlLayoutPlan>& keyboardPlan() const { return keyboardPlan_; }
  const std::map<std::string, std::shared_ptr<VirtualControlItem>>& resolvedControlItemMap() const {
    return resolvedControlItemMap_;
  }
  const std::map<std::string, std::shared_ptr<ui::View>>& resolvedControlViewMap() const {
    return resolvedControlViewMap_;
  }
  gfx::Size lastControlLayoutSize() const { return lastControlLayoutSize_; }
  const std::shared_ptr<VirtualMouseRegionView>& regionMouseView();
  std::shared_ptr<VirtualGameButton> buttonForIdentifier(const std::string& identifier) const;
  const std::shared_ptr<VirtualJoystickView>& leftSticker() const { return leftSticker_; }
  const std::shared_ptr<VirtualJoystickView>& rightSticker() const { return rightSticker_; }
  bool hasAutoHideTimer() const { return autoHideTimer_ != nullptr; }
  // How many times the controls were built (tests of the rebuild triggers).
  int rebuildCount() const { return rebuildCount_; }

  // The pointer factor of a plan: its own sensitivity when above 0, else its speed multiplier;
  // 0 or less (or not a number) gives 1.0, then clamped to 0.1 … 3.0.
  static double sensitivityForPlanValue(float sensitivity, float speedMultiplier);
  // 0.2 … 1.0; not a number gives 1.0.
  static double clampedButtonAlpha(double alpha);

  void rebuildControls();
  void removeCurrentControls();

 private:
  struct FixedControl;
  static const std::vector<FixedControl>& fixedControls();

  void buildUI();
  gfx::Rect frameForItem(const VirtualControlItem* item);
  std::shared_ptr<VirtualGameButton> createGameButtonWithImageName(const std::string& imageName,
                                                                   const gfx::Rect& frame,
                                                                   double cornerRadius);
  std::shared_ptr<VirtualJoystickView> createStickWithItem(const VirtualControlItem& item,
                                                           bool isRightStick);
  std::shared_ptr<ui::View> createRuntimeControlViewForItem(
      const std::shared_ptr<VirtualControlItem>& item);
  void bindViewModel();
  void notifyPanelInteraction();
  void restartAutoHideTimerIfNeeded();
  void autoHideTimerFired();
  void updateControlVisualAlpha();
  std::vector<std::shared_ptr<ui::View>> allControlViews() const;
  // Lets go of everything the controls hold, with one controller update for the gamepad part.
  // `dropActions`: the controls are leaving and run nothing afterwards.
  void releaseHeldInput(bool dropActions);
  bool anyControlHeld() const;
  std::function<void()> interactionAction();

  std::shared_ptr<ControllerSupport> controllerSupport_;
  std::shared_ptr<Controller> controller_;
  // The fixed buttons by identifier, in build order.
  std::map<std::string, std::shared_ptr<VirtualGameButton>> fixedButtons_;
  std::shared_ptr<VirtualJoystickView> leftSticker_;
  std::shared_ptr<VirtualJoystickView> rightSticker_;
  std::shared_ptr<VirtualMouseRegionView> regionMouseView_;
  std::shared_ptr<base::Timer> autoHideTimer_;
  double currentButtonAlpha_ = 1.0;
  bool currentImpactFeedbackEnabled_ = true;
  int64_t currentVirtualMouseMoveMode_ = VirtualMouseMoveModeFollow;
  int64_t currentVirtualControlArea_ = VirtualControlAreaRightHalf;
  double currentMouseXSensitivity_ = 1.0;
  double currentMouseYSensitivity_ = 1.0;
  bool currentAutoHideEnabled_ = false;
  bool currentDisableGameClick_ = false;
  bool controlsHidden_ = false;
  std::shared_ptr<VirtualControlLayoutPlan> keyboardPlan_;
  std::map<std::string, std::shared_ptr<VirtualControlItem>> resolvedControlItemMap_;
  std::map<std::string, std::shared_ptr<ui::View>> resolvedControlViewMap_;
  gfx::Size lastControlLayoutSize_;
  int rebuildCount_ = 0;
};

}  // namespace farview
