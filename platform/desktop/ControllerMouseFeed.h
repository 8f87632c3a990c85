// Raw mouse input while the pointer is locked drives a controller mouse (hid::Mouse): motion with
// y up, buttons 1 to 5. The wheel stays with the interface. Buttons the translator lets go (the
// release chord, focus lost) are let go on the controller mouse too.
#pragma once

#include <memory>

#include "desktop/RelativePointerListener.h"
#include "hid/Mouse.h"

namespace desktop {

class ControllerMouseFeed : public RelativePointerListener {
 public:
  explicit ControllerMouseFeed(std::shared_ptr<hid::Mouse> mouse) : mouse_(std::move(mouse)) {}
  void pointerMovedBy(double dx, double dy) override { mouse_->moveBy(float(dx), float(-dy)); }
  void pointerButton(int button, bool down) override {
    // The interface counts 2 as the secondary (right) button and 3 as the middle one.
    static constexpr int kMouseButton[] = {0, 1, 3, 2, 4, 5};
    if (button >= 1 && button <= 5) mouse_->setButton(kMouseButton[button], down);
  }
  const std::shared_ptr<hid::Mouse>& mouse() const { return mouse_; }

 private:
  std::shared_ptr<hid::Mouse> mouse_;
};

}  // namespace desktop
