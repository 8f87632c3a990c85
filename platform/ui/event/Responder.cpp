/*
 * Gives responders their default behaviour: events are handed from one to the next until an
 * override keeps them or the chain ends. First responder status is stored in the window, so the
 * methods here ask and change the window and keep nothing in the responder. New presses that
 * nobody took are noted in the event itself.
 */
#include "ui/event/Responder.h"

#include "ui/event/PressesEvent.h"
#include "ui/view/Window.h"

namespace ui {

Responder::~Responder() = default;

std::shared_ptr<Responder> Responder::nextResponder() const { return nullptr; }

bool Responder::isFirstResponder() const {
  auto window = responderWindow();
  return window && window->firstResponder().get() == this;
}

bool Responder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto window = responderWindow();
  if (!window) return false;
  auto current = window->firstResponder();
  if (current.get() == this) return true;
  // The current holder resigns first, through its virtual method, so its refusal stops the change
  // before this responder is installed.
  if (current && !current->resignFirstResponder()) return false;
  window->setFirstResponder(shared_from_this());
  return true;
}

bool Responder::resignFirstResponder() {
  if (!canResignFirstResponder()) return false;
  // A responder that does not hold the status still gets true, and the identity check stops it
  // from clearing someone else's.
  if (auto window = responderWindow(); window && window->firstResponder().get() == this) {
    window->setFirstResponder(nullptr);
  }
  return true;
}

void Responder::touchesBegan(const Touches& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const Touches& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const Touches& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const Touches& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

void Responder::pressesBegan(const Presses& presses, const PressesEvent& event) {
  if (auto next = nextResponder()) {
    next->pressesBegan(presses, event);
  } else {
    // The event is const here, but this list is mutable. An override that keeps a press does not
    // pass it on, so it stays out of the list and reachedChainEnd() is false for it. The other
    // phases record nothing.
    for (const auto& press : presses) event.unhandled_.push_back(press.get());
  }
}

void Responder::pressesChanged(const Presses& presses, const PressesEvent& event) {
  if (auto next = nextResponder()) next->pressesChanged(presses, event);
}

void Responder::pressesEnded(const Presses& presses, const PressesEvent& event) {
  if (auto next = nextResponder()) next->pressesEnded(presses, event);
}

void Responder::pressesCancelled(const Presses& presses, const PressesEvent& event) {
  if (auto next = nextResponder()) next->pressesCancelled(presses, event);
}

void Responder::bubbleEventWithName(const std::string& name, const base::Value& userInfo) {
  if (auto next = nextResponder()) next->bubbleEventWithName(name, userInfo);
}

}  // namespace ui
