// A keyboard event: every key held, in the order they went down; the keys that changed are the
// ones handed to the presses handler.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/event/Event.h"

namespace ui {

class PressesEvent : public Event {
 public:
  explicit PressesEvent(double timestamp) : Event(EventType::kPresses, timestamp) {}

  const Presses& allPresses() const { return presses_; }

  // Presses that ran off the end of the responder chain: nobody handled them.
  bool reachedChainEnd(const Press* press) const {
    return std::find(unhandled_.begin(), unhandled_.end(), press) != unhandled_.end();
  }

 private:
  friend class EventDispatcher;
  friend class Responder;
  Presses presses_;
  mutable std::vector<const Press*> unhandled_;
};

}  // namespace ui
