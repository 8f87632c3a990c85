/*
 * Maps the phases of hover events one to one onto gesture states.
 */
#include "ui/event/HoverGestureRecognizer.h"

#include "ui/event/Event.h"

namespace ui {

void HoverGestureRecognizer::touchesBegan(const Touches& touches, const Event& event) {
  // Touches are given up as soon as they land, so pointerEvent() alone moves the state and a
  // finger on the view never starts a hover.
  for (auto& touch : touches) ignoreTouch(touch);
}

bool HoverGestureRecognizer::acceptsPointerEvent(const Event& event) const {
  return event.type() == EventType::kHover;
}

void HoverGestureRecognizer::pointerEvent(const Event& event) {
  switch (event.phase()) {
    case EventPhase::kBegan:
      setState(State::kBegan);
      break;
    case EventPhase::kChanged:
      setState(State::kChanged);
      break;
    case EventPhase::kEnded:
      setState(State::kEnded);
      break;
    case EventPhase::kCancelled:
      setState(State::kCancelled);
      break;
  }
}

}  // namespace ui
