/*
 * Scrolls by moving the bounds origin: drags, zooms and animations all go through scrollTo(),
 * which reports real changes to the delegate. The gesture targets set up in the constructor turn
 * recognizer states into the pan and pinch calls, and a release works out a target and hands it to
 * animate(). A repeating timer then moves offset and scale until finishAnimation() or
 * stopScrolling() ends it; a new animation replaces the old. Began must come before changed and
 * ended: dragging_ and zooming_ make the later calls do nothing when no gesture was started.
 */
#include "ui/view/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/PinchGestureRecognizer.h"

namespace ui {

namespace {

constexpr double kScrollFrameInterval = 1.0 / 60;
constexpr double kAnimationDuration = 0.3;
// How stiff the rubber band past an edge feels: the share of the finger's movement it follows at
// first.
constexpr double kRubberBand = 0.55;
// Slower flicks than this settle on the nearest page instead of the next one.
constexpr double kPageFlickSpeed = 50;

// Grows with the overshoot but stays below `dimension`. With a dimension of 100, an overshoot of
// 100 gives (1 - 1 / 1.55) * 100, about 35.5. The early return keeps an empty view from dividing
// by zero.
double rubberBand(double overshoot, double dimension) {
  if (dimension <= 0) return 0;
  return (1 - 1 / (overshoot * kRubberBand / dimension + 1)) * dimension;
}

double band(double value, double lo, double hi, double dimension) {
  if (value < lo) return lo - rubberBand(lo - value, dimension);
  if (value > hi) return hi + rubberBand(value - hi, dimension);
  return value;
}

double interpolate(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) {
  setClipsToBounds(true);
  // The recognizers reach their scroll view through their own view link, so a recognizer kept
  // alive elsewhere never calls into a destroyed view.
  panGestureRecognizer_ = std::make_shared<PanGestureRecognizer>();
  panGestureRecognizer_->setAllowedScrollTypesMask(kScrollTypeMaskAll);
  panGestureRecognizer_->addTarget([](GestureRecognizer& recognizer) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(recognizer.view());
    if (!scroll) return;
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    switch (recognizer.state()) {
      case GestureRecognizerState::kBegan: {
        // Content that has the touch keeps it when it may not be cancelled.
        gfx::Point translation = pan.translationInView(scroll.get());
        // The gesture may begin after the finger has moved, so the translation is taken off again
        // to hit-test where it went down.
        gfx::Point start = pan.locationInView(scroll.get());
        start = {start.x - translation.x, start.y - translation.y};
        if (!scroll->canCancelContentTouches_) {
          auto hit = scroll->hitTest(start, nullptr);
          // Leaving without panBegan() keeps dragging_ false, so the rest of this gesture does
          // nothing.
          if (hit && hit.get() != scroll.get()) break;
        }
        scroll->panBegan();
        // Applies the movement made before the gesture began, so the content catches up with the
        // finger.
        scroll->panChanged(translation);
        break;
      }
      case GestureRecognizerState::kChanged:
        scroll->panChanged(pan.translationInView(scroll.get()));
        break;
      case GestureRecognizerState::kEnded:
        scroll->panEnded(pan.velocityInView(scroll.get()));
        break;
      case GestureRecognizerState::kCancelled:
      case GestureRecognizerState::kFailed:
        scroll->panCancelled();
        break;
      case GestureRecognizerState::kPossible:
        break;
    }
  });
  addGestureRecognizer(panGestureRecognizer_);

  pinchGestureRecognizer_ = std::make_shared<PinchGestureRecognizer>();
  pinchGestureRecognizer_->addTarget([](GestureRecognizer& recognizer) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(recognizer.view());
    if (!scroll) return;
    auto& pinch = static_cast<PinchGestureRecognizer&>(recognizer);
    switch (recognizer.state()) {
      case GestureRecognizerState::kBegan:
        scroll->pinchBegan(pinch.locationInView(scroll.get()));
        scroll->pinchChanged(pinch.scale(), pinch.locationInView(scroll.get()));
        break;
      case GestureRecognizerState::kChanged:
        scroll->pinchChanged(pinch.scale(), pinch.locationInView(scroll.get()));
        break;
      case GestureRecognizerState::kEnded:
      case GestureRecognizerState::kCancelled:
      case GestureRecognizerState::kFailed:
        scroll->pinchEnded();
        break;
      case GestureRecognizerState::kPossible:
        break;
    }
  });
  addGestureRecognizer(pinchGestureRecognizer_);
}

ScrollView::~ScrollView() {
  if (timer_) timer_->invalidate();
}

gfx::Point ScrollView::minimumContentOffset() const {
  return {-contentInset_.left, -contentInset_.top};
}

// Content 500 wide with a right inset of 10 in bounds 300 wide ends at 210. Content that fits
// would give less than the minimum; raising it to the minimum leaves the axis no range and keeps
// lo <= hi, which std::clamp needs.
gfx::Point ScrollView::maximumContentOffset() const {
  gfx::Point lo = minimumContentOffset();
  return {std::max(lo.x, contentSize_.width + contentInset_.right - bounds().width()),
          std::max(lo.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

gfx::Point ScrollView::clampedContentOffset(gfx::Point offset) const {
  gfx::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

bool ScrollView::scrollsHorizontally() const {
  return scrollEnabled_ &&
         (alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x);
}

bool ScrollView::scrollsVertically() const {
  return scrollEnabled_ &&
         (alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y);
}

// Does not clamp, since rubber-banding and callers may go past the edges. The delegate hears of it
// after the bounds have changed, and not at all when the offset is the same.
void ScrollView::scrollTo(gfx::Point offset) {
  if (offset == contentOffset()) return;
  setBounds({offset, bounds().size});
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(gfx::Point offset, bool animated) {
  stopScrolling();
  // Moved under the finger: the drag goes on, but its release no longer flings.
  if (dragging_) dragMomentumEnded_ = true;
  // A target equal to the current offset starts no animation, so no end-of-animation call follows.
  if (animated && offset != contentOffset()) {
    animate(offset, zoomScale_, kAnimationDuration, false);
  } else {
    scrollTo(offset);
  }
}

std::shared_ptr<View> ScrollView::zoomView() {
  auto d = delegate();
  return d ? d->viewForZooming(*this) : nullptr;
}

void ScrollView::applyZoom(double scale, gfx::Point offset) {
  auto view = zoomView();
  if (!view) return;
  // Taken as the unscaled size. A view of 200 x 100 at scale 2 gets its centre at (200, 100),
  // which puts its top-left corner at the origin.
  gfx::Size size = view->bounds().size;
  view->setTransform(gfx::AffineTransform::scale(scale, scale));
  // The zoomed view always starts at the content's origin.
  view->setCenter({size.width * scale / 2, size.height * scale / 2});
  contentSize_ = size * scale;
  zoomScale_ = scale;
  // Comes after the content size and scale are stored, so a delegate told of the scroll reads the
  // new values.
  scrollTo(offset);
  if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
  auto view = zoomView();
  if (!view) return;
  // The setters store the limits as given; the minimum must not exceed the maximum, or std::clamp
  // is undefined.
  scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
  gfx::Size half = bounds().size * 0.5;
  // The middle of the viewport in unscaled content coordinates. From offset 0 in a viewport 300
  // wide, going from scale 1 to 2 keeps point 150 in the middle: 150 * 2 - 150 gives offset 150.
  gfx::Point middle = (contentOffset() + gfx::Point{half.width, half.height}) * (1 / zoomScale_);
  gfx::Point offset = middle * scale - gfx::Point{half.width, half.height};
  // Clamp against the content size the new scale gives.
  gfx::Size saved = contentSize_;
  contentSize_ = view->bounds().size * scale;
  offset = clampedContentOffset(offset);
  // Put back because an animated zoom starts from the size still shown; applyZoom() sets the new
  // one as the scale moves.
  contentSize_ = saved;
  stopScrolling();
  if (animated) {
    animate(offset, scale, kAnimationDuration, false);
  } else {
    applyZoom(scale, offset);
  }
}

void ScrollView::zoomToRect(const gfx::Rect& rect, bool animated) {
  auto view = zoomView();
  // An empty rectangle would divide by zero below.
  if (!view || rect.isEmpty()) return;
  gfx::Size viewport = bounds().size;
  // The smaller ratio keeps the whole rectangle visible: 100 x 150 in a viewport of 300 x 300
  // gives min(3, 2) = 2.
  double scale =
      std::clamp(std::min(viewport.width / rect.width(), viewport.height / rect.height()),
                 minimumZoomScale_, maximumZoomScale_);
  // Puts the rectangle's middle in the viewport's middle. In that example, with the rectangle at
  // the origin, x is 50 * 2 - 150 = -50, which the clamp raises to 0 when there is no inset.
  gfx::Point offset{rect.midX() * scale - viewport.width / 2,
                    rect.midY() * scale - viewport.height / 2};
  gfx::Size saved = contentSize_;
  contentSize_ = view->bounds().size * scale;
  offset = clampedContentOffset(offset);
  contentSize_ = saved;
  stopScrolling();
  if (animated) {
    animate(offset, scale, kAnimationDuration, false);
  } else {
    applyZoom(scale, offset);
  }
}

void ScrollView::setScrollEnabled(bool enabled) {
  // The flag also holds off panBegan() when it is called directly rather than by the gesture.
  scrollEnabled_ = enabled;
  panGestureRecognizer_->setEnabled(enabled);
}

bool ScrollView::delaysContentTouches() const {
  return panGestureRecognizer_->delaysTouchesBegan();
}

void ScrollView::setDelaysContentTouches(bool on) {
  panGestureRecognizer_->setDelaysTouchesBegan(on);
}

void ScrollView::setCanCancelContentTouches(bool on) {
  // The flag makes the gesture's target refuse drags that start on content; the recognizer's
  // setting governs whether the content's touches are cancelled.
  canCancelContentTouches_ = on;
  panGestureRecognizer_->setCancelsTouchesInView(on);
}

void ScrollView::panBegan() {
  if (!scrollEnabled_) return;
  stopScrolling();
  lockedAxes_ = 0;
  dragging_ = true;
  dragMomentumEnded_ = false;
  // Every later change is worked out from this offset and the whole translation, so the rubber
  // band is not applied on top of itself.
  dragStartOffset_ = contentOffset();
  if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::panChanged(gfx::Point translation) {
  if (!dragging_) return;
  gfx::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  gfx::Point offset = contentOffset();
  if (directionalLockEnabled_) {
    // The first movement decides: one axis when it is at least twice the other, else both.
    if (lockedAxes_ == 0 && (translation.x != 0 || translation.y != 0)) {
      double dx = std::abs(translation.x), dy = std::abs(translation.y);
      // A movement of (30, 10) locks to horizontal; (30, 20) passes neither test and leaves both
      // axes free for the rest of the drag.
      lockedAxes_ = dx >= 2 * dy ? 1 : dy >= 2 * dx ? 2 : 3;
    }
    if (lockedAxes_ == 1) translation.y = 0;
    if (lockedAxes_ == 2) translation.x = 0;
  }
  if (scrollsHorizontally()) {
    // The content follows the finger, so moving right lowers the offset.
    double x = dragStartOffset_.x - translation.x;
    offset.x = bounces_ ? band(x, lo.x, hi.x, bounds().width()) : std::clamp(x, lo.x, hi.x);
  }
  if (scrollsVertically()) {
    double y = dragStartOffset_.y - translation.y;
    offset.y = bounces_ ? band(y, lo.y, hi.y, bounds().height()) : std::clamp(y, lo.y, hi.y);
  }
  scrollTo(offset);
}

void ScrollView::panEnded(gfx::Point fingerVelocity) {
  if (!dragging_) return;
  // Cleared before the delegate is called, so isDragging() is already false there.
  dragging_ = false;
  if (dragMomentumEnded_) fingerVelocity = {0, 0};
  // A locked drag glides on along its axis only.
  if (directionalLockEnabled_ && lockedAxes_ == 1) fingerVelocity.y = 0;
  if (directionalLockEnabled_ && lockedAxes_ == 2) fingerVelocity.x = 0;
  // The offset moves against the finger, hence the sign; an axis that cannot scroll gets no speed.
  gfx::Point velocity{scrollsHorizontally() ? -fingerVelocity.x : 0,
                      scrollsVertically() ? -fingerVelocity.y : 0};
  gfx::Point offset = contentOffset();
  gfx::Point target;
  if (pagingEnabled_) {
    // With pages of 300 and a drag from 0 released at 100, a velocity of 200 gives floor(0.33) +
    // 1, page 1, and so 300; a slow release rounds back to page 0. A backward flick uses ceil - 1
    // to reach the page before.
    auto settle = [](double current, double start, double v, double page) {
      if (page <= 0) return current;
      double startPage = std::round(start / page);
      double p = std::abs(v) > kPageFlickSpeed
                     ? (v > 0 ? std::floor(current / page) + 1 : std::ceil(current / page) - 1)
                     : std::round(current / page);
      // A flick turns at most one page from where the drag began.
      return std::clamp(p, startPage - 1, startPage + 1) * page;
    };
    target = {settle(offset.x, dragStartOffset_.x, velocity.x, bounds().width()),
              settle(offset.y, dragStartOffset_.y, velocity.y, bounds().height())};
  } else {
    // The distance a speed decaying by the rate every millisecond still covers.
    double reach = decelerationRate_ / (1 - decelerationRate_) / 1000;
    // At the normal rate of 0.998 the reach is 0.499 seconds, so 1000 points per second covers 499
    // points. The rate must stay below 1.
    target = offset + velocity * reach;
  }
  // A release past an edge gets that edge as its target even without speed, so the glide below is
  // also the spring back. The delegate sees the clamped target, and what it writes there is used
  // as it stands.
  target = clampedContentOffset(target);
  if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, &target);
  bool willDecelerate = target != offset;
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
  if (!willDecelerate) return;
  decelerating_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
  // An ease-out starting at the release speed: a cubic covers its distance in duration / 3 at
  // that speed.
  double distance = (target - offset).distanceTo({0, 0});
  double speed = velocity.distanceTo({0, 0});
  // With 400 points to go at 800 points per second this gives 1.5 seconds. The speed test also
  // avoids dividing by zero when the content is released at rest.
  double duration = speed > 1 && !pagingEnabled_ ? std::clamp(3 * distance / speed, 0.25, 2.5)
                                                 : kAnimationDuration;
  animate(target, zoomScale_, duration, true);
}

// Ends as a release without speed, so content past an edge or between pages still settles and the
// delegate still gets its end calls.
void ScrollView::panCancelled() { panEnded({0, 0}); }

void ScrollView::pinchBegan(gfx::Point center) {
  auto view = zoomView();
  if (!view) return;
  stopScrolling();
  zooming_ = true;
  pinchStartScale_ = zoomScale_;
  // Unscaled content coordinates, so the point stays valid as the scale changes.
  pinchContentPoint_ = center * (1 / zoomScale_);
  if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view);
}

void ScrollView::pinchChanged(double scale, gfx::Point center) {
  if (!zooming_) return;
  // Relative to the scale at the start, not the last one, so successive changes do not multiply
  // up.
  double s = std::clamp(pinchStartScale_ * scale, minimumZoomScale_, maximumZoomScale_);
  // The centre includes the scroll offset; taking it off gives the place within the viewport.
  // Content point 50 at scale 2, seen at 80, needs offset 50 * 2 - 80 = 20.
  gfx::Point visible = center - contentOffset();
  applyZoom(s, pinchContentPoint_ * s - visible);
}

void ScrollView::pinchEnded() {
  if (!zooming_) return;
  zooming_ = false;
  // The offset is not clamped during the pinch, so it is brought back into range here, at once and
  // without animation.
  scrollTo(clampedContentOffset(contentOffset()));
  if (auto d = delegate()) d->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
}

void ScrollView::animate(gfx::Point offset, double scale, double duration, bool deceleration) {
  animation_ = Animation{contentOffset(),    offset,   zoomScale_,  scale,
                         base::Clock::now(), duration, deceleration};
  if (timer_) timer_->invalidate();
  // The timer must not keep the view alive, so it holds a weak link. This needs the view to be
  // owned by a shared_ptr; otherwise the link is empty and nothing moves.
  std::weak_ptr<View> weak = weak_from_this();
  timer_ = base::Timer::scheduledTimer(kScrollFrameInterval, true, [weak](base::Timer&) {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self || !self->animation_) return;
    const Animation& a = *self->animation_;
    // Progress comes from the clock, not from counting ticks, so a late tick skips ahead and the
    // duration holds.
    double t = std::clamp((base::Clock::now() - a.start) / a.duration, 0.0, 1.0);
    // Fast at first, then slowing: at half the time, 1 - 0.5^3 = 0.875 of the way is done.
    double e = 1 - std::pow(1 - t, 3);
    gfx::Point offset{interpolate(a.fromOffset.x, a.toOffset.x, e),
                      interpolate(a.fromOffset.y, a.toOffset.y, e)};
    // Plain scrolling skips applyZoom(), so the delegate gets no zoom calls for it.
    if (a.fromScale != a.toScale) {
      self->applyZoom(interpolate(a.fromScale, a.toScale, e), offset);
    } else {
      self->scrollTo(offset);
    }
    if (t >= 1) self->finishAnimation();
  });
}

void ScrollView::finishAnimation() {
  // Copied because the reset destroys the original. All state is cleared before the delegate is
  // called, so an animation it starts from there is not wiped out.
  Animation a = *animation_;
  animation_.reset();
  timer_->invalidate();
  timer_.reset();
  auto d = delegate();
  if (a.deceleration) {
    decelerating_ = false;
    if (d) d->scrollViewDidEndDecelerating(*this);
    return;
  }
  if (d) d->scrollViewDidEndScrollingAnimation(*this);
  // An animated zoom reports both ends, the scrolling animation first.
  if (d && a.fromScale != a.toScale) d->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
}

// Leaves the offset where it is, even past an edge, and makes none of the delegate's end calls. A
// drag or pinch in progress keeps its own flags, which lets setContentOffset() call this under the
// finger.
void ScrollView::stopScrolling() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  animation_.reset();
  decelerating_ = false;
}

}  // namespace ui
