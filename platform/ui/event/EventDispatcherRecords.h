// What the dispatcher keeps per touch and per pointer gesture, shared by the files it is split
// into (touch frames, held-phase replay, arbitration, pointer, keys). Private to the dispatcher.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Point.h"
#include "ui/event/Event.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/GestureRecognizer.h"
#include "ui/event/Touch.h"

namespace ui {

// One touch from landing until its view has heard the last of it. The flags move one way only:
// `finished` when the host reports the end (or the dispatcher cancels); `viewBegan` once the view
// got the touch's began; `viewFinished` once the view gets nothing more (its end or cancel went
// out, a recognizer took the touch, or the view is gone). A touch whose began is `held` has not
// reached the view yet; `viewBegan` stays false, and its later phases wait in `held` behind it.
// A finished record stays while phases are still held, so the view hears the end in order.
struct EventDispatcher::TouchRecord {
  uint64_t id = 0;
  bool pointer = false;  // a pointer button, id being the button number
  std::shared_ptr<Touch> touch;
  bool forView = true;           // false: the view takes one touch at a time and has one
  bool viewBegan = false;        // the view got touchesBegan
  bool viewFinished = false;     // the view gets nothing more
  bool finished = false;         // the touch ended or was cancelled
  std::vector<TouchPhase> held;  // phases held back from the view by recognizers
};

struct EventDispatcher::PointerGesture {
  uint64_t id = 0;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  gfx::Point location;
  ScrollType type = ScrollType::kDiscrete;
};

namespace dispatch {

using State = GestureRecognizerState;

inline bool isActive(State state) { return state == State::kBegan || state == State::kChanged; }

inline bool contains(const std::vector<std::shared_ptr<GestureRecognizer>>& list,
                     const GestureRecognizer* recognizer) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& r) { return r.get() == recognizer; });
}

struct Delivery {
  std::shared_ptr<View> view;
  TouchPhase phase;
  std::shared_ptr<Touch> touch;
};

// Hands each view its touches of each phase in one call: began first, then moved, ended and
// cancelled, views in the order their first touch appears.
void deliverGrouped(const std::vector<Delivery>& deliveries, const Event& event);

}  // namespace dispatch

}  // namespace ui
