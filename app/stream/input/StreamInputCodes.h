// The code sets every input path hands to the transport's vivuv_send_* calls.
#pragma once

#include <cstdint>

#include "ferrolink/ferrolink.h"

namespace farview {

// vivuv_send_keyboard_event, second argument.
enum StreamKeyAction : int32_t {
  kStreamKeyActionDown = 3,
  kStreamKeyActionUp = 4,
};

// vivuv_send_keyboard_event, third argument: a bit mask.
enum StreamModifierFlags : int32_t {
  kStreamModifierNone = 0,
  kStreamModifierShift = 1,
  kStreamModifierCtrl = 2,
  kStreamModifierAlt = 4,
  kStreamModifierWin = 8,
};

// vivuv_send_keyboard_event, first argument: a Windows virtual-key code. Keys from a hardware
// keyboard carry this bit as well, so their 16-bit value is negative.
using StreamVirtualKeyCode = int16_t;
inline constexpr uint16_t kStreamHardwareKeyBit = 0x8000;

// vivuv_send_mouse_button, first argument.
enum StreamMouseButtonAction : int32_t {
  kStreamMouseButtonPress = 7,
  kStreamMouseButtonRelease = 8,
};

// vivuv_send_mouse_button, second argument.
enum StreamMouseButton : int32_t {
  kStreamMouseButtonLeft = 1,
  kStreamMouseButtonMiddle = 2,
  kStreamMouseButtonRight = 3,
  kStreamMouseButtonX1 = 4,
  kStreamMouseButtonX2 = 5,
};

// vivuv_send_scroll_amount: positive when the content is dragged down.
using StreamScrollAmount = int16_t;
// vivuv_send_scroll_clicks: wheel notches.
using StreamScrollClicks = int32_t;

// The eventType field of a StreamTouchPoint (the 32-byte record of ferrolink.h).
enum StreamTouchEventType : uint32_t {
  kStreamTouchMoved = 1,
  kStreamTouchBegan = 2,
  kStreamTouchEnded = 4,
};
using ::StreamTouchPoint;

// A character translated to a virtual-key code with at most one modifier held around it.
struct TranslatedKeyEvent {
  uint16_t keycode = 0;          // 0: the character has no translation
  uint16_t modifierKeycode = 0;  // 16 Shift, 17 Ctrl, 18 Alt, 91 left Win, 0 none
  uint8_t modifierFlags = 0;     // the matching StreamModifierFlags bit
  bool operator==(const TranslatedKeyEvent&) const = default;
};

}  // namespace farview
