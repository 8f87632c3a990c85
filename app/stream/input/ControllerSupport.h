// The stream's game-controller manager. Each supported pad gets one of four player slots (its
// light shows which) and a Controller record that is sent to the host whole, once per change.
// Pads lacking Back or Home make them from combinations with Start; controller mice send relative
// motion and buttons; the host's rumble goes to the motors of the pad in the named slot. The
// slot-0 record also serves every on-screen pad.
//
// Main thread, except rumble() (the transport's thread) and updateFinished() (any thread, one
// send at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/Lock.h"
#include "base/ObserverToken.h"
#include "hid/Controller.h"
#include "hid/Mouse.h"
#include "stream/input/Controller.h"
#include "stream/input/StreamControllerEvent.h"
#include "stream/session/StreamConfiguration.h"

namespace farview {

// The stream screen hears of pads and controller mice coming and going (on the main queue).
class InputPresenceDelegate {
 public:
  virtual ~InputPresenceDelegate() = default;
  virtual void gamepadPresenceChanged() = 0;
  virtual void mousePresenceChanged() = 0;
};

class ControllerSupport : public std::enable_shared_from_this<ControllerSupport> {
 public:
  static constexpr int kMaxSlots = 4;
  // How long the pause button holds Start.
  static constexpr double kStartTapDuration = 0.1;
  // Controller mouse motion is divided by this before it is sent.
  static constexpr double kMouseDivisor = 2.5;

  // Finds the pads and mice connected now and watches for more.
  static std::shared_ptr<ControllerSupport> initWithConfig(
      const StreamConfiguration& config, const std::shared_ptr<InputPresenceDelegate>& delegate);

  ControllerSupport(const StreamConfiguration& config,
                    const std::shared_ptr<InputPresenceDelegate>& delegate);
  ~ControllerSupport();
  ControllerSupport(const ControllerSupport&) = delete;
  ControllerSupport& operator=(const ControllerSupport&) = delete;

  std::shared_ptr<Controller> getOscController() const { return player0osc_; }

  // Change a record; nothing is sent until updateFinished().
  void updateLeftStick(Controller& controller, int16_t x, int16_t y);
  void updateRightStick(Controller& controller, int16_t x, int16_t y);
  void updateLeftTrigger(Controller& controller, uint8_t left);
  void updateRightTrigger(Controller& controller, uint8_t right);
  void updateTriggers(Controller& controller, uint8_t left, uint8_t right);
  void setButtonFlag(Controller& controller, int32_t flags);
  void clearButtonFlag(Controller& controller, int32_t flags);
  // Sends the record as one event.
  void updateFinished(Controller& controller);

  // Any thread. Amplitudes 0 to 65535; 0 stops that motor.
  void rumble(uint16_t controllerNumber, uint16_t lowFreqMotor, uint16_t highFreqMotor);

  // The stream is left: whatever a record or a controller mouse holds is let go, then nothing is
  // watched any more.
  void cleanup();

  uint32_t getConnectedGamepadCount() const;
  std::weak_ptr<InputPresenceDelegate> presenceDelegate() const { return presenceDelegate_; }
  void setPresenceDelegate(const std::shared_ptr<InputPresenceDelegate>& delegate) {
    presenceDelegate_ = delegate;
  }

  // The slot bits in use, the on-screen bit aside.
  uint8_t controllerNumbers() const { return controllerNumbers_.load(); }
  bool oscEnabled() const { return oscEnabled_; }
  bool multiController() const { return multiController_; }
  // The record of a slot, or null.
  std::shared_ptr<Controller> controllerForSlot(int slot) const;

  static bool isSupportedGamepad(const hid::Controller& gamepad);
  static int32_t getGamepadCount();
  static bool hasKeyboardOrMouse();
  static int32_t getConnectedGamepadMask(const StreamConfiguration& config);

 private:
  void start();
  void assignController(const std::shared_ptr<hid::Controller>& gamepad);
  void registerControllerCallbacks(const std::shared_ptr<hid::Controller>& gamepad);
  void unregisterControllerCallbacks(const std::shared_ptr<hid::Controller>& gamepad);
  void registerMouseCallbacks(const std::shared_ptr<hid::Mouse>& mouse);
  void unregisterMouseCallbacks(const std::shared_ptr<hid::Mouse>& mouse);
  void releaseMouseButtons(hid::Mouse& mouse);
  void updateAutoOnScreenControlMode();
  void controllerConnected(const std::shared_ptr<hid::Controller>& gamepad);
  void controllerDisconnected(const std::shared_ptr<hid::Controller>& gamepad);
  void mouseConnected(const std::shared_ptr<hid::Mouse>& mouse, bool connected);
  void keyboardChanged(bool connected);
  void extendedMapping(hid::Controller& gamepad);
  void standardMapping(hid::Controller& gamepad);
  void pausePressed(hid::Controller& gamepad);
  void mouseMoved(float dx, float dy);
  void pressedRule(Controller& controller, int32_t pressed);
  void releasedRule(Controller& controller, int32_t released);
  std::shared_ptr<Controller> recordFor(const hid::Controller& gamepad) const;
  void send(const StreamControllerEvent& event);

  base::ObserverToken controllerConnectObserver_;
  base::ObserverToken controllerDisconnectObserver_;
  base::ObserverToken mouseConnectObserver_;
  base::ObserverToken mouseDisconnectObserver_;
  base::ObserverToken keyboardConnectObserver_;
  base::ObserverToken keyboardDisconnectObserver_;

  base::Lock controllerStreamLock_{"controllerStreamLock"};
  // Guards controllers_: rumble reads it on the transport's thread.
  mutable base::Lock controllersLock_{"controllers"};
  std::map<int64_t, std::shared_ptr<Controller>> controllers_;
  float accumulatedDeltaX_ = 0;
  float accumulatedDeltaY_ = 0;
  std::shared_ptr<Controller> player0osc_;
  bool oscEnabled_ = false;
  std::atomic<uint8_t> controllerNumbers_{0};
  // A Start tap in flight sends only while its generation is current; cleanup moves it on, so
  // nothing goes out after the stream stopped.
  base::Lock startTapLock_{"startTap"};
  uint64_t startTapGeneration_ = 0;
  bool multiController_ = false;
  std::weak_ptr<InputPresenceDelegate> presenceDelegate_;
  // Mice whose handlers are registered, so that cleanup and a disconnect find their buttons.
  std::vector<std::shared_ptr<hid::Mouse>> mice_;
};

}  // namespace farview
