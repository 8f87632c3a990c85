// The dispatcher's touch frames: fingers and pointer buttons become touches, go to the
// recognizers first and then to the views, and settle afterwards; cancelling everything. The
// held-phase replay, the recognizer arbitration, the pointer and the keys have files of their own
// (EventDispatcherHeldPhases, EventDispatcherArbitration, EventDispatcherPointer,
// EventDispatcherKeys).
#include "ui/event/EventDispatcher.h"

#include <algorithm>

#include "base/Clock.h"
#include "base/Timer.h"
#include "ui/event/EventDispatcherRecords.h"
#include "ui/event/GestureRecognizer.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

using dispatch::contains;
using dispatch::deliverGrouped;
using dispatch::Delivery;
using dispatch::isActive;
using State = GestureRecognizerState;

EventDispatcher::EventDispatcher(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// Cancelling first lets views and recognizers hear the end of their input; whatever is still
// engaged after that is reset. The loop walks a copy so that engaged_ may change during a reset.
EventDispatcher::~EventDispatcher() {
  cancelAllInput();
  if (scrollEndTimer_) scrollEndTimer_->invalidate();
  auto engaged = engaged_;
  for (auto& recognizer : engaged) resetRecognizer(*recognizer);
}

// ---------------------------------------------------------------------------------------------
// Touches

void EventDispatcher::sendTouches(std::span<const TouchInput> changes) {
  cancelDetachedTouches();
  std::vector<TouchInput> frame;
  for (const TouchInput& input : changes) {
    auto same = std::find_if(frame.begin(), frame.end(),
                             [&](const TouchInput& c) { return c.id == input.id; });
    // A frame holds at most one change per id. Two moves merge and the later wins; any other
    // repeat sends the frame off first, so no phase is lost. Began 1, moved 2, moved 2, ended 1
    // becomes one frame with began 1 and the second move of 2, then another with ended 1.
    if (same != frame.end()) {
      if (same->phase == TouchPhase::kMoved && input.phase == TouchPhase::kMoved) {
        *same = input;
        continue;
      }
      processFrame(std::move(frame), 0);
      // A moved-from vector has unspecified contents, so it is cleared before reuse.
      frame.clear();
    }
    frame.push_back(input);
  }
  if (!frame.empty()) processFrame(std::move(frame), 0);
}

// Counting records by list size would be wrong: a lifted touch stays in touches_ while phases are
// held for it.
size_t EventDispatcher::activeTouchCount() const {
  return std::count_if(touches_.begin(), touches_.end(),
                       [](const auto& record) { return !record->finished; });
}

// Cancels touches whose view is gone or has left this window. They are collected first because
// processFrame() ends in settle(), which erases from touches_. Fingers and pointer buttons go in
// separate frames, since processFrame() looks up ids within one kind only.
void EventDispatcher::cancelDetachedTouches() {
  std::vector<TouchInput> fingers, pointers;
  for (auto& record : touches_) {
    if (record->finished) continue;
    auto view = record->touch->view();
    if (view && view->window() == window_) continue;
    TouchInput cancel{record->id, TouchPhase::kCancelled, record->touch->location_,
                      record->touch->type_};
    (record->pointer ? pointers : fingers).push_back(cancel);
  }
  if (!fingers.empty()) processFrame(std::move(fingers), 0);
  if (!pointers.empty()) {
    unsigned mask = 0;
    // A pointer record's id is its button number, so buttons 1 and 2 give 1 | 2 = 3. They leave
    // heldButtons_ before delivery, so code that runs during it finds them released.
    for (auto& input : pointers) mask |= eventButtonMaskForButtonNumber(int(input.id));
    heldButtons_ &= ~mask;
    processFrame(std::move(pointers), mask, true);
  }
}

// Turns one frame into records and a list of changes, builds the event from them, then delivers
// and settles. The frame must hold each id once, which sendTouches() sees to for fingers.
void EventDispatcher::processFrame(std::vector<TouchInput> frame, unsigned buttonMask,
                                   bool pointer) {
  if (!window_) return;
  double now = base::Clock::now();
  auto event = std::make_shared<Event>(EventType::kTouches, now);
  event->buttonMask_ = buttonMask;
  event->modifierFlags_ = modifierFlags_;
  event->window_ = window_;

  // While depth_ is above zero settle() returns at once. If a handler feeds in more input, the
  // nested frame leaves the cleanup to the outermost call, and the records in use here stay in the
  // list.
  ++depth_;
  std::vector<Change> changes;
  for (const TouchInput& input : frame) {
    // Finished records are passed over, so a new finger may reuse an id whose old record is still
    // waiting with held phases.
    auto found = std::find_if(touches_.begin(), touches_.end(), [&](const auto& r) {
      return !r->finished && r->pointer == pointer && r->id == input.id;
    });
    auto record = found == touches_.end() ? nullptr : *found;
    if (input.phase == TouchPhase::kBegan) {
      if (record) continue;  // the host repeated a landing
      if (auto began = beginTouch(input, now, *event, pointer)) {
        changes.push_back({began, TouchPhase::kBegan});
      }
      continue;
    }
    if (!record) continue;  // a touch that landed on nothing, or was blocked
    if (input.phase == TouchPhase::kStationary) continue;
    Touch& touch = *record->touch;
    // A report of a finger that did not move is not a move.
    if (input.phase == TouchPhase::kMoved && input.location == touch.location_) {
      // The pressure is stored, but no change is recorded, so this report alone calls no handler.
      touch.force_ = input.force;
      continue;
    }
    touch.previousLocation_ = touch.location_;
    touch.location_ = input.location;
    touch.timestamp_ = now;
    touch.phase_ = input.phase;
    touch.force_ = input.force;
    if (input.phase == TouchPhase::kEnded || input.phase == TouchPhase::kCancelled) {
      // Set before delivery, so activeTouchCount() already leaves this touch out when a handler
      // asks. The record itself stays until settle().
      record->finished = true;
    }
    // Only a real lift counts towards a multiple tap; a cancelled touch leaves the last tap as it
    // was.
    if (input.phase == TouchPhase::kEnded) {
      lastTapLocation_ = input.location;
      lastTapTime_ = now;
      lastTapCount_ = touch.tapCount_;
    }
    changes.push_back({record, input.phase});
  }

  if (!changes.empty()) {
    // Whatever order the host listed them in, touches go out in the order they landed.
    auto rank = [&](const Change& c) {
      return std::find(touches_.begin(), touches_.end(), c.record) - touches_.begin();
    };
    std::stable_sort(changes.begin(), changes.end(),
                     [&](const Change& a, const Change& b) { return rank(a) < rank(b); });
    auto changed = [&](const TouchRecord* r) {
      return std::any_of(changes.begin(), changes.end(),
                         [&](const Change& c) { return c.record.get() == r; });
    };
    for (auto& record : touches_) {
      bool inFrame = changed(record.get());
      if (!record->finished && !inFrame) record->touch->phase_ = TouchPhase::kStationary;
      // A touch that lifts in this frame is still part of the event. One that lifted earlier and
      // remains only for its held phases is not.
      if (!record->finished || inFrame) event->touches_.push_back(record->touch);
    }
    deliverToRecognizers(changes, *event);
    deliverToViews(changes, *event);
  }
  --depth_;
  settle();
}

// Returns null when the touch hits nothing or is blocked by exclusivity. No record exists then, so
// processFrame() drops the later moves and the end of that id.
std::shared_ptr<EventDispatcher::TouchRecord> EventDispatcher::beginTouch(const TouchInput& input,
                                                                          double now, Event& event,
                                                                          bool pointer) {
  auto view = window_->hitTest(input.location, &event);
  if (!view) return nullptr;
  // An exclusive view takes touches only while no other view has one, and blocks the others
  // while it has one.
  for (auto& record : touches_) {
    if (record->finished) continue;
    auto other = record->touch->view();
    // Exclusivity works both ways but only between different views: with a finger on A, a landing
    // on an exclusive B is refused, while a second finger on B itself passes.
    if (other && other != view && (other->isExclusiveTouch() || view->isExclusiveTouch())) {
      return nullptr;
    }
  }

  auto touch = std::shared_ptr<Touch>(new Touch);
  touch->phase_ = TouchPhase::kBegan;
  touch->timestamp_ = now;
  touch->type_ = pointer ? TouchType::kIndirectPointer : input.type;
  touch->buttonNumber_ = pointer ? int(input.id) : 0;
  touch->force_ = input.force;
  touch->maximumPossibleForce_ = input.maximumPossibleForce;
  touch->location_ = touch->previousLocation_ = input.location;
  touch->view_ = view;
  touch->window_ = window_;
  // The time runs from the last lift to this landing. A landing soon and near enough after a tap
  // with count 1 gets 2, and the next 3; too late or too far starts again at 1.
  bool repeatTap = now - lastTapTime_ <= kMultipleTapInterval &&
                   lastTapLocation_.distanceTo(input.location) <= kMultipleTapDistance;
  touch->tapCount_ = repeatTap ? lastTapCount_ + 1 : 1;

  auto record = std::make_shared<TouchRecord>();
  record->id = input.id;
  record->pointer = pointer;
  record->touch = touch;
  // On a view that takes one touch at a time, a new touch is meant for the view only if no
  // unfinished touch there already is. Recognizers are attached below either way, so they can
  // still use a second finger.
  if (!view->isMultipleTouchEnabled()) {
    record->forView = std::none_of(touches_.begin(), touches_.end(), [&](const auto& r) {
      return !r->finished && r->forView && r->touch->view() == view;
    });
  }

  // The touch must be filled in by now, because the type check and the delegates read it.
  auto recognizers = recognizersFor(view, touch.get(), nullptr);
  for (auto& recognizer : recognizers) {
    touch->recognizers_.push_back(recognizer);
    engage(*recognizer);
    recognizer->touches_.push_back(touch);
    recognizer->sequenceTouches_.push_back(touch);
  }
  // A recognizer that already owns the view's touches keeps new ones from the view too.
  for (auto& recognizer : recognizers) {
    if (isActive(recognizer->state_) && recognizer->cancelsTouchesInView_) {
      record->viewFinished = true;
    }
  }
  // Appending keeps touches_ in landing order, which processFrame() relies on to sort changes and
  // list the event's touches.
  touches_.push_back(record);
  return record;
}

// Collects the recognizers that may take this input, from the hit view up through its superviews,
// so inner ones come first. Pass either a touch or a pointer event: with a null touch,
// pointerEvent is dereferenced.
std::vector<std::shared_ptr<GestureRecognizer>> EventDispatcher::recognizersFor(
    const std::shared_ptr<View>& view, const Touch* touch, const Event* pointerEvent) {
  std::vector<std::shared_ptr<GestureRecognizer>> result;
  for (auto v = view; v; v = v->superview()) {
    for (auto& recognizer : v->gestureRecognizers()) {
      GestureRecognizer& r = *recognizer;
      r.linkView(v);
      if (!r.enabled_ || contains(result, &r)) continue;
      if (r.dispatcher_ && r.dispatcher_ != this) continue;
      // A recognizer that has finished, holds a deferred state or is following the pointer takes
      // no new input until it is reset.
      if (r.dispatcher_ == this && (r.isFinished() || !r.deferred_.empty() || r.pointerActive_)) {
        continue;
      }
      if (touch) {
        if (!r.allowsTouchType(touch->type())) continue;
        auto delegate = r.delegate();
        // The delegate is asked last, so it hears only about touches the recognizer could
        // otherwise take.
        if (delegate && !delegate->gestureRecognizerShouldReceiveTouch(r, *touch)) continue;
      } else {
        if (!r.allowsTouchType(TouchType::kIndirectPointer)) continue;
        if (!r.touches_.empty() || !r.acceptsPointerEvent(*pointerEvent)) continue;
      }
      result.push_back(recognizer);
    }
  }
  return result;
}

// Each recognizer gets one call per phase with all its touches in that phase, and a phase goes to
// all recognizers before the next starts. If finger 1 lifts while finger 2 moves, touchesMoved
// with 2 comes before touchesEnded with 1.
void EventDispatcher::deliverToRecognizers(const std::vector<Change>& changes, const Event& event) {
  std::vector<std::shared_ptr<GestureRecognizer>> order;
  for (auto& change : changes) {
    for (auto& recognizer : change.record->touch->gestureRecognizers()) {
      if (!contains(order, recognizer.get())) order.push_back(recognizer);
    }
  }
  for (TouchPhase phase :
       {TouchPhase::kBegan, TouchPhase::kMoved, TouchPhase::kEnded, TouchPhase::kCancelled}) {
    for (auto& recognizer : order) {
      Touches touches;
      for (auto& change : changes) {
        if (change.phase != phase) continue;
        auto& list = change.record->touch->recognizers_;
        if (std::any_of(list.begin(), list.end(),
                        [&](const auto& w) { return w.lock() == recognizer; })) {
          touches.push_back(change.record->touch);
        }
      }
      // Checked again for every phase, since an earlier handler may have finished this recognizer
      // or released it from the dispatcher.
      if (touches.empty() || recognizer->dispatcher_ != this || recognizer->isFinished()) continue;
      switch (phase) {
        case TouchPhase::kBegan:
          recognizer->touchesBegan(touches, event);
          break;
        case TouchPhase::kMoved:
          recognizer->touchesMoved(touches, event);
          break;
        case TouchPhase::kEnded:
          recognizer->touchesEnded(touches, event);
          break;
        default:
          recognizer->touchesCancelled(touches, event);
          break;
      }
      recognizer->updateLastLocation();
    }
  }
  // Lifted touches leave every recognizer, finished ones included.
  for (auto& change : changes) {
    if (change.phase != TouchPhase::kEnded && change.phase != TouchPhase::kCancelled) continue;
    for (auto& recognizer : change.record->touch->gestureRecognizers()) {
      recognizer->updateLastLocation();
      std::erase(recognizer->touches_, change.record->touch);
    }
  }
}

// Brings recognizers and held touches to rest once no delivery is running. A reset can change what
// others wait for, so passes repeat until one resets nothing; the limit of 64 stops recognizers
// that keep triggering each other.
void EventDispatcher::settle() {
  if (depth_ > 0) return;
  ++depth_;
  for (int pass = 0; pass < 64; ++pass) {
    resolveWaiters();
    bool changed = false;
    auto engaged = engaged_;
    for (auto& recognizer : engaged) {
      GestureRecognizer& r = *recognizer;
      if (r.dispatcher_ != this || r.hasActiveInput()) continue;
      // Without input, a recognizer that is still possible has missed its chance, unless a state
      // is deferred or it expects more, such as a second tap.
      bool undecided =
          r.state_ == State::kPossible && r.deferred_.empty() && !r.isAwaitingMoreInput();
      if (r.isFinished() || undecided) {
        resetRecognizer(r);
        changed = true;
      }
    }
    // Runs before the exit check, so the last pass also releases touches that its waiters let go.
    flushHeldTouches();
    if (!changed) break;
  }
  std::erase_if(touches_, [](const auto& r) { return r->finished && r->held.empty(); });
  --depth_;
}
// ---------------------------------------------------------------------------------------------
// Cancelling everything

void EventDispatcher::cancelAllInput() {
  // Keeps the frames below from settling one by one; a single settle() at the end sees everything
  // cancelled.
  ++depth_;
  std::vector<TouchInput> fingers, pointers;
  for (auto& record : touches_) {
    if (record->finished) continue;
    TouchInput cancel{record->id, TouchPhase::kCancelled, record->touch->location_,
                      record->touch->type_};
    (record->pointer ? pointers : fingers).push_back(cancel);
  }
  if (!fingers.empty()) processFrame(std::move(fingers), 0);
  if (!pointers.empty()) {
    // The mask is read before it is cleared, so the cancel event still names the buttons that were
    // down.
    unsigned mask = heldButtons_;
    heldButtons_ = 0;
    processFrame(std::move(pointers), mask, true);
  }
  heldButtons_ = 0;

  // Touches that lifted while a recognizer held their end back: the view hears they are over.
  std::vector<Delivery> held;
  for (auto& record : touches_) {
    if (record->held.empty()) continue;
    record->held.clear();
    auto view = record->touch->view();
    // A view that never heard the touch begin must not hear it cancelled, and one that is done
    // with it hears nothing more. Clearing held also lets settle() erase the record.
    if (record->viewBegan && !record->viewFinished && view) {
      held.push_back({view, TouchPhase::kCancelled, record->touch});
    }
    record->viewFinished = true;
  }
  if (!held.empty()) deliverGrouped(held, *snapshotEvent({}));

  endHover(EventPhase::kCancelled);
  if (window_) window_->setPointerStyle(PointerStyle::kDefault);
  if (scrollEndTimer_) {
    scrollEndTimer_->invalidate();
    scrollEndTimer_.reset();
  }
  if (continuousScroll_) {
    auto gesture = std::move(continuousScroll_);
    sendScrollStep(*gesture, EventPhase::kCancelled, {});
  }

  if (!presses_.empty()) {
    auto presses = std::move(presses_);
    presses_.clear();
    PressesEvent event(base::Clock::now());
    for (auto& press : presses) {
      press->phase_ = PressPhase::kCancelled;
      press->timestamp_ = event.timestamp();
    }
    event.presses_ = presses;
    event.window_ = window_;
    event.modifierFlags_ = modifierFlags_;
    // Each press goes out in a call of its own, while the event lists them all. If its responder
    // is gone, the window hears it instead.
    for (auto& press : presses) {
      auto responder = press->responder();
      if (!responder) responder = window_;
      if (responder) responder->pressesCancelled({press}, event);
    }
  }
  textKeys_.clear();

  auto engaged = engaged_;
  for (auto& recognizer : engaged) {
    if (recognizer->dispatcher_ != this) continue;
    // Deferred states are dropped first so that none takes effect later. Active recognizers then
    // end as cancelled and undecided ones as failed; finished ones keep their state, and settle()
    // resets them.
    recognizer->deferred_.clear();
    if (isActive(recognizer->state_)) {
      recognizer->applyState(State::kCancelled);
    } else if (recognizer->state_ == State::kPossible) {
      recognizer->applyState(State::kFailed);
    }
  }
  --depth_;
  settle();
}

}  // namespace ui
