// Held-phase replay: a recognizer that delays touches keeps their began (or ended) from the view
// while it is undecided. The held phases wait in the touch record, in order, with consecutive
// moves merged; once no undecided recognizer delays them any more they go out together, and a
// recognizer that takes the touches drops them and cancels what the view already has.
#include <algorithm>
#include <vector>

#include "base/Clock.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/EventDispatcherRecords.h"
#include "ui/view/View.h"

namespace ui {

using dispatch::Delivery;
using State = GestureRecognizerState;

// Calls each view once per phase with all its touches of that phase. Began for touch 1 in view A,
// touch 2 in B and touch 3 in A gives A one call with 1 and 3, then B one with 2. Phases go out in
// the fixed order below whatever the order of the entries, so a replayed touch begins before it
// moves or ends.
void dispatch::deliverGrouped(const std::vector<Delivery>& deliveries, const Event& event) {
  for (TouchPhase phase :
       {TouchPhase::kBegan, TouchPhase::kMoved, TouchPhase::kEnded, TouchPhase::kCancelled}) {
    std::vector<std::pair<std::shared_ptr<View>, Touches>> groups;
    for (auto& d : deliveries) {
      if (d.phase != phase) continue;
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.first == d.view; });
      if (group == groups.end()) {
        groups.push_back({d.view, {d.touch}});
      } else {
        group->second.push_back(d.touch);
      }
    }
    for (auto& [view, touches] : groups) {
      switch (phase) {
        case TouchPhase::kBegan:
          view->touchesBegan(touches, event);
          break;
        case TouchPhase::kMoved:
          view->touchesMoved(touches, event);
          break;
        case TouchPhase::kEnded:
          view->touchesEnded(touches, event);
          break;
        default:
          view->touchesCancelled(touches, event);
          break;
      }
    }
  }
}

// Only recognizers in play and still kPossible count. One that waits for others to fail is still
// kPossible, so it goes on holding.
bool EventDispatcher::holdsBack(const TouchRecord& record, bool began) const {
  for (auto& recognizer : record.touch->gestureRecognizers()) {
    if (recognizer->dispatcher_ != this || recognizer->state_ != State::kPossible) continue;
    if (began ? recognizer->delaysTouchesBegan_ : recognizer->delaysTouchesEnded_) return true;
  }
  return false;
}

// Sorts each change into deliver now, hold or drop. Views are called only after the loop, when all
// the records are up to date.
void EventDispatcher::deliverToViews(const std::vector<Change>& changes, const Event& event) {
  std::vector<Delivery> deliveries;
  for (auto& change : changes) {
    TouchRecord& record = *change.record;
    if (!record.forView || record.viewFinished) continue;
    auto view = record.touch->view();
    if (!view) {
      record.viewFinished = true;
      continue;
    }
    switch (change.phase) {
      case TouchPhase::kBegan:
        if (holdsBack(record, true)) {
          record.held.push_back(TouchPhase::kBegan);
        } else {
          deliveries.push_back({view, TouchPhase::kBegan, record.touch});
          record.viewBegan = true;
        }
        break;
      case TouchPhase::kMoved:
        // While something is held, a move has to queue behind it. Began followed by three moves is
        // held as {kBegan, kMoved}.
        if (!record.held.empty()) {
          if (record.held.back() != TouchPhase::kMoved) record.held.push_back(TouchPhase::kMoved);
        } else if (record.viewBegan) {
          deliveries.push_back({view, TouchPhase::kMoved, record.touch});
        }
        break;
      case TouchPhase::kEnded:
        // An end also queues when anything is held, even if no recognizer delays ends, or it would
        // overtake the held began. viewFinished stays false meanwhile, so a later flush or cancel
        // still reaches the view.
        if (!record.held.empty() || holdsBack(record, false)) {
          record.held.push_back(TouchPhase::kEnded);
        } else {
          if (record.viewBegan) deliveries.push_back({view, TouchPhase::kEnded, record.touch});
          record.viewFinished = true;
        }
        break;
      default:
        // A cancel is never held. The waiting phases are dropped, and a view that never got the
        // began hears nothing.
        record.held.clear();
        if (record.viewBegan) deliveries.push_back({view, TouchPhase::kCancelled, record.touch});
        record.viewFinished = true;
        break;
    }
  }
  deliverGrouped(deliveries, event);
}

void EventDispatcher::flushHeldTouches() {
  std::vector<Delivery> deliveries;
  std::vector<std::shared_ptr<TouchRecord>> involved;
  for (auto& record : touches_) {
    if (record->held.empty()) continue;
    // A began that is still delayed blocks the whole queue, which keeps the phases in order.
    if (record->held.front() == TouchPhase::kBegan && holdsBack(*record, true)) continue;
    // The end can be delayed on its own. With {kBegan, kMoved, kEnded} held and only the end
    // delayed, the first two go out and {kEnded} stays for a later flush.
    bool keepEnd = record->held.back() == TouchPhase::kEnded && holdsBack(*record, false);
    auto view = record->touch->view();
    if (!view) {
      record->held.clear();
      record->viewFinished = true;
      continue;
    }
    for (size_t i = 0; i < record->held.size(); ++i) {
      TouchPhase phase = record->held[i];
      if (keepEnd && i + 1 == record->held.size()) break;
      // Set inside the loop so that the later phases of the same queue pass the viewBegan test
      // below.
      if (phase == TouchPhase::kBegan) record->viewBegan = true;
      if (phase == TouchPhase::kEnded) record->viewFinished = true;
      if (phase != TouchPhase::kBegan && !record->viewBegan) continue;
      deliveries.push_back({view, phase, record->touch});
    }
    record->held =
        keepEnd ? std::vector<TouchPhase>{TouchPhase::kEnded} : std::vector<TouchPhase>{};
    involved.push_back(record);
  }
  if (!deliveries.empty()) deliverGrouped(deliveries, *snapshotEvent(involved));
}

// Builds the event for a replay or a cancel, stamped with the current time and carrying the
// current modifiers and buttons. Finished touches are left out unless listed in extra: a held
// touch may have lifted long before its phases go out.
std::shared_ptr<Event> EventDispatcher::snapshotEvent(
    const std::vector<std::shared_ptr<TouchRecord>>& extra) {
  auto event = std::make_shared<Event>(EventType::kTouches, base::Clock::now());
  event->modifierFlags_ = modifierFlags_;
  event->buttonMask_ = heldButtons_;
  event->window_ = window_;
  for (auto& record : touches_) {
    if (!record->finished || std::find(extra.begin(), extra.end(), record) != extra.end()) {
      event->touches_.push_back(record->touch);
    }
  }
  return event;
}

// Takes the gesture's touches from their views. A view that has the began gets a cancel; one whose
// began is still held gets nothing.
void EventDispatcher::cancelTouchesInViews(GestureRecognizer& recognizer) {
  std::vector<Delivery> deliveries;
  // Every touch of the gesture: also earlier ones whose lift is still held from the view (the
  // first tap of a double tap).
  for (auto& weak : recognizer.sequenceTouches_) {
    auto touch = weak.lock();
    if (!touch) continue;
    auto found = std::find_if(touches_.begin(), touches_.end(),
                              [&](const auto& r) { return r->touch == touch; });
    if (found == touches_.end()) continue;
    TouchRecord& record = **found;
    record.held.clear();
    if (!record.forView || record.viewFinished) continue;
    // Makes deliverToViews() ignore whatever this touch does from here on.
    record.viewFinished = true;
    auto view = touch->view();
    if (record.viewBegan && view) deliveries.push_back({view, TouchPhase::kCancelled, touch});
  }
  if (!deliveries.empty()) deliverGrouped(deliveries, *snapshotEvent({}));
}

}  // namespace ui
