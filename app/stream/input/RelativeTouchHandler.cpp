/*
 * Turns touches on the stream view into relative mouse motion, clicks, drags, scrolling and local
 * zoom. A gesture starts in touchesBegan, which records base points and arms the long-press timer
 * or two-finger tracking. Moves are then measured against those base points, and the end of a
 * touch decides between releasing a drag, clicking, or doing nothing because the fingers moved.
 * Clicks sleep between press and release, so they run on the view's serial queue. The atomic drag
 * flag is shared with that queue, and whoever swaps it from true to false owes the host the button
 * release.
 */
#include "stream/input/RelativeTouchHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "kit/WeakProxy.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/input/StreamView.h"
#include "stream/input/TouchSets.h"
#include "stream/session/Log.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/event/Touch.h"

namespace farview {

namespace {

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined; 40000 becomes 32767.
int16_t toInt16(double value) {
  return static_cast<int16_t>(std::clamp<double>(value, std::numeric_limits<int16_t>::min(),
                                                 std::numeric_limits<int16_t>::max()));
}

void sendButton(int32_t action, int32_t button) {
  transport().vivuv_send_mouse_button(action, button);
}

}  // namespace

RelativeTouchHandler::RelativeTouchHandler(const std::shared_ptr<StreamView>& view)
    : StreamTouchHandler(view), isDragging_(std::make_shared<std::atomic<bool>>(false)) {}

RelativeTouchHandler::~RelativeTouchHandler() { cancelDragTimer(); }

// The limit is inclusive: from (0, 0) to (3, 4) is exactly 5 points and counts as a move.
bool RelativeTouchHandler::isConfirmedMove(gfx::Point a, gfx::Point b) {
  return distanceBetweenPoint(a, b) >= kTapSlop;
}

float RelativeTouchHandler::distanceBetweenPoint(gfx::Point a, gfx::Point b) {
  const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
  return std::sqrt(dx * dx + dy * dy);
}

// Motions of (10, 0) and (0, 10) give 90, and opposite motions give 180. The cosine is clamped
// because rounding can push it just past 1, where acos yields NaN.
double RelativeTouchHandler::angleBetween(gfx::Point firstFrom, gfx::Point firstTo,
                                          gfx::Point secondFrom, gfx::Point secondTo) {
  const gfx::Point a = firstTo - firstFrom, b = secondTo - secondFrom;
  const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
  if (la == 0 || lb == 0) return 0;
  const double cosine = std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0);
  return std::acos(cosine) * 180.0 / M_PI;
}

bool RelativeTouchHandler::isZoomed() const {
  auto v = view();
  return v && v->currentViewportScale() > kZoomedScale;
}

void RelativeTouchHandler::touchesBegan(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  if (!v || ownTouches(touches).empty()) return;
  const ui::Touches all = streamTouches(event);
  // This also runs when a second finger joins, so earlier one-finger motion does not rule out a
  // two-finger tap.
  touchMoved_ = false;
  // The speed is the user's setting as the gesture starts.
  auto settings = Settings::getStoredSettings();
  // A stored multiplier of 3 is used as 2, and missing settings give 0.5.
  speed_ = settings ? std::clamp<double>(settings->mouseSpeedMultiplier(), 0.5, 2.0) : 0.5;
  if (all.size() == 1) {
    touchLocation_ = originalLocation_ = all[0]->locationInView(v.get());
    if (!isDragging()) {
      // The timer goes through a weak proxy, so a pending long press does not keep the handler
      // alive.
      cancelDragTimer();
      dragTimer_ = WeakProxy<RelativeTouchHandler>(self()).scheduledTimer(
          kLongPressSeconds, false, &RelativeTouchHandler::onDragStart);
    }
  } else if (all.size() == 2) {
    // A second finger ends the wait for a long press; otherwise holding two fingers would press
    // the left button.
    cancelDragTimer();
    beginTwoFingerTracking(all);
  }
}

void RelativeTouchHandler::onDragStart() {
  dragTimer_.reset();
  // Motion does not stop the timer, it only sets touchMoved_, so that is checked here. A finger
  // that stayed within the 5-point slop still starts a drag.
  if (touchMoved_ || isDragging()) return;
  isDragging_->store(true);
  sendButton(kStreamMouseButtonPress, kStreamMouseButtonLeft);
}

void RelativeTouchHandler::beginTwoFingerTracking(const ui::Touches& all) {
  auto v = view();
  if (!v || all.size() < 2) return;
  const gfx::Point p1 = all[0]->locationInView(v.get()), p2 = all[1]->locationInView(v.get());
  // The floor of 1 keeps the zoom ratio in touchesMoved from dividing by zero when both touches
  // share a point.
  pinchInitialDistance_ = std::max<double>(distanceBetweenPoint(p1, p2), 1.0);
  pinchInitialScale_ = v->currentViewportScale();
  lastFirstTouchLocation_ = p1;
  lastSecondTouchLocation_ = p2;
  hasTrackedTwoFingerPoints_ = true;
  twoFingerGestureStartTime_ = base::Clock::now();
  twoFingerMode_ = kUndecided;
  // The base changes from a finger to the midpoint, so the first two-finger step does not count
  // the gap between them as motion.
  originalLocation_ = touchLocation_ = touchMidpoint(p1, p2);
}

void RelativeTouchHandler::touchesMoved(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  if (!v || ownTouches(touches).empty()) return;
  const ui::Touches all = streamTouches(event);
  if (all.size() == 1) {
    const gfx::Point location = all[0]->locationInView(v.get());
    if (location == touchLocation_) return;
    const gfx::Rect b = v->bounds();
    if (b.width() <= 0 || b.height() <= 0) return;
    // With speed 1 and a view 640 points wide, 3 points of motion become 3 * 1280 / 640 = 6 units.
    // Truncation works towards zero, so both directions behave alike.
    const double dx =
        std::trunc(speed_ * (location.x - touchLocation_.x) * kReferenceWidth / b.width());
    const double dy =
        std::trunc(speed_ * (location.y - touchLocation_.y) * kReferenceHeight / b.height());
    // Under one unit the base stays, so slow motion adds up.
    if (dx == 0 && dy == 0) return;
    gfx::Point pan;
    // A step either pans or moves the host cursor, never both: once one axis pans, motion on the
    // other axis is not sent.
    if (shouldEdgePanForCursorLocation(v->currentObservedCursorLocation(), dx, dy, &pan)) {
      v->panViewportByDelta(pan);
    } else {
      transport().vivuv_send_relative_mouse_pos(toInt16(dx), toInt16(dy));
    }
    touchLocation_ = location;
    // Measured from where the gesture began and never cleared by moving back, so returning to the
    // start does not turn the motion into a click.
    if (isConfirmedMove(location, originalLocation_)) touchMoved_ = true;
    return;
  }
  if (all.size() != 2) return;
  // Covers two fingers left over from three that landed together, for which touchesBegan recorded
  // no start.
  if (!hasTrackedTwoFingerPoints_) beginTwoFingerTracking(all);
  const gfx::Point p1 = all[0]->locationInView(v.get()), p2 = all[1]->locationInView(v.get());
  const double d = distanceBetweenPoint(p1, p2);
  const gfx::Point m = touchMidpoint(p1, p2);
  // Once decided, the mode holds until resetTwoFingerState(), so a scroll cannot turn into a zoom
  // halfway.
  if (twoFingerMode_ == kUndecided)
    twoFingerMode_ = resolveTwoFingerMode(p1, p2, base::Clock::now());
  if (twoFingerMode_ == kScroll) {
    const double dy = m.y - touchLocation_.y;
    if (std::abs(dy) >= 1) {
      transport().vivuv_send_scroll_amount(toInt16(std::trunc(dy * kScrollFactor)));
    }
    if (isConfirmedMove(m, originalLocation_)) touchMoved_ = true;
  } else if (twoFingerMode_ == kZoom) {
    // The scale is taken from the start of the pinch rather than the last step, so rounding does
    // not pile up: fingers going from 100 to 150 points apart at scale 1 give 1.5, centred on
    // their midpoint.
    v->setViewportScale(pinchInitialScale_ * d / pinchInitialDistance_, m);
    touchMoved_ = true;
  }
  touchLocation_ = m;
  // Updated on undecided steps too, so resolveTwoFingerMode judges the motion of a single step,
  // not the total since the fingers landed.
  lastFirstTouchLocation_ = p1;
  lastSecondTouchLocation_ = p2;
}

int RelativeTouchHandler::resolveTwoFingerMode(gfx::Point first, gfx::Point second,
                                               double now) const {
  if (!hasTrackedTwoFingerPoints_) return kUndecided;
  const float d1 = distanceBetweenPoint(lastFirstTouchLocation_, first);
  const float d2 = distanceBetweenPoint(lastSecondTouchLocation_, second);
  const double t = (now - twoFingerGestureStartTime_) * 1000;
  if (d1 < 1 && d2 < 1 && t < 50) return kUndecided;
  // A finger that moved less than 1 point in this step counts as still. The other must then cover
  // at least 8 points in the same step to make it a zoom: 0.5 and 9 give zoom, 0.5 and 6 stay
  // undecided.
  const bool oneStill = d1 < 1 || d2 < 1;
  const float other = d1 < 1 ? d2 : d1;
  if (oneStill && other < 5 && t < 500) return kUndecided;
  if (oneStill && other >= 8) return kZoom;
  if (d1 >= 1 && d2 >= 1) {
    // With both fingers moving, direction decides: parallel motion is 0 degrees and scrolls,
    // opposite motion is 180 and zooms, and exactly 60 still scrolls.
    return angleBetween(lastFirstTouchLocation_, first, lastSecondTouchLocation_, second) > 60
               ? kZoom
               : kScroll;
  }
  return kUndecided;
}

bool RelativeTouchHandler::shouldEdgePanForCursorLocation(gfx::Point cursor, double dx, double dy,
                                                          gfx::Point* panDelta) const {
  auto v = view();
  if (!v || !isZoomed()) return false;
  const gfx::Rect region = v->currentVideoRegion();
  if (region.isEmpty()) return false;
  // The edge band is a tenth of the picture's height on both axes; a picture 720 points high has
  // 72-point bands on all four sides.
  const double margin = region.height() * 0.1;
  const double scale = v->currentViewportScale();
  double panX = 0, panY = 0;
  if ((dx < 0 && cursor.x <= region.minX() + margin) ||
      (dx > 0 && cursor.x >= region.maxX() - margin)) {
    // The picture moves against the cursor: at scale 2, a dx of -10 at the left edge pans by +20.
    // An axis that can pan no further stays 0, so with neither panning the motion goes to the
    // host.
    const double candidate = scale * -dx;
    if (v->canPanViewportByDelta({candidate, 0})) panX = candidate;
  }
  if ((dy < 0 && cursor.y <= region.minY() + margin) ||
      (dy > 0 && cursor.y >= region.maxY() - margin)) {
    const double candidate = scale * -dy;
    if (v->canPanViewportByDelta({0, candidate})) panY = candidate;
  }
  if (panX == 0 && panY == 0) return false;
  if (panDelta) *panDelta = {panX, panY};
  return true;
}

void RelativeTouchHandler::touchesEnded(const ui::Touches& touches, const ui::Event& event) {
  auto v = view();
  const ui::Touches own = ownTouches(touches);
  if (!v || own.empty()) return;
  const ui::Touches all = streamTouches(event);
  // Stopped before the drag check, so a touch that ends early cannot start a drag afterwards.
  cancelDragTimer();
  if (isDragging()) {
    releaseDrag();
  } else if (!touchMoved_) {
    std::weak_ptr<RelativeTouchHandler> weak = self();
    // The view's serial queue keeps quick taps in order: a second click never presses while
    // the first still holds the button.
    auto& queue = *v->keyTapQueue();
    // The count includes the touches now ending, so the first finger lifted from an unmoved pair
    // already sends the right click.
    if (all.size() == 2) {
      queue.async([] {
        Log(0, "Sending right mouse button press");
        sendButton(kStreamMouseButtonPress, kStreamMouseButtonRight);
        base::Clock::sleepFor(kClickHoldSeconds);
        sendButton(kStreamMouseButtonRelease, kStreamMouseButtonRight);
      });
    } else if (all.size() == 1) {
      // The task holds the flag itself, so it stays valid if the handler is destroyed during the
      // sleep. Once the press is sent, the release follows regardless.
      queue.async([weak, dragging = isDragging_] {
        if (weak.expired()) return;
        // Read and cleared at once: a drag that began meanwhile is let go here.
        if (!dragging->exchange(false)) {
          Log(0, "Sending left mouse button press");
          sendButton(kStreamMouseButtonPress, kStreamMouseButtonLeft);
          base::Clock::sleepFor(kClickHoldSeconds);
        }
        sendButton(kStreamMouseButtonRelease, kStreamMouseButtonLeft);
      });
    }
  }
  ui::Touches remaining;
  for (const auto& touch : all) {
    if (std::find(own.begin(), own.end(), touch) == own.end()) remaining.push_back(touch);
  }
  if (remaining.size() == 1) {
    // Motion goes on from the finger still down; keeping the old midpoint as base would make the
    // cursor jump.
    touchLocation_ = remaining[0]->locationInView(v.get());
    touchMoved_ = true;  // lifting the last finger later does not click
  }
  if (remaining.size() < 2) resetTwoFingerState();
}

// Cancelling any touch ends the whole gesture, and no click is sent.
void RelativeTouchHandler::touchesCancelled(const ui::Touches&, const ui::Event&) { endSequence(); }

void RelativeTouchHandler::endSequence() {
  cancelDragTimer();
  resetTwoFingerState();
  if (isDragging()) releaseDrag();
}

void RelativeTouchHandler::releaseDrag() {
  // The swap lets just one side act on a drag: if a queued click task has already cleared the
  // flag, nothing more is sent here.
  if (isDragging_->exchange(false)) sendButton(kStreamMouseButtonRelease, kStreamMouseButtonLeft);
}

void RelativeTouchHandler::cancelDragTimer() {
  if (dragTimer_) {
    dragTimer_->invalidate();
    dragTimer_.reset();
  }
}

// Clearing the tracked flag makes the next two-finger step record a new start before a mode can be
// decided.
void RelativeTouchHandler::resetTwoFingerState() {
  pinchInitialDistance_ = 0;
  pinchInitialScale_ = 1.0;
  lastFirstTouchLocation_ = lastSecondTouchLocation_ = {};
  hasTrackedTwoFingerPoints_ = false;
  twoFingerGestureStartTime_ = 0;
  twoFingerMode_ = kUndecided;
}

}  // namespace farview
