// What one dispatch delivers: for touches, every touch of the window in one frame, in the order
// they began (those that did not change this frame are stationary); for the pointer, one step of a
// hover or a scroll.
#pragma once

#include <memory>
#include <vector>

#include "gfx/Point.h"
#include "ui/event/Responder.h"

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class EventType { kTouches, kPresses, kHover, kScroll };

// The steps of a hover or a scroll.
enum class EventPhase { kBegan, kChanged, kEnded, kCancelled };

// A mouse wheel moves in notches; a trackpad scrolls continuously.
enum class ScrollType { kDiscrete, kContinuous };
enum ScrollTypeMask : unsigned {
  kScrollTypeMaskDiscrete = 1u << 0,
  kScrollTypeMaskContinuous = 1u << 1,
  kScrollTypeMaskAll = kScrollTypeMaskDiscrete | kScrollTypeMaskContinuous,
};

// Pointer buttons: button n is bit n - 1, so the secondary (right) button is 2 and the middle
// button 4.
enum EventButtonMask : unsigned {
  kEventButtonMaskPrimary = 1u << 0,
  kEventButtonMaskSecondary = 1u << 1,
};
constexpr unsigned eventButtonMaskForButtonNumber(int button) {
  return button >= 1 && button <= 32 ? 1u << (button - 1) : 0;
}

class Event {
 public:
  Event(EventType type, double timestamp) : type_(type), timestamp_(timestamp) {}
  virtual ~Event() = default;

  EventType type() const { return type_; }
  double timestamp() const { return timestamp_; }

  // Touches, in the order they began.
  const Touches& allTouches() const { return touches_; }
  Touches touchesForView(const View* view) const;
  Touches touchesForWindow(const Window* window) const;
  Touches touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

  // The pointer buttons of a pointer touch event: on a press and on moves, every button held;
  // on a release, the button released.
  unsigned buttonMask() const { return buttonMask_; }
  // The keyboard modifiers held, as KeyModifierFlags.
  unsigned modifierFlags() const { return modifierFlags_; }

  // Hover and scroll.
  EventPhase phase() const { return phase_; }
  // Where the pointer is, in `view`'s coordinates (null: the window's).
  gfx::Point locationInView(const View* view) const;
  ScrollType scrollType() const { return scrollType_; }
  // How far this step scrolls, in points of `view` (null: the window's). Positive y moves the
  // content down, as a finger dragging it would.
  gfx::Point scrollDeltaInView(const View* view) const;

 private:
  friend class EventDispatcher;

  EventType type_;
  double timestamp_;
  Touches touches_;
  unsigned buttonMask_ = 0;
  unsigned modifierFlags_ = 0;
  EventPhase phase_ = EventPhase::kBegan;
  std::weak_ptr<Window> window_;
  gfx::Point location_;  // window coordinates
  ScrollType scrollType_ = ScrollType::kDiscrete;
  gfx::Point scrollDelta_;
};

}  // namespace ui
