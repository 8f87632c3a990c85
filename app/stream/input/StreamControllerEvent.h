// What one game-controller event carries to the host (vivuv_send_multi_controller_event).
#pragma once

#include <cstdint>

namespace farview {

// The button mask of a controller event: a set bit is a button held. 0x0800 is not used.
enum GamepadButtonFlags : int32_t {
  kGamepadButtonUp = 0x0001,
  kGamepadButtonDown = 0x0002,
  kGamepadButtonLeft = 0x0004,
  kGamepadButtonRight = 0x0008,
  kGamepadButtonStart = 0x0010,  // menu
  kGamepadButtonBack = 0x0020,   // options
  kGamepadButtonLeftStick = 0x0040,
  kGamepadButtonRightStick = 0x0080,
  kGamepadButtonLeftShoulder = 0x0100,
  kGamepadButtonRightShoulder = 0x0200,
  kGamepadButtonHome = 0x0400,
  kGamepadButtonA = 0x1000,
  kGamepadButtonB = 0x2000,
  kGamepadButtonX = 0x4000,
  kGamepadButtonY = 0x8000,
};

// Sticks run from -kStreamStickMax to kStreamStickMax, right and up positive; triggers 0 to 255.
inline constexpr int16_t kStreamStickMax = 32766;
inline constexpr uint8_t kStreamTriggerMax = 255;

// The nine arguments in order.
struct StreamControllerEvent {
  int16_t controllerNumber = 0;
  int16_t gamepadMask = 0;
  int16_t buttonFlags = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t leftStickX = 0;
  int16_t leftStickY = 0;
  int16_t rightStickX = 0;
  int16_t rightStickY = 0;
  bool operator==(const StreamControllerEvent&) const = default;
};

}  // namespace farview
