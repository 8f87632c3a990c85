// What the host still holds down after a run of input calls: keys, mouse buttons, touches and
// controllers. Tests check it is empty after anything that should let go (focus lost, a mode
// changed, a device gone).
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "ferrolink/RecordingTransport.h"

namespace ferrolink::testing {

struct HeldInput {
  std::set<int> keys;          // virtual-key codes, without the hardware bit
  std::set<int> mouseButtons;  // 1..5
  std::set<uint32_t> touches;  // pointer ids begun and not ended
  std::set<int> controllers;   // controller numbers whose last event holds something

  bool empty() const {
    return keys.empty() && mouseButtons.empty() && touches.empty() && controllers.empty();
  }
  // "keys 65,160; buttons 1; touches 3; controllers 0", or "nothing".
  std::string describe() const;
  bool operator==(const HeldInput&) const = default;
};

class HeldInputTracker {
 public:
  // Reads the calls of a live recorder each time held() is asked.
  explicit HeldInputTracker(const RecordingTransport& transport) : transport_(&transport) {}

  HeldInput held() const { return heldAfter(transport_->calls()); }

  // Replays `calls` in order. A key goes down with action 3 and up with 4 (0x8000 or not); a
  // button presses with 7 and releases with 8; a touch begins with type 2 and ends with 4; a
  // controller holds while its last event has a button, a trigger or a stick off centre.
  static HeldInput heldAfter(std::span<const RecordedCall> calls);

 private:
  const RecordingTransport* transport_;
};

}  // namespace ferrolink::testing
