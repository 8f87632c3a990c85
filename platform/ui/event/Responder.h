// An object that can take part in the responder chain: touches, presses and text that its
// recipient does not handle travel on to nextResponder() (a view's controller, then its
// superview, then the window). The default handlers only pass the event on.
//
// Responders live in shared_ptr. enable_shared_from_this sits here rather than on View so that
// every responder (views, and the controllers that come later) can hand itself to its window as
// the first responder; View re-exposes shared_from_this() with its own type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Object.h"
#include "base/Value.h"

namespace ui {

class Event;
class Press;
class PressesEvent;
class Touch;
class Window;

// The touches of one event, in the event's stable order.
using Touches = std::vector<std::shared_ptr<Touch>>;
using Presses = std::vector<std::shared_ptr<Press>>;

class Responder : public base::Object, public std::enable_shared_from_this<Responder> {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  virtual ~Responder();

  // Where unhandled events go next; null at the end of the chain.
  virtual std::shared_ptr<Responder> nextResponder() const;

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Becomes its window's first responder, asking the current one to resign first. Fails when
  // this responder refuses, is not in a window, or the current one will not resign.
  virtual bool becomeFirstResponder();
  // Gives up first responder status; false when canResignFirstResponder() refuses.
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  virtual void touchesBegan(const Touches& touches, const Event& event);
  virtual void touchesMoved(const Touches& touches, const Event& event);
  virtual void touchesEnded(const Touches& touches, const Event& event);
  virtual void touchesCancelled(const Touches& touches, const Event& event);

  virtual void pressesBegan(const Presses& presses, const PressesEvent& event);
  virtual void pressesChanged(const Presses& presses, const PressesEvent& event);
  virtual void pressesEnded(const Presses& presses, const PressesEvent& event);
  virtual void pressesCancelled(const Presses& presses, const PressesEvent& event);

  // A named event sent up the responder chain. A responder that wants it overrides this (and may
  // pass it on by calling the base version); by default it goes to the next responder, and at the
  // end of the chain it is dropped.
  virtual void bubbleEventWithName(const std::string& name, const base::Value& userInfo);

 protected:
  // The window whose first responder this responder would be; null when it is in none.
  virtual std::shared_ptr<Window> responderWindow() const { return nullptr; }
};

}  // namespace ui
