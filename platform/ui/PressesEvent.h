// A keyboard event: every key held, in the order they went down; the keys that changed are the
// ones handed to the presses handler.
#pragma once

#include "ui/Event.h"

namespace ui {

class PressesEvent : public Event {
 public:
  explicit PressesEvent(double timestamp) : Event(EventType::kPresses, timestamp) {}

  const Presses& allPresses() const { return presses_; }

 private:
  friend class EventDispatcher;
  Presses presses_;
};

}  // namespace ui
