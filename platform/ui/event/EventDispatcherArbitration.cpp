// Gesture recognizer arbitration: which recognizer may begin, which must wait for others to fail,
// which ones a recognized gesture prevents, and when a recognizer takes its touches from the view.
#include <algorithm>
#include <vector>

#include "ui/event/EventDispatcher.h"
#include "ui/event/EventDispatcherRecords.h"
#include "ui/event/GestureRecognizerDelegate.h"
#include "ui/view/View.h"

namespace ui {

using dispatch::isActive;
using State = GestureRecognizerState;

// Puts a recognizer in play. Its dispatcher_ pointer doubles as the membership mark that the other
// methods test, so a second call does nothing and engaged_ holds no duplicates. The shared pointer
// in engaged_ keeps the recognizer alive until resetRecognizer() takes it out.
void EventDispatcher::engage(GestureRecognizer& recognizer) {
  if (recognizer.dispatcher_ == this) return;
  recognizer.dispatcher_ = this;
  engaged_.push_back(recognizer.shared_from_this());
}

void EventDispatcher::resetRecognizer(GestureRecognizer& recognizer) {
  // The lists below may hold the last owning references, and the erasures at the end need
  // something to compare with.
  auto keep = recognizer.shared_from_this();
  recognizer.reset();
  recognizer.state_ = State::kPossible;
  recognizer.deferred_.clear();
  // Touches point back weakly at their recognizers. Without this, holdsBack() would still find the
  // recognizer through a touch that goes on.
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
  // A raised depth_ keeps nested calls from settling until the recognizer is out of play; settle()
  // runs once it is lowered again.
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
    // Skipping expired touches matters: two expired weak pointers both lock to null and would
    // compare as the same touch.
    if (!touch) continue;
    for (auto& weakB : b.sequenceTouches_) {
      if (weakB.lock() == touch) return true;
    }
  }
  return false;
}

// One yes from either delegate is enough, and each is asked with its own recognizer first. A
// missing delegate counts as no.
bool EventDispatcher::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
  auto da = a.delegate();
  auto db = b.delegate();
  return (da && da->gestureRecognizerShouldRecognizeSimultaneously(a, b)) ||
         (db && db->gestureRecognizerShouldRecognizeSimultaneously(b, a));
}

// Applies a state the recognizer asks for, or turns it into what the rules allow. A request is
// ignored when the recognizer is not in play here, has finished, or asks for kPossible. While
// deferred_ holds {kBegan}, a kChanged is dropped and a kEnded makes it {kBegan, kEnded}.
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
    // Failing is only for an undecided recognizer; one that has already begun is cancelled
    // instead.
    finishWith(recognizer, State::kCancelled);
  }
  --depth_;
  settle();
}

void EventDispatcher::fail(GestureRecognizer& recognizer) { recognizer.applyState(State::kFailed); }

void EventDispatcher::finishWith(GestureRecognizer& recognizer, State state) {
  recognizer.applyState(state);
}

bool EventDispatcher::contentKeepsTouches(GestureRecognizer& recognizer) const {
  auto owner = recognizer.view();
  for (auto& weak : recognizer.sequenceTouches_) {
    auto touch = weak.lock();
    if (!touch) continue;
    // Every view between the one the touch landed on and the recognizer's own is asked.
    for (auto view = touch->view(); view && view != owner; view = view->superview()) {
      if (!view->enclosingGestureRecognizerShouldBegin(recognizer)) return true;
    }
  }
  return false;
}

// Decides whether an undecided recognizer may take the state: first permission, then its failure
// requirements, then conflicts with active recognizers. resolveWaiters() comes back here after a
// wait, so the delegate and the views are asked again then.
void EventDispatcher::beginOrRecognize(GestureRecognizer& recognizer, State state) {
  auto delegate = recognizer.delegate();
  auto view = recognizer.view();
  if (!recognizer.enabled_ || (delegate && !delegate->gestureRecognizerShouldBegin(recognizer)) ||
      (view && !view->gestureRecognizerShouldBegin(recognizer)) ||
      contentKeepsTouches(recognizer)) {
    fail(recognizer);
    return;
  }
  bool wait = false;
  for (auto& weak : recognizer.requiredToFail_) {
    auto required = weak.lock();
    if (!required || required->dispatcher_ != this) continue;  // not in play counts as failed
    if (required->state_ == State::kPossible) {
      // The loop goes on after finding one to wait for, since a later requirement that has already
      // recognized must fail this recognizer at once.
      wait = true;
    } else if (required->state_ != State::kFailed && required->state_ != State::kCancelled) {
      fail(recognizer);
      return;
    }
  }
  if (wait) {
    // The state stays kPossible while it waits, so recognizers that require this one wait too, and
    // touches it delays stay held.
    recognizer.deferred_.push_back(state);
    return;
  }
  // Iterates over a copy because the delegates and handlers called below may change engaged_. The
  // dispatcher_ test then skips recognizers that were reset meanwhile.
  auto engaged = engaged_;
  for (auto& other : engaged) {
    if (other.get() == &recognizer || other->dispatcher_ != this) continue;
    if (!isActive(other->state_) || !shares(recognizer, *other)) continue;
    if (simultaneous(recognizer, *other)) continue;
    // Both sides must agree: the active one can prevent, and this one can be prevented. If either
    // says no, both go on.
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
      // Its remembered states go first, or resolveWaiters() would take the failed recognizer for
      // one still waiting.
      other->deferred_.clear();
      fail(*other);
    }
  }
  // The views hear of their cancelled touches before the recognizer's new state is applied.
  if (recognizer.cancelsTouchesInView_) cancelTouchesInViews(recognizer);
  recognizer.applyState(state);
}

// Looks again at recognizers with remembered states. One requirement that recognized fails the
// waiter even if others are undecided; once none is undecided, the states are replayed.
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
      // Must be empty before the replay, because beginOrRecognize() adds to it if the recognizer
      // has to wait again.
      waiter->deferred_.clear();
      // For {kBegan, kEnded}, kBegan goes through the full decision and kEnded then finishes the
      // gesture. If the begin is refused, the recognizer has failed and kEnded is dropped.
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

}  // namespace ui
