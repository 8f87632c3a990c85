// One finger (or pen, or pointer button) on the window, from the frame it lands to the frame it
// lifts. The object keeps its identity across phases, so handlers may key their state by it.
#pragma once

#include <memory>
#include <vector>

#include "gfx/Point.h"

namespace ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { kBegan, kMoved, kStationary, kEnded, kCancelled };

// The numbering is the one input code elsewhere in the program compares against.
enum class TouchType {
  kDirect = 0,           // a finger on the screen
  kIndirect = 1,         // a remote touch surface
  kPencil = 2,           // a stylus
  kIndirectPointer = 3,  // a mouse or trackpad button
};

class Touch {
 public:
  Touch(const Touch&) = delete;
  Touch& operator=(const Touch&) = delete;

  TouchPhase phase() const { return phase_; }
  // Clock time of the last change.
  double timestamp() const { return timestamp_; }
  // 1 for a single tap; 2, 3... when the touch lands quickly near where the previous one lifted.
  int tapCount() const { return tapCount_; }
  TouchType type() const { return type_; }
  // Pressure, 1.0 being an average touch; 0 when the device does not report it.
  double force() const { return force_; }
  double maximumPossibleForce() const { return maximumPossibleForce_; }
  // The pointer button this touch stands for (1 primary, 2 secondary, 3 middle...); 0 for a
  // finger or pen.
  int buttonNumber() const { return buttonNumber_; }

  // The view the touch began in; it keeps it until it ends, wherever it moves.
  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // The recognizers that receive this touch, in delivery order.
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

  // Location in `view`'s bounds coordinates; null means the window's coordinates.
  gfx::Point locationInView(const View* view) const;
  gfx::Point previousLocationInView(const View* view) const;

 private:
  friend class EventDispatcher;
  friend class GestureRecognizer;
  Touch() = default;
  gfx::Point convert(gfx::Point windowPoint, const View* view) const;

  TouchPhase phase_ = TouchPhase::kBegan;
  double timestamp_ = 0;
  int tapCount_ = 1;
  TouchType type_ = TouchType::kDirect;
  double force_ = 0;
  double maximumPossibleForce_ = 0;
  int buttonNumber_ = 0;
  gfx::Point location_;  // window coordinates
  gfx::Point previousLocation_;
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
};

}  // namespace ui
