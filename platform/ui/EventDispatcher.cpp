#include "ui/EventDispatcher.h"

#include <algorithm>
#include <cstdlib>

#include "base/Clock.h"
#include "base/Timer.h"
#include "ui/GestureRecognizer.h"
#include "ui/GestureRecognizerDelegate.h"
#include "ui/KeyCommandProvider.h"
#include "ui/KeyInput.h"
#include "ui/PointerInteraction.h"
#include "ui/Press.h"
#include "ui/PressesEvent.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

namespace {

using State = GestureRecognizerState;

// A responder chain longer than this is taken to loop.
constexpr size_t kMaxChainLength = 1024;

bool isActive(State state) { return state == State::kBegan || state == State::kChanged; }

bool contains(const std::vector<std::shared_ptr<GestureRecognizer>>& list,
              const GestureRecognizer* recognizer) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& r) { return r.get() == recognizer; });
}

}  // namespace

struct EventDispatcher::TouchRecord {
  uint64_t id = 0;
  bool pointer = false;  // a pointer button, id being the button number
  std::shared_ptr<Touch> touch;
  bool forView = true;           // false: the view takes one touch at a time and has one
  bool viewBegan = false;        // the view got touchesBegan
  bool viewFinished = false;     // the view gets nothing more
  bool finished = false;         // the touch ended or was cancelled
  std::vector<TouchPhase> held;  // phases held back from the view by recognizers
};

struct EventDispatcher::PointerGesture {
  uint64_t id = 0;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  gfx::Point location;
  ScrollType type = ScrollType::kDiscrete;
};

EventDispatcher::EventDispatcher(std::shared_ptr<Window> window) : window_(std::move(window)) {}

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
    if (same != frame.end()) {
      if (same->phase == TouchPhase::kMoved && input.phase == TouchPhase::kMoved) {
        *same = input;
        continue;
      }
      processFrame(std::move(frame), 0);
      frame.clear();
    }
    frame.push_back(input);
  }
  if (!frame.empty()) processFrame(std::move(frame), 0);
}

size_t EventDispatcher::activeTouchCount() const {
  return std::count_if(touches_.begin(), touches_.end(),
                       [](const auto& record) { return !record->finished; });
}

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
    for (auto& input : pointers) mask |= eventButtonMaskForButtonNumber(int(input.id));
    heldButtons_ &= ~mask;
    processFrame(std::move(pointers), mask, true);
  }
}

void EventDispatcher::processFrame(std::vector<TouchInput> frame, unsigned buttonMask,
                                   bool pointer) {
  if (!window_) return;
  double now = base::Clock::now();
  auto event = std::make_shared<Event>(EventType::kTouches, now);
  event->buttonMask_ = buttonMask;
  event->modifierFlags_ = modifierFlags_;
  event->window_ = window_;

  ++depth_;
  std::vector<Change> changes;
  for (const TouchInput& input : frame) {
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
      touch.force_ = input.force;
      continue;
    }
    touch.previousLocation_ = touch.location_;
    touch.location_ = input.location;
    touch.timestamp_ = now;
    touch.phase_ = input.phase;
    touch.force_ = input.force;
    if (input.phase == TouchPhase::kEnded || input.phase == TouchPhase::kCancelled) {
      record->finished = true;
    }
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
      if (!record->finished || inFrame) event->touches_.push_back(record->touch);
    }
    deliverToRecognizers(changes, *event);
    deliverToViews(changes, *event);
  }
  --depth_;
  settle();
}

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
  bool repeatTap = now - lastTapTime_ <= kMultipleTapInterval &&
                   lastTapLocation_.distanceTo(input.location) <= kMultipleTapDistance;
  touch->tapCount_ = repeatTap ? lastTapCount_ + 1 : 1;

  auto record = std::make_shared<TouchRecord>();
  record->id = input.id;
  record->pointer = pointer;
  record->touch = touch;
  if (!view->isMultipleTouchEnabled()) {
    record->forView = std::none_of(touches_.begin(), touches_.end(), [&](const auto& r) {
      return !r->finished && r->forView && r->touch->view() == view;
    });
  }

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
  touches_.push_back(record);
  return record;
}

std::vector<std::shared_ptr<GestureRecognizer>> EventDispatcher::recognizersFor(
    const std::shared_ptr<View>& view, const Touch* touch, const Event* pointerEvent) {
  std::vector<std::shared_ptr<GestureRecognizer>> result;
  for (auto v = view; v; v = v->superview()) {
    for (auto& recognizer : v->gestureRecognizers()) {
      GestureRecognizer& r = *recognizer;
      r.linkView(v);
      if (!r.enabled_ || contains(result, &r)) continue;
      if (r.dispatcher_ && r.dispatcher_ != this) continue;
      if (r.dispatcher_ == this && (r.isFinished() || !r.deferred_.empty() || r.pointerActive_)) {
        continue;
      }
      if (touch) {
        if (!r.allowsTouchType(touch->type())) continue;
        auto delegate = r.delegate();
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

namespace {

struct Delivery {
  std::shared_ptr<View> view;
  TouchPhase phase;
  std::shared_ptr<Touch> touch;
};

// Hands each view its touches of each phase in one call: began first, then moved, ended and
// cancelled, views in the order their first touch appears.
void deliverGrouped(const std::vector<Delivery>& deliveries, const Event& event) {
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

}  // namespace

bool EventDispatcher::holdsBack(const TouchRecord& record, bool began) const {
  for (auto& recognizer : record.touch->gestureRecognizers()) {
    if (recognizer->dispatcher_ != this || recognizer->state_ != State::kPossible) continue;
    if (began ? recognizer->delaysTouchesBegan_ : recognizer->delaysTouchesEnded_) return true;
  }
  return false;
}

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
        if (!record.held.empty()) {
          if (record.held.back() != TouchPhase::kMoved) record.held.push_back(TouchPhase::kMoved);
        } else if (record.viewBegan) {
          deliveries.push_back({view, TouchPhase::kMoved, record.touch});
        }
        break;
      case TouchPhase::kEnded:
        if (!record.held.empty() || holdsBack(record, false)) {
          record.held.push_back(TouchPhase::kEnded);
        } else {
          if (record.viewBegan) deliveries.push_back({view, TouchPhase::kEnded, record.touch});
          record.viewFinished = true;
        }
        break;
      default:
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
    if (record->held.front() == TouchPhase::kBegan && holdsBack(*record, true)) continue;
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
    record.viewFinished = true;
    auto view = touch->view();
    if (record.viewBegan && view) deliveries.push_back({view, TouchPhase::kCancelled, touch});
  }
  if (!deliveries.empty()) deliverGrouped(deliveries, *snapshotEvent({}));
}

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
      bool undecided =
          r.state_ == State::kPossible && r.deferred_.empty() && !r.isAwaitingMoreInput();
      if (r.isFinished() || undecided) {
        resetRecognizer(r);
        changed = true;
      }
    }
    flushHeldTouches();
    if (!changed) break;
  }
  std::erase_if(touches_, [](const auto& r) { return r->finished && r->held.empty(); });
  --depth_;
}

// ---------------------------------------------------------------------------------------------
// Gesture recognizer arbitration

void EventDispatcher::engage(GestureRecognizer& recognizer) {
  if (recognizer.dispatcher_ == this) return;
  recognizer.dispatcher_ = this;
  engaged_.push_back(recognizer.shared_from_this());
}

void EventDispatcher::resetRecognizer(GestureRecognizer& recognizer) {
  auto keep = recognizer.shared_from_this();
  recognizer.reset();
  recognizer.state_ = State::kPossible;
  recognizer.deferred_.clear();
  for (auto& record : touches_) {
    std::erase_if(record->touch->recognizers_,
                  [&](const auto& w) { return w.lock().get() == &recognizer; });
  }
  recognizer.touches_.clear();
  recognizer.sequenceTouches_.clear();
  recognizer.pointerGesture_ = 0;
  recognizer.pointerActive_ = false;
  recognizer.dispatcher_ = nullptr;
  std::erase(engaged_, keep);
  std::erase(hovering_, keep);
}

void EventDispatcher::abandonRecognizer(GestureRecognizer& recognizer) {
  auto keep = recognizer.shared_from_this();
  ++depth_;
  recognizer.deferred_.clear();
  if (isActive(recognizer.state_)) {
    recognizer.applyState(State::kCancelled);
  } else if (recognizer.state_ == State::kPossible) {
    recognizer.state_ = State::kFailed;
  }
  if (recognizer.dispatcher_ == this) resetRecognizer(recognizer);
  --depth_;
  settle();
}

bool EventDispatcher::shares(const GestureRecognizer& a, const GestureRecognizer& b) const {
  if (a.pointerGesture_ != 0 && a.pointerGesture_ == b.pointerGesture_) return true;
  for (auto& weakA : a.sequenceTouches_) {
    auto touch = weakA.lock();
    if (!touch) continue;
    for (auto& weakB : b.sequenceTouches_) {
      if (weakB.lock() == touch) return true;
    }
  }
  return false;
}

bool EventDispatcher::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
  auto da = a.delegate();
  auto db = b.delegate();
  return (da && da->gestureRecognizerShouldRecognizeSimultaneously(a, b)) ||
         (db && db->gestureRecognizerShouldRecognizeSimultaneously(b, a));
}

void EventDispatcher::transition(GestureRecognizer& recognizer, State state) {
  if (recognizer.dispatcher_ != this || recognizer.isFinished() || state == State::kPossible) {
    return;
  }
  auto keep = recognizer.shared_from_this();
  ++depth_;
  if (!recognizer.deferred_.empty()) {
    // Waiting for other recognizers to fail: remember an end, drop changes, give up on failure.
    if (state == State::kFailed || state == State::kCancelled) {
      recognizer.deferred_.clear();
      fail(recognizer);
    } else if (state == State::kEnded && recognizer.deferred_.back() != State::kEnded) {
      recognizer.deferred_.push_back(State::kEnded);
    }
  } else if (recognizer.state_ == State::kPossible) {
    if (state == State::kBegan || state == State::kEnded) {
      beginOrRecognize(recognizer, state);
    } else {
      fail(recognizer);
    }
  } else if (state == State::kChanged) {
    recognizer.applyState(State::kChanged);
  } else if (state == State::kEnded || state == State::kCancelled) {
    finishWith(recognizer, state);
  } else if (state == State::kFailed) {
    finishWith(recognizer, State::kCancelled);
  }
  --depth_;
  settle();
}

void EventDispatcher::fail(GestureRecognizer& recognizer) { recognizer.applyState(State::kFailed); }

void EventDispatcher::finishWith(GestureRecognizer& recognizer, State state) {
  recognizer.applyState(state);
}

void EventDispatcher::beginOrRecognize(GestureRecognizer& recognizer, State state) {
  auto delegate = recognizer.delegate();
  auto view = recognizer.view();
  if (!recognizer.enabled_ || (delegate && !delegate->gestureRecognizerShouldBegin(recognizer)) ||
      (view && !view->gestureRecognizerShouldBegin(recognizer))) {
    fail(recognizer);
    return;
  }
  bool wait = false;
  for (auto& weak : recognizer.requiredToFail_) {
    auto required = weak.lock();
    if (!required || required->dispatcher_ != this) continue;  // not in play counts as failed
    if (required->state_ == State::kPossible) {
      wait = true;
    } else if (required->state_ != State::kFailed && required->state_ != State::kCancelled) {
      fail(recognizer);
      return;
    }
  }
  if (wait) {
    recognizer.deferred_.push_back(state);
    return;
  }
  auto engaged = engaged_;
  for (auto& other : engaged) {
    if (other.get() == &recognizer || other->dispatcher_ != this) continue;
    if (!isActive(other->state_) || !shares(recognizer, *other)) continue;
    if (simultaneous(recognizer, *other)) continue;
    if (other->canPreventGestureRecognizer(recognizer) &&
        recognizer.canBePreventedByGestureRecognizer(*other)) {
      fail(recognizer);
      return;
    }
  }
  // Decided: the state is set before anyone hears of it, so that the recognizers it blocks and
  // the views whose touches it takes see it as recognized.
  recognizer.state_ = state;
  for (auto& other : engaged) {
    if (other.get() == &recognizer || other->dispatcher_ != this) continue;
    if (other->state_ != State::kPossible || !shares(recognizer, *other)) continue;
    if (simultaneous(recognizer, *other)) continue;
    if (recognizer.canPreventGestureRecognizer(*other) &&
        other->canBePreventedByGestureRecognizer(recognizer)) {
      other->deferred_.clear();
      fail(*other);
    }
  }
  if (recognizer.cancelsTouchesInView_) cancelTouchesInViews(recognizer);
  recognizer.applyState(state);
}

void EventDispatcher::resolveWaiters() {
  auto engaged = engaged_;
  for (auto& waiter : engaged) {
    if (waiter->dispatcher_ != this || waiter->deferred_.empty()) continue;
    bool wait = false, blocked = false;
    for (auto& weak : waiter->requiredToFail_) {
      auto required = weak.lock();
      if (!required || required->dispatcher_ != this) continue;
      if (required->state_ == State::kPossible) {
        wait = true;
      } else if (required->state_ != State::kFailed && required->state_ != State::kCancelled) {
        blocked = true;
      }
    }
    if (blocked) {
      waiter->deferred_.clear();
      fail(*waiter);
    } else if (!wait) {
      auto states = std::move(waiter->deferred_);
      waiter->deferred_.clear();
      for (State state : states) {
        if (waiter->isFinished()) break;
        if (waiter->state_ == State::kPossible) {
          beginOrRecognize(*waiter, state);
          if (!waiter->deferred_.empty()) break;
        } else {
          finishWith(*waiter, state);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pointer

void EventDispatcher::pointerMoved(gfx::Point location) {
  pointerLocation_ = location;
  cancelDetachedTouches();
  if (heldButtons_ == 0) {
    updateHover(location);
    return;
  }
  std::vector<TouchInput> frame;
  for (auto& record : touches_) {
    if (record->pointer && !record->finished) {
      frame.push_back({record->id, TouchPhase::kMoved, location, TouchType::kIndirectPointer});
    }
  }
  processFrame(std::move(frame), heldButtons_, true);
}

void EventDispatcher::pointerButton(int button, bool down, gfx::Point location) {
  unsigned bit = eventButtonMaskForButtonNumber(button);
  if (!bit || bool(heldButtons_ & bit) == down) return;
  pointerLocation_ = location;
  cancelDetachedTouches();
  TouchInput input{uint64_t(button), down ? TouchPhase::kBegan : TouchPhase::kEnded, location,
                   TouchType::kIndirectPointer};
  if (down) {
    // A pressed pointer drags rather than hovers.
    endHover(EventPhase::kEnded);
    heldButtons_ |= bit;
    processFrame({input}, heldButtons_, true);
  } else {
    heldButtons_ &= ~bit;
    processFrame({input}, bit, true);
  }
}

void EventDispatcher::pointerExited() {
  if (window_) window_->setPointerStyle(PointerStyle::kDefault);
  endHover(EventPhase::kEnded);
}

void EventDispatcher::updatePointerStyle(const std::shared_ptr<View>& hit, gfx::Point location) {
  PointerStyle style = PointerStyle::kDefault;
  for (auto v = hit; v; v = v->superview()) {
    std::optional<PointerStyle> found;
    auto interactions = v->interactions();
    for (auto& interaction : interactions) {
      found = interaction->styleAt(v->convertPointFrom(location, nullptr));
      if (found) break;
    }
    if (found) {
      style = *found;
      break;
    }
  }
  window_->setPointerStyle(style);
}

void EventDispatcher::updateHover(gfx::Point location) {
  if (!window_) return;
  double now = base::Clock::now();
  auto makeEvent = [&](EventPhase phase) {
    auto event = std::make_shared<Event>(EventType::kHover, now);
    event->phase_ = phase;
    event->window_ = window_;
    event->location_ = location;
    event->modifierFlags_ = modifierFlags_;
    return event;
  };
  auto probe = makeEvent(EventPhase::kBegan);
  std::vector<std::shared_ptr<GestureRecognizer>> candidates;
  auto hit = window_->hitTest(location, probe.get());
  updatePointerStyle(hit, location);
  for (auto v = hit; v; v = v->superview()) {
    for (auto& recognizer : v->gestureRecognizers()) {
      if (contains(hovering_, recognizer.get())) {
        if (recognizer->enabled_) candidates.push_back(recognizer);
      } else if (contains(recognizersFor(v, nullptr, probe.get()), recognizer.get())) {
        candidates.push_back(recognizer);
      }
    }
  }

  ++depth_;
  auto send = [&](const std::shared_ptr<GestureRecognizer>& recognizer, EventPhase phase) {
    auto event = makeEvent(phase);
    recognizer->pointerLocation_ = location;
    if (recognizer->dispatcher_ == this && !recognizer->isFinished()) {
      recognizer->pointerEvent(*event);
    }
    recognizer->updateLastLocation();
    if (phase == EventPhase::kEnded || phase == EventPhase::kCancelled) {
      recognizer->pointerActive_ = false;
    }
  };
  if (!candidates.empty() && hoverGesture_ == 0) hoverGesture_ = nextPointerGesture_++;
  for (auto& recognizer : hovering_) {
    if (!contains(candidates, recognizer.get())) send(recognizer, EventPhase::kEnded);
  }
  for (auto& recognizer : candidates) {
    if (contains(hovering_, recognizer.get())) {
      send(recognizer, EventPhase::kChanged);
    } else {
      engage(*recognizer);
      recognizer->pointerGesture_ = hoverGesture_;
      recognizer->pointerActive_ = true;
      send(recognizer, EventPhase::kBegan);
    }
  }
  hovering_ = std::move(candidates);
  if (hovering_.empty()) hoverGesture_ = 0;
  --depth_;
  settle();
}

void EventDispatcher::endHover(EventPhase phase) {
  if (hovering_.empty()) return;
  ++depth_;
  auto hovering = std::move(hovering_);
  hovering_.clear();
  hoverGesture_ = 0;
  auto event = std::make_shared<Event>(EventType::kHover, base::Clock::now());
  event->phase_ = phase;
  event->window_ = window_;
  event->location_ = pointerLocation_;
  event->modifierFlags_ = modifierFlags_;
  for (auto& recognizer : hovering) {
    if (recognizer->dispatcher_ == this && !recognizer->isFinished()) {
      recognizer->pointerEvent(*event);
    }
    recognizer->pointerActive_ = false;
  }
  --depth_;
  settle();
}

void EventDispatcher::startScroll(PointerGesture& gesture, gfx::Point location, ScrollType type) {
  gesture.id = nextPointerGesture_++;
  gesture.location = location;
  gesture.type = type;
  if (!window_) return;
  Event probe(EventType::kScroll, base::Clock::now());
  probe.phase_ = EventPhase::kBegan;
  probe.scrollType_ = type;
  probe.window_ = window_;
  probe.location_ = location;
  auto hit = window_->hitTest(location, &probe);
  if (!hit) return;
  gesture.recognizers = recognizersFor(hit, nullptr, &probe);
  for (auto& recognizer : gesture.recognizers) {
    engage(*recognizer);
    recognizer->pointerGesture_ = gesture.id;
    recognizer->pointerActive_ = true;
  }
}

void EventDispatcher::sendScrollStep(PointerGesture& gesture, EventPhase phase, gfx::Point delta) {
  auto event = std::make_shared<Event>(EventType::kScroll, base::Clock::now());
  event->phase_ = phase;
  event->scrollType_ = gesture.type;
  event->scrollDelta_ = delta;
  event->window_ = window_;
  event->location_ = gesture.location;
  event->modifierFlags_ = modifierFlags_;
  ++depth_;
  for (auto& recognizer : gesture.recognizers) {
    if (recognizer->pointerGesture_ != gesture.id) continue;
    recognizer->pointerLocation_ = gesture.location;
    if (recognizer->dispatcher_ == this && !recognizer->isFinished()) {
      recognizer->pointerEvent(*event);
    }
    recognizer->updateLastLocation();
    if (phase == EventPhase::kEnded || phase == EventPhase::kCancelled) {
      recognizer->pointerActive_ = false;
    }
  }
  --depth_;
  settle();
}

void EventDispatcher::scrollWheel(gfx::Point location, int notchesX, int notchesY) {
  endContinuousScroll();
  int steps = std::max(std::abs(notchesX), std::abs(notchesY));
  if (steps == 0) return;
  pointerLocation_ = location;
  PointerGesture gesture;
  startScroll(gesture, location, ScrollType::kDiscrete);
  auto step = [](int notches, int i) {
    if (i >= std::abs(notches)) return 0.0;
    return notches > 0 ? kWheelNotchDistance : -kWheelNotchDistance;
  };
  for (int i = 0; i < steps; ++i) {
    sendScrollStep(gesture, i == 0 ? EventPhase::kBegan : EventPhase::kChanged,
                   {step(notchesX, i), step(notchesY, i)});
  }
  sendScrollStep(gesture, EventPhase::kEnded, {});
}

void EventDispatcher::scrollContinuous(gfx::Point location, gfx::Point delta) {
  pointerLocation_ = location;
  EventPhase phase = EventPhase::kChanged;
  if (!continuousScroll_) {
    continuousScroll_ = std::make_unique<PointerGesture>();
    startScroll(*continuousScroll_, location, ScrollType::kContinuous);
    phase = EventPhase::kBegan;
  }
  continuousScroll_->location = location;
  sendScrollStep(*continuousScroll_, phase, delta);
  if (scrollEndTimer_) scrollEndTimer_->invalidate();
  scrollEndTimer_ = base::Timer::scheduledTimer(kContinuousScrollEndDelay, false,
                                                [this](base::Timer&) { endContinuousScroll(); });
}

void EventDispatcher::endContinuousScroll() {
  if (scrollEndTimer_) {
    scrollEndTimer_->invalidate();
    scrollEndTimer_.reset();
  }
  if (!continuousScroll_) return;
  auto gesture = std::move(continuousScroll_);
  sendScrollStep(*gesture, EventPhase::kEnded, {});
}

// ---------------------------------------------------------------------------------------------
// Keys and text

std::shared_ptr<Responder> EventDispatcher::keyResponder() const {
  if (!window_) return nullptr;
  if (auto first = window_->firstResponder()) return first;
  return window_;
}

bool EventDispatcher::isTextInputActive() const {
  auto first = window_ ? window_->firstResponder() : nullptr;
  return dynamic_cast<KeyInput*>(first.get()) != nullptr;
}

bool EventDispatcher::isSystemKeyboardShown() const {
  return !hardwareKeyboardAttached_ && isTextInputActive();
}

bool EventDispatcher::editText(KeyInput& input, const Key& key) {
  // Shortcuts stay presses.
  if (key.modifierFlags() & (kKeyModifierControl | kKeyModifierCommand)) return false;
  switch (key.keyCode()) {
    case hid::kKeyboardDeleteOrBackspace:
      input.deleteBackward();
      return true;
    case hid::kKeyboardReturn:
    case hid::kKeypadEnter:
      input.insertText("\n");
      return true;
    case hid::kKeyboardRightArrow:
    case hid::kKeyboardLeftArrow:
    case hid::kKeyboardDownArrow:
    case hid::kKeyboardUpArrow:
      return true;
    default:
      break;
  }
  // A key that types: its text arrives through insertText().
  const std::string& text = key.characters();
  return !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f;
}

bool EventDispatcher::keyDown(const Key& key, bool isRepeat) {
  auto responder = keyResponder();
  if (!responder) return false;
  modifierFlags_ = key.modifierFlags();
  bool pressed = std::any_of(presses_.begin(), presses_.end(),
                             [&](const auto& p) { return p->key()->keyCode() == key.keyCode(); });
  if (auto* input = dynamic_cast<KeyInput*>(responder.get()); input && !pressed) {
    bool repeatOfText = textKeys_.count(key.keyCode()) > 0;
    if ((!isRepeat || repeatOfText) && editText(*input, key)) {
      textKeys_.insert(key.keyCode());
      return true;
    }
  }
  // Presses do not repeat.
  if (isRepeat || pressed) return false;

  auto press = std::shared_ptr<Press>(new Press);
  press->phase_ = PressPhase::kBegan;
  press->timestamp_ = base::Clock::now();
  press->key_ = key;
  press->responder_ = responder;
  press->window_ = window_;
  presses_.push_back(press);
  PressesEvent event(press->timestamp_);
  event.presses_ = presses_;
  event.modifierFlags_ = modifierFlags_;
  event.window_ = window_;
  responder->pressesBegan({press}, event);
  bool unhandled = event.reachedChainEnd(press.get());
  if (unhandled && performKeyCommand(key, responder)) return true;
  return !unhandled;
}

bool EventDispatcher::keyUp(const Key& key) {
  modifierFlags_ = key.modifierFlags();
  if (textKeys_.erase(key.keyCode())) return true;
  auto found = std::find_if(presses_.begin(), presses_.end(),
                            [&](const auto& p) { return p->key()->keyCode() == key.keyCode(); });
  if (found == presses_.end()) return false;
  auto press = *found;
  press->phase_ = PressPhase::kEnded;
  press->timestamp_ = base::Clock::now();
  PressesEvent event(press->timestamp_);
  event.presses_ = presses_;
  event.modifierFlags_ = modifierFlags_;
  event.window_ = window_;
  presses_.erase(found);
  auto responder = press->responder();
  if (!responder) responder = window_;
  if (responder) responder->pressesEnded({press}, event);
  return true;
}

bool EventDispatcher::insertText(const std::string& text) {
  auto responder = window_ ? window_->firstResponder() : nullptr;
  auto* input = dynamic_cast<KeyInput*>(responder.get());
  if (!input || text.empty()) return false;
  input->insertText(text);
  return true;
}

bool EventDispatcher::performKeyCommand(const Key& key, const std::shared_ptr<Responder>& from) {
  size_t steps = 0;
  for (auto r = from; r && steps < kMaxChainLength; r = r->nextResponder(), ++steps) {
    auto* provider = dynamic_cast<KeyCommandProvider*>(r.get());
    if (!provider) continue;
    for (const KeyCommand& command : provider->keyCommands()) {
      if (command.matches(key)) {
        command.perform();
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Cancelling everything

void EventDispatcher::cancelAllInput() {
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
