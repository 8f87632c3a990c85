/*
 * Picks the touches a touch mode may act on, from a given set or from all touches of an event, and
 * keeps their order. Once the stream view is gone the result is empty, so handlers need no check.
 */
#include "stream/input/StreamTouchHandler.h"

#include "stream/input/StreamView.h"
#include "ui/event/Touch.h"

namespace farview {

ui::Touches StreamTouchHandler::ownTouches(const ui::Touches& touches) const {
  ui::Touches own;
  auto stream = view();
  if (!stream) return own;
  for (const auto& touch : touches) {
    if (touch->type() == ui::TouchType::kIndirectPointer) continue;
    auto touchView = touch->view();
    if (!touchView || !touchView->isDescendantOfView(stream.get())) continue;
    if (stream->isStaleTouch(touch.get())) continue;
    own.push_back(touch);
  }
  return own;
}

ui::Touches StreamTouchHandler::streamTouches(const ui::Event& event) const {
  return ownTouches(event.allTouches());
}

}  // namespace farview
