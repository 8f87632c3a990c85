// A continuous gesture of the pointer moving over the view with no button held: it begins when the
// pointer comes over the view, changes as it moves and ends when it leaves (or a button is
// pressed). Hovering never blocks other recognizers, nor is it blocked.
#pragma once

#include "ui/event/GestureRecognizer.h"

namespace ui {

class HoverGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;

  bool canPreventGestureRecognizer(const GestureRecognizer& other) const override { return false; }
  bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const override {
    return false;
  }

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  bool acceptsPointerEvent(const Event& event) const override;
  void pointerEvent(const Event& event) override;
};

}  // namespace ui
