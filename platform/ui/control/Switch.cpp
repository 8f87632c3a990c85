/*
 * Flips a two-state control and slides its thumb across. The logical state on_ changes at once,
 * while position_, the drawn place of the thumb, catches up in one jump or through a repeating
 * timer. A finished tap uses the same setOn as calling code and then sends the value change
 * itself, so setOn stays silent.
 */
#include "ui/control/Switch.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "gfx/Context.h"
#include "gfx/Path.h"

namespace ui {

namespace {

constexpr double kSwitchFrameInterval = 1.0 / 60;
constexpr double kThumbInset = 2;
const gfx::Color kDefaultOnTint = gfx::Color::fromRGBA(52 / 255.0, 199 / 255.0, 89 / 255.0);
// Translucent, so a background colour set on the switch shows through while off.
const gfx::Color kOffTrack = gfx::Color::fromRGBA(120 / 255.0, 120 / 255.0, 128 / 255.0, 0.16);
const gfx::Color kThumbShadow = gfx::Color::fromWhite(0, 0.12);

// Slow at both ends and fastest in the middle: 0.25 gives about 0.16, 0.5 gives 0.5.
double easeInOut(double t) { return t * t * (3 - 2 * t); }

}  // namespace

Switch::Switch(const gfx::Rect& frame) : Control(frame) {}

Switch::~Switch() { stopAnimation(); }

// Leaves position_ where it is, so that setOn can start a new slide from there.
void Switch::stopAnimation() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void Switch::setOn(bool on, bool animated) {
  double target = on ? 1 : 0;
  on_ = on;
  // Two quick flips can find the thumb already at its target; the old timer must still stop.
  if (!animated || position_ == target) {
    stopAnimation();
    position_ = target;
    setNeedsDisplay();
    return;
  }
  // A flip while sliding turns back from where the thumb is.
  stopAnimation();
  animationFrom_ = position_;
  animationStart_ = base::Clock::now();
  // The switch owns the timer, so a strong capture here would keep both alive.
  std::weak_ptr<View> weak = weak_from_this();
  timer_ = base::Timer::scheduledTimer(kSwitchFrameInterval, true, [weak](base::Timer&) {
    auto self = std::static_pointer_cast<Switch>(weak.lock());
    if (!self) return;
    // Progress comes from the clock, not from counted ticks, so late frames do not lengthen the
    // slide.
    double t = (base::Clock::now() - self->animationStart_) / kAnimationDuration;
    double target = self->on_ ? 1 : 0;
    if (t >= 1) {
      self->position_ = target;
      self->stopAnimation();
    } else {
      self->position_ = self->animationFrom_ + (target - self->animationFrom_) * easeInOut(t);
    }
    self->setNeedsDisplay();
  });
}

void Switch::setOnTintColor(std::optional<gfx::Color> color) {
  onTint_ = color;
  setNeedsDisplay();
}

void Switch::setThumbTintColor(std::optional<gfx::Color> color) {
  thumbTint_ = color;
  setNeedsDisplay();
}

void Switch::touchesEnded(const Touches& touches, const Event& event) {
  // Read first, because the base call ends the tracking.
  bool wasTracking = isTracking();
  Control::touchesEnded(touches, event);
  if (!wasTracking || isTracking() || !isTouchInside() || !isEnabled()) return;
  setOn(!on_, true);
  sendActionsForControlEvents(kControlEventValueChanged, &event);
}

void Switch::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  const gfx::Rect track{bounds().minX(), bounds().minY(), kWidth, kHeight};
  const double radius = kHeight / 2;
  gfx::Path shape = gfx::Path::roundedRect(track, radius);
  context.setFillColor(kOffTrack);
  context.fillPath(shape);
  if (position_ > 0) {
    // The on colour fades in as the thumb travels.
    context.save();
    context.setAlpha(position_);
    context.setFillColor(onTint_.value_or(kDefaultOnTint));
    context.fillPath(shape);
    context.restore();
  }
  double side = kHeight - 2 * kThumbInset;
  // 51 - 4 - 27 = 20 points, so the thumb's left edge runs from 2 to 22.
  double travel = kWidth - 2 * kThumbInset - side;
  gfx::Rect thumb{track.minX() + kThumbInset + travel * position_, track.minY() + kThumbInset, side,
                  side};
  context.setFillColor(kThumbShadow);
  context.fillEllipse(thumb.offsetBy(0, 1));
  context.setFillColor(thumbTint_.value_or(gfx::Color::kWhite));
  context.fillEllipse(thumb);
}

}  // namespace ui
