/*
 * Answers questions about an event that the dispatcher has filled in: which of its touches belong
 * to a view, a window or a recognizer, and where the pointer is or how far it scrolled in a view's
 * coordinates. Touch queries return a new list that keeps landing order; point queries convert
 * from window space and return the window's value unchanged when there is nothing to convert.
 */
#include "ui/event/Event.h"

#include <algorithm>

#include "ui/event/GestureRecognizer.h"
#include "ui/event/Touch.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

template <class Pred>
Touches filter(const Touches& touches, Pred pred) {
  Touches result;
  std::copy_if(touches.begin(), touches.end(), std::back_inserter(result), pred);
  return result;
}

}  // namespace

Touches Event::touchesForView(const View* view) const {
  return filter(touches_, [&](const auto& t) { return t->view().get() == view; });
}

Touches Event::touchesForWindow(const Window* window) const {
  return filter(touches_, [&](const auto& t) { return t->window().get() == window; });
}

Touches Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
  return filter(touches_, [&](const auto& t) {
    auto recognizers = t->gestureRecognizers();
    return std::any_of(recognizers.begin(), recognizers.end(),
                       [&](const auto& r) { return r.get() == recognizer; });
  });
}

gfx::Point Event::locationInView(const View* view) const {
  auto window = window_.lock();
  if (!view || !window || view == window.get()) return location_;
  return view->convertPointFrom(location_, window.get());
}

gfx::Point Event::scrollDeltaInView(const View* view) const {
  auto window = window_.lock();
  if (!view || !window || view == window.get()) return scrollDelta_;
  // Converting the delta as if it were a point would mix in the view's offset, so both ends are
  // converted and subtracted.
  return view->convertPointFrom(location_ + scrollDelta_, window.get()) -
         view->convertPointFrom(location_, window.get());
}

}  // namespace ui
