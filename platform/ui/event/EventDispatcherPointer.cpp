// The pointer: buttons, hover and scrolling.
//
// Buttons follow one touch per button:
// - Each held button (1 primary, 2 secondary, 3 middle, and on) is one touch of the indirect
//   pointer type whose id is the button number. Button touches are kept apart from fingers, so
//   button 1 and finger 1 never meet.
// - A down of a button already held, an up of one not held, and a number with no mask bit are
//   ignored. The held mask follows the physical buttons, also when a down landed on no view.
// - A down ends hover first (a pressed pointer drags), then hit-tests on its own: two buttons can
//   go to different views. Its began event carries every held button; an up's ended event
//   carries the released button alone.
// - Motion while any button is held moves every button touch to the same place in one event;
//   motion without a button is hover.
// - A button touch whose view left the window is cancelled at the next touch or pointer input
//   and its bit is cleared; cancelling all input cancels every button touch in one event and
//   clears the mask.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/Clock.h"
#include "base/Timer.h"
#include "ui/event/EventDispatcher.h"
#include "ui/event/EventDispatcherRecords.h"
#include "ui/event/PointerInteraction.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui {

using dispatch::contains;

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

}  // namespace ui
