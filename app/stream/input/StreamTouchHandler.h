// What the three touch modes have in common: the stream view hands them its finger touches (never
// the pointer's), and asks them to end their sequence when it replaces them or lets go of input.
#pragma once

#include <memory>

#include "ui/event/Event.h"
#include "ui/event/Responder.h"

namespace farview {

class StreamView;

class StreamTouchHandler : public ui::Responder {
 public:
  explicit StreamTouchHandler(const std::shared_ptr<StreamView>& view) : view_(view) {}

  std::shared_ptr<StreamView> view() const { return view_.lock(); }
  void setView(const std::shared_ptr<StreamView>& view) { view_ = view; }

  // Ends the sequence in progress as a cancel does, so that the host holds nothing the handler
  // sent down. Called before the handler is replaced and when the stream lets go of input.
  virtual void endSequence() = 0;

 protected:
  // The event's touches that belong to this handler: fingers on the stream view or its subviews,
  // in the order they landed (including the ones ending now). Fingers on other views, the
  // pointer's touches and fingers that were down before this handler took over do not count.
  ui::Touches streamTouches(const ui::Event& event) const;
  // Of `touches`, the ones that belong to this handler.
  ui::Touches ownTouches(const ui::Touches& touches) const;

 private:
  std::weak_ptr<StreamView> view_;
};

}  // namespace farview
