// The state of one player slot as the host sees it: the pad that feeds it (if any), its buttons,
// triggers and sticks, the Back and Home combinations in progress and the slot's two motors.
// Every field is read and written under monitor().
#pragma once

#include <cstdint>
#include <memory>

#include "base/RecursiveLock.h"
#include "hid/Controller.h"
#include "stream/input/HapticContext.h"

namespace farview {

class Controller {
 public:
  // Emulation bits of emulatingButtonFlags and supportedEmulationFlags.
  static constexpr int32_t kEmulateBack = 1;
  static constexpr int32_t kEmulateHome = 2;

  base::RecursiveLock& monitor() const { return monitor_; }

  std::shared_ptr<hid::Controller> gamepad;
  int32_t playerIndex = 0;
  int32_t lastButtonFlags = 0;
  int32_t emulatingButtonFlags = 0;
  int32_t supportedEmulationFlags = 0;
  uint8_t lastLeftTrigger = 0;
  uint8_t lastRightTrigger = 0;
  int16_t lastLeftStickX = 0;
  int16_t lastLeftStickY = 0;
  int16_t lastRightStickX = 0;
  int16_t lastRightStickY = 0;
  std::shared_ptr<HapticContext> lowFreqMotor;
  std::shared_ptr<HapticContext> highFreqMotor;

  // Whether the host would see anything held. Under the monitor.
  bool holdsInput() const {
    return lastButtonFlags || lastLeftTrigger || lastRightTrigger || lastLeftStickX ||
           lastLeftStickY || lastRightStickX || lastRightStickY;
  }
  // Releases everything, combinations included. Under the monitor.
  void clearInput() {
    lastButtonFlags = 0;
    emulatingButtonFlags = 0;
    lastLeftTrigger = lastRightTrigger = 0;
    lastLeftStickX = lastLeftStickY = lastRightStickX = lastRightStickY = 0;
  }

 private:
  mutable base::RecursiveLock monitor_{"Controller"};
};

}  // namespace farview
