#include "ferrolink/HeldInputTracker.h"

#include <algorithm>

namespace ferrolink::testing {

namespace {

template <typename Set>
std::string join(const Set& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

}  // namespace

std::string HeldInput::describe() const {
  std::string out;
  auto add = [&](const char* name, const std::string& values) {
    if (values.empty()) return;
    out += (out.empty() ? "" : "; ") + std::string(name) + " " + values;
  };
  add("keys", join(keys));
  add("buttons", join(mouseButtons));
  add("touches", join(touches));
  add("controllers", join(controllers));
  return out.empty() ? "nothing" : out;
}

HeldInput HeldInputTracker::heldAfter(std::span<const RecordedCall> calls) {
  HeldInput held;
  for (const RecordedCall& call : calls) {
    const auto& a = call.args;
    if (call.function == "vivuv_send_keyboard_event" && a.size() >= 2) {
      const int code = static_cast<int>(static_cast<uint16_t>(a[0]) & 0x7FFF);
      if (a[1] == 3) held.keys.insert(code);
      if (a[1] == 4) held.keys.erase(code);
    } else if (call.function == "vivuv_send_mouse_button" && a.size() >= 2) {
      if (a[1] < 1 || a[1] > 5) continue;
      if (a[0] == 7) held.mouseButtons.insert(static_cast<int>(a[1]));
      if (a[0] == 8) held.mouseButtons.erase(static_cast<int>(a[1]));
    } else if (call.function == "vivuv_send_touch_events") {
      for (const StreamTouchPoint& point : call.touches) {
        if (point.eventType == 2) held.touches.insert(point.pointerId);
        if (point.eventType == 4) held.touches.erase(point.pointerId);
      }
    } else if (call.function == "vivuv_send_multi_controller_event" && a.size() >= 9) {
      const int controller = static_cast<int>(a[0]);
      const bool holds = std::any_of(a.begin() + 2, a.end(), [](int64_t v) { return v != 0; });
      if (holds) {
        held.controllers.insert(controller);
      } else {
        held.controllers.erase(controller);
      }
    }
  }
  return held;
}

}  // namespace ferrolink::testing
