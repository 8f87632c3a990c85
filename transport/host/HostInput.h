// What the client's calls deliver to the host. The exported functions turn each call into one of
// these messages and queue it, so that no caller ever waits for the host's threads.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ferrolink {

struct KeyInput {
  uint16_t virtualKey;  // with the hardware-key bit already removed
  int32_t action;
  int32_t modifiers;
};

struct MouseButtonInput {
  int32_t action;
  int32_t button;
};

struct RelativeMoveInput {
  int16_t dx;
  int16_t dy;
};

struct AbsoluteMoveInput {
  int32_t x;
  int32_t y;
  int32_t referenceWidth;
  int32_t referenceHeight;
};

struct ScrollAmountInput {
  int16_t amount;
};

struct ScrollClicksInput {
  int32_t clicks;
};

struct TouchPointInput {
  uint32_t pointerId;
  uint32_t eventType;
  float x;
  float y;
};

struct TouchInput {
  std::vector<TouchPointInput> points;
};

struct ControllerInput {
  int16_t controllerNumber;
  int16_t gamepadMask;
  uint16_t buttonFlags;
  uint8_t leftTrigger;
  uint8_t rightTrigger;
  int16_t leftStickX;
  int16_t leftStickY;
  int16_t rightStickX;
  int16_t rightStickY;
};

struct PasteInput {
  std::string text;
};

struct BitrateInput {
  int32_t mbps;
  bool automatic;
};

struct ResolutionInput {
  int32_t width;
  int32_t height;
};

struct RefreshRateInput {
  int32_t fps;
};

struct KeyMouseInput {
  int32_t mouseInputType;
};

struct CursorFormatInput {
  int32_t format;
};

struct CursorPatternInput {
  int32_t pattern;
};

struct MonitorInput {
  int32_t screen;
};

struct BlankScreenInput {
  bool blank;
};

struct HotkeyInput {
  int32_t function;
};

using HostInput =
    std::variant<KeyInput, MouseButtonInput, RelativeMoveInput, AbsoluteMoveInput,
                 ScrollAmountInput, ScrollClicksInput, TouchInput, ControllerInput, PasteInput,
                 BitrateInput, ResolutionInput, RefreshRateInput, KeyMouseInput, CursorFormatInput,
                 CursorPatternInput, MonitorInput, BlankScreenInput, HotkeyInput>;

}  // namespace ferrolink
