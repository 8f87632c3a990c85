// The input surface laid over the stream's video: the stream's first responder. Fingers go to the
// touch handler of the current touch mode; pointer buttons, hover and scrolling, hardware keys, key
// commands, soft-keyboard text and a Bluetooth mouse's reports become the transport's input calls.
// It also finds the video region inside itself and offers the touch handlers the viewport's zoom
// and pan.
//
// Main thread only. Synthetic key taps (key commands, soft-keyboard text and Return) run in order
// on a serial queue of the view's own, where they wait out their hold.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/Timer.h"
#include "gfx/Point.h"
#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/input/X1KitMouseDelegate.h"
#include "stream/session/StreamViewportMapping.h"
#include "ui/control/TextField.h"
#include "ui/event/KeyCommandProvider.h"
#include "ui/event/PointerInteraction.h"
#include "ui/view/View.h"

namespace ui {
class PanGestureRecognizer;
}

namespace farview {

class StreamTouchHandler;
class UserInteractionDelegate;
class V1Iduro;

// Posted on the default centre, object the stream view, when a finger places the host cursor:
// the local cursor can move there before the host reports it. The user info holds two points as
// {"x", "y"}: the clamped view point and the same point in the video region.
inline constexpr char StreamLocalCursorPredictionDidChangeNotification[] =
    "StreamLocalCursorPredictionDidChangeNotification";
inline constexpr char StreamLocalCursorViewPointUserInfoKey[] =
    "StreamLocalCursorViewPointUserInfoKey";
inline constexpr char StreamLocalCursorVideoPointUserInfoKey[] =
    "StreamLocalCursorVideoPointUserInfoKey";

class StreamView : public ui::View,
                   public StreamViewportMapperHost,
                   public X1KitMouseDelegate,
                   public ui::TextFieldDelegate,
                   public ui::PointerInteractionDelegate,
                   public ui::KeyCommandProvider {
 public:
  static constexpr float kDefaultAspectRatio = 16.0f / 9.0f;
  static constexpr double kInteractionWatchSeconds = 2.0;
  // A Bluetooth mouse's counts per point of host motion.
  static constexpr double kBluetoothMouseDivisor = 2.5;
  // A launch switch that turns the Bluetooth mouse on ("-BluetoothMouseEnabled", an environment
  // variable or user default of that name), as no screen sets the stored option.
  static constexpr char kBluetoothMouseEnabledDefault[] = "BluetoothMouseEnabled";
  // A launch switch that adds the system's own error text to the mouse's "bluetooth:" lines.
  static constexpr char kBluetoothMouseDebugDefault[] = "BluetoothMouseDebug";

  explicit StreamView(const gfx::Rect& frame = {});
  ~StreamView() override;

  // The controller manager and the configuration are accepted and not used.
  void setupStreamView(const std::shared_ptr<void>& controllerSupport,
                       const std::shared_ptr<UserInteractionDelegate>& interactionDelegate,
                       const std::shared_ptr<void>& config);
  void updateDisplaySize(gfx::Size size);
  // 4001 stays 4001, anything else is 4002; the next hover only sets the base again.
  void applyDisplayMode(int64_t displayMode);
  int64_t displayMode() const { return displayMode_; }
  // Replaces the touch handler with the one for the stored touch mode.
  void updateMouseMode();
  const std::shared_ptr<StreamTouchHandler>& touchHandler() const { return touchHandler_; }

  // The soft keyboard.
  void showKeyboard();
  void toggleKeyboard();
  void hideKeyboard();
  bool isInputingText() const { return isInputingText_; }
  const std::shared_ptr<ui::TextField>& keyInputField() const { return keyInputField_; }

  // Places the host cursor at a point of the view (absolute), for the mouse or a finger.
  void updateCursorLocation(gfx::Point location, bool isMouse);
  gfx::Rect currentVideoRegion() const;
  float streamAspectRatio() const { return streamAspectRatio_; }
  void updateObservedCursorLocation(gfx::Point location);

  // For the touch handlers.
  double currentViewportScale() const;
  bool canPanViewportByDelta(gfx::Point delta) const;
  void panViewportByDelta(gfx::Point delta);
  void setViewportScale(double scale, gfx::Point anchor);
  gfx::Point currentObservedCursorLocation() const;

  // Whether a game-controller mouse is connected: its input is then read by the controller layer,
  // and the pointer's own buttons and motion are not sent from here. By default, whether
  // hid::Mouse::current() names one.
  void setControllerMouseQuery(std::function<bool()> query) {
    controllerMouseQuery_ = std::move(query);
  }

  // Lets go of everything this view sent down: the hardware keys, the pointer buttons, the touch
  // handler's sequence, the Bluetooth mouse's buttons; and closes the soft keyboard. Called before
  // the session stops, and when the view leaves its window. The Bluetooth mouse keeps running.
  void releaseAllInput();
  // Ends the Bluetooth mouse client (its buttons come up first). Called when the stream ends.
  void stopBluetoothMouse();
  // The Bluetooth mouse client, made by setupStreamView.
  const std::shared_ptr<V1Iduro>& bluetoothMouse() const { return v1iduro_; }

  // The serial queue the synthetic key taps run on.
  const std::shared_ptr<base::DispatchQueue>& keyTapQueue() const { return keyQueue_; }
  // Fingers that were down when the touch mode changed: no handler sees them until they lift.
  bool isStaleTouch(const ui::Touch* touch) const;

  // StreamViewportMapperHost
  void setViewportMapper(const std::shared_ptr<StreamViewportMapping>& mapper) override;
  std::shared_ptr<StreamViewportMapping> viewportMapper() const { return viewportMapper_.lock(); }

  // Responder
  bool canBecomeFirstResponder() const override { return true; }
  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;
  void pressesBegan(const ui::Presses& presses, const ui::PressesEvent& event) override;
  void pressesEnded(const ui::Presses& presses, const ui::PressesEvent& event) override;
  void pressesCancelled(const ui::Presses& presses, const ui::PressesEvent& event) override;

  // View
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
  void willMoveToWindow(const std::shared_ptr<ui::Window>& newWindow) override;

  // KeyCommandProvider
  std::vector<ui::KeyCommand> keyCommands() override;

  // TextFieldDelegate
  bool textFieldShouldReturn(ui::TextField& field) override;

  // PointerInteractionDelegate
  std::optional<ui::PointerRegion> regionForRequest(
      ui::PointerInteraction& interaction, gfx::Point location,
      const ui::PointerRegion& defaultRegion) override;
  ui::PointerStyle styleForRegion(ui::PointerInteraction& interaction,
                                  const ui::PointerRegion& region) override;

  // X1KitMouseDelegate
  void mouseDidMoveWithIdentifier(const std::string& identifier, int16_t deltaX,
                                  int16_t deltaY) override;
  void mouseDownWithIdentifier(const std::string& identifier, unsigned button) override;
  void mouseUpWithIdentifier(const std::string& identifier, unsigned button) override;
  void wheelDidScrollWithIdentifier(const std::string& identifier, int8_t deltaZ) override;
  void connectedStateDidChangeWithIdentifier(const std::string& identifier,
                                             bool isConnected) override;
  // The mouse report's button 0, 1, 2 as left, right, middle; 0 for any other.
  static int buttonFromX1ButtonCode(unsigned button);

 private:
  bool controllerMouseConnected() const;
  // Pointer buttons: true when the touches are the pointer's (and taken here).
  bool handleMouseButtonEvent(int32_t action, const ui::Touches& touches);
  void mouseWheelMovedDiscrete(ui::PanGestureRecognizer& recognizer);
  void mouseWheelMovedContinuous(ui::PanGestureRecognizer& recognizer);
  void keyPressed(const ui::KeyCommand& command);
  void specialCharPressed(const ui::KeyCommand& command);
  void sendLowLevelEvent(const TranslatedKeyEvent& event);
  void onKeyboardPressed();
  void startInteractionTimer();
  void interactionTimerFired();
  void forgetEndedTouches(const ui::Touches& touches);
  std::shared_ptr<StreamView> self() {
    return std::static_pointer_cast<StreamView>(shared_from_this());
  }

  std::shared_ptr<ui::TextField> keyInputField_;
  ui::Control::ActionId editingAction_ = 0;
  bool isInputingText_ = false;
  float streamAspectRatio_ = kDefaultAspectRatio;
  int64_t displayMode_ = 4002;
  unsigned lastMouseButtonMask_ = 0;
  float lastMouseX_ = 0;
  float lastMouseY_ = 0;
  gfx::Point lastScrollTranslation_;
  double accumulatedMouseDeltaX_ = 0;
  double accumulatedMouseDeltaY_ = 0;
  std::shared_ptr<StreamTouchHandler> touchHandler_;
  std::shared_ptr<base::Timer> interactionTimer_;
  bool hasUserInteracted_ = false;
  std::map<std::string, uint16_t> dictCodes_;
  gfx::Point observedCursorLocation_;
  bool hasObservedCursorLocation_ = false;
  std::weak_ptr<StreamViewportMapping> viewportMapper_;
  std::weak_ptr<UserInteractionDelegate> interactionDelegate_;

  std::function<bool()> controllerMouseQuery_;
  std::shared_ptr<ui::PointerInteraction> pointerInteraction_;
  std::shared_ptr<ui::PanGestureRecognizer> discreteScroll_;
  std::shared_ptr<ui::PanGestureRecognizer> continuousScroll_;
  std::shared_ptr<base::DispatchQueue> keyQueue_;
  std::shared_ptr<V1Iduro> v1iduro_;
  // Hardware keys sent down, by HID usage, with the key as it went down.
  std::map<uint16_t, ui::Key> keysDown_;
  // Fingers on the stream now, and the ones no handler may see (down across a mode change).
  std::vector<std::weak_ptr<ui::Touch>> fingers_;
  std::vector<std::weak_ptr<ui::Touch>> staleFingers_;
  bool setUp_ = false;
};

}  // namespace farview
