// Direct touch mode: the host cursor jumps to the finger and a tap clicks; two fingers zoom and
// pan the local picture. While zoomed, one finger pans and the cursor is placed only on release.
#pragma once

#include <memory>

#include "gfx/Point.h"
#include "stream/input/StreamTouchHandler.h"

namespace farview {

class AbsoluteTouchHandler : public StreamTouchHandler {
 public:
  // A finger that moves this far (or more) from where it landed does not tap.
  static constexpr double kTapSlop = 5;
  static constexpr double kZoomedScale = 1.01;

  using StreamTouchHandler::StreamTouchHandler;

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;
  // Nothing stays held on the host between a finger's events: the sequence is only forgotten.
  void endSequence() override { reset(); }

 private:
  bool isZoomed() const;
  void reset();
  void beginPinch(const ui::Touches& eventTouches);
  void updatePinch(const ui::Touches& eventTouches);

  std::shared_ptr<ui::Touch> activeTouch_;
  gfx::Point touchDownLocation_;
  gfx::Point lastTouchLocation_;
  bool touchMoved_ = false;
  bool suppressTapForCurrentSequence_ = false;
  bool pinchTracking_ = false;
  double pinchInitialDistance_ = 0;
  double pinchInitialScale_ = 1.0;
  gfx::Point pinchLastCenter_;
};

}  // namespace farview
