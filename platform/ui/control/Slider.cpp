/*
 * Maps a value within a range to the position of a thumb on a track, and a dragged thumb back to a
 * value. Drawing, grabbing and dragging share the same track geometry and thumb size, so the thumb
 * is held where it is seen. A touch moves the value only if it lands on or near the thumb. From
 * then on that one touch is followed through a weak reference until it ends or is cancelled. Value
 * changes are sent from the touch handlers, while the setters just store, clamp and redraw.
 */
#include "ui/control/Slider.h"

#include <algorithm>
#include <cmath>

#include "gfx/Context.h"
#include "gfx/Path.h"
#include "ui/event/PanGestureRecognizer.h"
#include "ui/event/Touch.h"

namespace ui {

namespace {

constexpr double kIntrinsicHeight = 31;
const gfx::Color kDefaultMaximumTrack =
    gfx::Color::fromRGBA(120 / 255.0, 120 / 255.0, 128 / 255.0, 0.2);
const gfx::Color kThumbBorder = gfx::Color::fromWhite(0, 0.15);

}  // namespace

Slider::Slider(const gfx::Rect& frame) : Control(frame) { setContentMode(ContentMode::kRedraw); }

// Looks for the exact state first, then the normal one. Without either, the caller falls back to
// plain drawing or the default thumb size.
std::optional<gfx::Image> Slider::lookup(const Images& images, unsigned state) {
  if (auto it = images.find(state); it != images.end()) return it->second;
  if (auto it = images.find(kControlStateNormal); it != images.end()) return it->second;
  return std::nullopt;
}

void Slider::store(Images& images, std::optional<gfx::Image> image, unsigned state) {
  if (image) {
    images.insert_or_assign(state, std::move(*image));
  } else {
    // Passing no image removes the entry, so that state goes back to showing the normal image.
    images.erase(state);
  }
}

void Slider::setValue(float value, bool /*animated*/) {
  // Has to come before the clamp: comparisons with NaN are false, so std::clamp would let it
  // through and the thumb would have no position.
  if (std::isnan(value)) value = minimum_;
  value = std::clamp(value, minimum_, maximum_);
  // Comparing after the clamp means pushing further against an end of the range causes no redraw.
  // No event is sent here, so setting the value from code stays silent.
  if (value == value_) return;
  value_ = value;
  setNeedsDisplay();
}

void Slider::setMinimumValue(float value) {
  minimum_ = value;
  // The other limit gives way, so the minimum never exceeds the maximum when std::clamp runs,
  // which it requires. Raising the minimum of a 0 to 1 range to 5 leaves 5 to 5 and a value of 5.
  maximum_ = std::max(maximum_, minimum_);
  value_ = std::clamp(value_, minimum_, maximum_);
  setNeedsDisplay();
}

void Slider::setMaximumValue(float value) {
  maximum_ = value;
  // Mirrors setMinimumValue: lowering the maximum below the minimum pulls the minimum down with
  // it.
  minimum_ = std::min(minimum_, maximum_);
  value_ = std::clamp(value_, minimum_, maximum_);
  setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(std::optional<gfx::Color> color) {
  minimumTrackTint_ = color;
  setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(std::optional<gfx::Color> color) {
  maximumTrackTint_ = color;
  setNeedsDisplay();
}

void Slider::setThumbTintColor(std::optional<gfx::Color> color) {
  thumbTint_ = color;
  setNeedsDisplay();
}

void Slider::setThumbImage(std::optional<gfx::Image> image, unsigned state) {
  store(thumbImages_, std::move(image), state);
  setNeedsDisplay();
  // The thumb's height enters into the preferred height. Track images are fitted to the track and
  // need no such update.
  invalidateIntrinsicContentSize();
}

std::optional<gfx::Image> Slider::thumbImageForState(unsigned state) const {
  return lookup(thumbImages_, state);
}

void Slider::setMinimumTrackImage(std::optional<gfx::Image> image, unsigned state) {
  store(minimumTrackImages_, std::move(image), state);
  setNeedsDisplay();
}

std::optional<gfx::Image> Slider::minimumTrackImageForState(unsigned state) const {
  return lookup(minimumTrackImages_, state);
}

void Slider::setMaximumTrackImage(std::optional<gfx::Image> image, unsigned state) {
  store(maximumTrackImages_, std::move(image), state);
  setNeedsDisplay();
}

std::optional<gfx::Image> Slider::maximumTrackImageForState(unsigned state) const {
  return lookup(maximumTrackImages_, state);
}

gfx::Size Slider::thumbSize() const {
  if (auto image = currentThumbImage()) return image->size();
  return {kDefaultThumbSide, kDefaultThumbSide};
}

gfx::Rect Slider::trackRectForBounds(const gfx::Rect& bounds) const {
  // The track stops 2 points short of either end of the bounds, and its width is held at 0 when
  // the slider is narrower than 4.
  return {bounds.minX() + 2, bounds.midY() - kDefaultTrackHeight / 2,
          std::max(0.0, bounds.width() - 4), kDefaultTrackHeight};
}

// The thumb stays within the track, so its centre travels the track's width less one thumb. For a
// track from 2 to 102 and a thumb 20 wide, the travel is 80, and a quarter of the range puts the
// centre at 2 + 10 + 20 = 32. An empty range puts the thumb at the left end, avoiding a division
// by 0.
gfx::Rect Slider::thumbRectForBounds(const gfx::Rect& /*bounds*/, const gfx::Rect& trackRect,
                                     float value) const {
  gfx::Size size = thumbSize();
  double span = maximum_ - minimum_;
  double fraction = span > 0 ? std::clamp((value - minimum_) / span, 0.0, 1.0) : 0;
  double travel = std::max(0.0, trackRect.width() - size.width);
  double centerX = trackRect.minX() + size.width / 2 + fraction * travel;
  return {centerX - size.width / 2, trackRect.midY() - size.height / 2, size.width, size.height};
}

gfx::Size Slider::intrinsicContentSize() const {
  // No preferred width is given, so the layout decides it. The height grows with a tall thumb
  // image.
  return {kNoIntrinsicMetric, std::max(kIntrinsicHeight, thumbSize().height)};
}

gfx::Size Slider::sizeThatFits(gfx::Size /*size*/) const {
  return {bounds().width(), intrinsicContentSize().height};
}

// The inverse of thumbRectForBounds: with the same track and thumb, a centre at 32 gives (32 - 2 -
// 10) / 80 = 0.25 of the range. Positions past the ends are clamped. The result says whether the
// stored value really changed, which the callers use to decide about sending an event.
bool Slider::dragTo(double centerX) {
  gfx::Rect track = trackRectForBounds(bounds());
  double width = thumbSize().width;
  double travel = track.width() - width;
  double fraction = travel > 0 ? (centerX - track.minX() - width / 2) / travel : 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  float before = value_;
  setValue(static_cast<float>(minimum_ + fraction * (maximum_ - minimum_)));
  return value_ != before;
}

bool Slider::grabsThumbAt(gfx::Point p) const {
  gfx::Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
  // Any height counts: a touch the slider took (its hit area may reach beyond its bounds) holds
  // the thumb when it lands beside it.
  return std::abs(p.x - thumb.midX()) <= thumb.width() / 2 + kThumbGrabMargin;
}

// Refuses an enclosing pan when the movement is mainly sideways and belongs to the thumb, so that
// a scrolling parent does not take the drag away. Other recognizers, mainly vertical pans and any
// pan over a disabled slider may begin.
bool Slider::enclosingGestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
  if (!pan || !isEnabled()) return true;
  gfx::Point moved = pan->translationInView(this);
  if (std::abs(moved.x) < std::abs(moved.y)) return true;
  // The thumb is held already, or (when the enclosing view delays the slider's touches) the drag
  // started on it.
  gfx::Point location = pan->locationInView(this);
  // Subtracting the movement gives the starting point: a finger now at x 62 after moving 12 began
  // at 50. The current position would be wrong here, as the thumb has not followed a touch that is
  // still being delayed.
  return !grabbed_.lock() && !grabsThumbAt(location - moved);
}

void Slider::touchesBegan(const Touches& touches, const Event& event) {
  bool wasTracking = isTracking();
  Control::touchesBegan(touches, event);
  if (wasTracking || !isTracking()) return;
  const auto& touch = touches.front();
  gfx::Point p = touch->locationInView(this);
  gfx::Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
  changedWhileTracking_ = false;
  // A touch away from the thumb is tracked by the base control but grabs nothing, so the value
  // does not jump to the finger.
  if (grabsThumbAt(p)) {
    grabbed_ = touch;
    // Remembers where on the thumb the finger landed. Touching at 35 with the centre at 32 stores
    // 3, and moving to 55 then puts the centre at 52 rather than jumping by 3.
    grabOffset_ = p.x - thumb.midX();
  }
}

void Slider::touchesMoved(const Touches& touches, const Event& event) {
  Control::touchesMoved(touches, event);
  auto grabbed = grabbed_.lock();
  // A move may concern other fingers. Unless the touch holding the thumb is among them, the value
  // stays as it is.
  if (!grabbed || std::find(touches.begin(), touches.end(), grabbed) == touches.end()) return;
  if (dragTo(grabbed->locationInView(this).x - grabOffset_)) {
    // Noted even when not continuous, because the single report at the end depends on it.
    changedWhileTracking_ = true;
    if (continuous_) sendActionsForControlEvents(kControlEventValueChanged, &event);
  }
}

void Slider::touchesEnded(const Touches& touches, const Event& event) {
  auto grabbed = grabbed_.lock();
  if (grabbed && std::find(touches.begin(), touches.end(), grabbed) != touches.end()) {
    // Cleared before any action runs, so the thumb already counts as released there. The local
    // shared pointer keeps the touch usable for the lines below.
    grabbed_.reset();
    bool moved = dragTo(grabbed->locationInView(this).x - grabOffset_);
    if (moved && continuous_) sendActionsForControlEvents(kControlEventValueChanged, &event);
    // A slider that is not continuous reports once, at release. The flag covers a lift that adds
    // no movement of its own, and also a drag from 0.3 to 0.6 and back, which still reports.
    if ((moved || changedWhileTracking_) && !continuous_) {
      sendActionsForControlEvents(kControlEventValueChanged, &event);
    }
  }
  // Comes last, so that the final value change is sent before the base control's events for the
  // end of the touch.
  Control::touchesEnded(touches, event);
}

void Slider::touchesCancelled(const Touches& touches, const Event& event) {
  auto grabbed = grabbed_.lock();
  if (grabbed && std::find(touches.begin(), touches.end(), grabbed) != touches.end()) {
    // Lets go of the thumb without putting back the value from before the drag.
    grabbed_.reset();
  }
  Control::touchesCancelled(touches, event);
}

void Slider::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  gfx::Rect track = trackRectForBounds(bounds());
  gfx::Rect thumb = thumbRectForBounds(bounds(), track, value_);
  // A thumb wider than the track has its centre beyond the middle and perhaps beyond the end: on a
  // track from 2 to 12, a thumb 28 wide is centred at 16. Clamping to 12 keeps the upper part from
  // getting a negative width.
  double split = std::clamp(thumb.midX(), track.minX(), track.maxX());
  gfx::Rect lower{track.minX(), track.minY(), split - track.minX(), track.height()};
  gfx::Rect upper{split, track.minY(), track.maxX() - split, track.height()};
  double radius = track.height() / 2;

  // Draws one side of the track. An image takes the place of the colour entirely, and a part with
  // no width, as at either end of the range, is skipped.
  auto drawPart = [&](const gfx::Rect& part, const std::optional<gfx::Image>& image,
                      const gfx::Color& color) {
    if (part.width() <= 0) return;
    if (image) {
      context.drawImage(*image, part);
      return;
    }
    context.setFillColor(color);
    context.fillPath(gfx::Path::roundedRect(part, radius));
  };
  // The two parts meet under the middle of the thumb, which is painted last and covers their
  // rounded inner ends.
  drawPart(upper, maximumTrackImageForState(state()),
           maximumTrackTint_.value_or(kDefaultMaximumTrack));
  drawPart(lower, minimumTrackImageForState(state()), minimumTrackTint_.value_or(tintColor()));

  if (auto image = currentThumbImage()) {
    context.drawImage(*image, thumb);
    return;
  }
  context.setFillColor(thumbTint_.value_or(gfx::Color::kWhite));
  // The half point of inset leaves room for the border, whose 0.5 line reaches 0.25 outside the
  // ellipse and so stays within the thumb's rectangle.
  context.fillEllipse(thumb.insetBy(0.5, 0.5));
  context.setStrokeColor(kThumbBorder);
  context.setLineWidth(0.5);
  context.strokeEllipse(thumb.insetBy(0.5, 0.5));
}

}  // namespace ui
