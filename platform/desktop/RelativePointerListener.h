// Takes the mouse while the pointer is locked: raw motion, buttons and wheel, as a game-style mouse
// reports them. The interface's pointer events stop meanwhile, except the wheel's scrolling.
#pragma once

namespace desktop {

class RelativePointerListener {
 public:
  virtual ~RelativePointerListener() = default;
  // Pixels of mouse motion; y grows downwards, as SDL reports it.
  virtual void pointerMovedBy(double dx, double dy) {}
  // Buttons numbered as the interface numbers them: 1 primary, 2 secondary, 3 middle, 4 and 5.
  virtual void pointerButton(int button, bool down) {}
  // Wheel notches (or fractions of one); positive y is away from the user, positive x to the right.
  virtual void pointerScrolled(double dx, double dy) {}
};

}  // namespace desktop
