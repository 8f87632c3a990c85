// A game pad, as SDL's game controller API reports it: the profile it offers, its buttons, sticks
// and triggers as values that change one event at a time, its player light, its pause notice and
// its haptics. Pads come and go through hid::GameControllers, which announces them on
// base::NotificationCenter::defaultCenter() with the pad as the object.
//
// Main thread, except haptics().
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/Haptics.h"

namespace hid {

inline constexpr char kControllerDidConnectNotification[] = "GCControllerDidConnectNotification";
inline constexpr char kControllerDidDisconnectNotification[] =
    "GCControllerDidDisconnectNotification";

// Both sticks and both triggers make the extended profile; a pad with less offers the standard one.
enum class GamepadProfile { kNone, kStandard, kExtended };

// What the pad reads now. Sticks run from -1 to 1 with up and right positive; triggers 0 to 1.
struct GamepadState {
  bool a = false, b = false, x = false, y = false;
  bool up = false, down = false, left = false, right = false;
  bool leftShoulder = false, rightShoulder = false;
  bool leftThumbstickButton = false, rightThumbstickButton = false;
  bool options = false, menu = false, home = false;
  float leftX = 0, leftY = 0, rightX = 0, rightY = 0;
  float leftTrigger = 0, rightTrigger = 0;
  bool operator==(const GamepadState&) const = default;
};

class GameControllers;

class Controller : public std::enable_shared_from_this<Controller> {
 public:
  // Stick values closer to rest than this read as rest; the rest of the travel is stretched so
  // that a full deflection still reads 1.
  static constexpr float kStickDeadZone = 0.04f;
  // Player lights are numbered from 0; a pad without one assigned reports this.
  static constexpr int64_t kPlayerIndexUnset = -1;

  using Handler = std::function<void(Controller&)>;

  // The open pads, in the order SDL reported them.
  static std::vector<std::shared_ptr<Controller>> controllers();

  Controller(SDL_GameController* pad, SDL_JoystickID id);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  SDL_JoystickID instanceId() const { return id_; }
  const std::string& name() const { return name_; }
  // The device node SDL reads the pad from (evdev or hidraw); empty for a virtual pad.
  const std::string& nodePath() const { return nodePath_; }
  bool isConnected() const { return pad_ != nullptr; }

  GamepadProfile profile() const { return profile_; }
  bool hasButtonOptions() const { return hasOptions_; }
  bool hasButtonHome() const { return hasHome_; }
  bool hasLeftThumbstickButton() const { return hasLeftStickButton_; }
  bool hasRightThumbstickButton() const { return hasRightStickButton_; }

  // Released and centred while the application is not active.
  GamepadState state() const;

  int64_t playerIndex() const { return playerIndex_; }
  // Lights the pad's player indicator (0 is player 1).
  void setPlayerIndex(int64_t index);

  // After each change of the values: once per button, once per turn of the loop for the sticks and
  // triggers of one pad. Kept until replaced; cleared when the pad goes.
  void setValueChangedHandler(Handler handler) { valueChanged_ = std::move(handler); }
  // The menu button's press, on pads without an options button.
  void setPausedHandler(Handler handler) { paused_ = std::move(handler); }
  bool hasValueChangedHandler() const { return bool(valueChanged_); }
  bool hasPausedHandler() const { return bool(paused_); }

  // Whether the system's own gestures on the pad's buttons stay on (0) or off (2): kept only, the
  // desktop has none.
  void setPreferredSystemGestureState(int state) { systemGestureState_ = state; }
  int preferredSystemGestureState() const { return systemGestureState_; }

  // Null when the pad cannot rumble. Any thread.
  std::shared_ptr<DeviceHaptics> haptics() const { return haptics_; }

  SDL_GameController* sdlController() const { return pad_; }

 private:
  friend class GameControllers;

  void handleButton(uint8_t button, bool down);
  void handleAxis(uint8_t axis, int16_t value);
  void flushAxes();
  void fireValueChanged();
  void activeChanged();
  void disconnect();

  SDL_GameController* pad_;
  const SDL_JoystickID id_;
  std::string name_;
  std::string nodePath_;
  GamepadProfile profile_ = GamepadProfile::kNone;
  bool hasOptions_ = false;
  bool hasHome_ = false;
  bool hasLeftStickButton_ = false;
  bool hasRightStickButton_ = false;
  GamepadState state_;
  bool axesPending_ = false;
  int64_t playerIndex_ = kPlayerIndexUnset;
  int systemGestureState_ = 0;
  Handler valueChanged_;
  Handler paused_;
  std::shared_ptr<RumbleChannel> rumble_;
  std::shared_ptr<DeviceHaptics> haptics_;
};

}  // namespace hid
