// A gamepad button of the overlay: pressed from touch-down to lift, whatever the finger does in
// between. It runs its own touch handlers, so the platform button's tracking and action throttle
// never apply.
#pragma once

#include <functional>
#include <memory>

#include "ui/control/Button.h"
#include "ui/event/Touch.h"

namespace farview {

class VirtualGameButton : public ui::Button {
 public:
  using Action = std::function<void()>;

  explicit VirtualGameButton(const gfx::Rect& frame = {});

  const Action& downAction() const { return downAction_; }
  void setDownAction(Action action) { downAction_ = std::move(action); }
  const Action& upAction() const { return upAction_; }
  void setUpAction(Action action) { upAction_ = std::move(action); }
  const Action& interactionAction() const { return interactionAction_; }
  void setInteractionAction(Action action) { interactionAction_ = std::move(action); }
  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  void setImpactFeedbackEnabled(bool enabled) { impactFeedbackEnabled_ = enabled; }

  // True from a touch-down until its lift (or until the press is let go below).
  bool holdsPress() const { return heldTouch_ != nullptr; }
  // Runs the up action of a press in progress and forgets the touch, so its later lift or cancel
  // does nothing. Returns whether anything was held.
  bool releaseHeldPress();
  // Forgets a press in progress without running anything (the caller undoes its effect itself).
  bool forgetHeldPress();
  // The control is leaving: from now on no touch runs any action.
  void dropActions();

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches&, const ui::Event&) override {}
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;

 protected:
  // The look of the pressed and released button.
  virtual void showPressed(bool pressed);

 private:
  void touchFinished(const ui::Touches& touches);

  Action downAction_;
  Action upAction_;
  Action interactionAction_;
  bool impactFeedbackEnabled_ = false;
  const ui::Touch* heldTouch_ = nullptr;
};

}  // namespace farview
