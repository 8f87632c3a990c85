/*
 * A repeating timer advances step_ around the ring and asks for a repaint, and draw() works out
 * each spoke's opacity from how far it lies behind step_. timer_ also serves as the animating
 * flag, so starting twice or stopping twice changes nothing.
 */
#include "ui/view/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/Context.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : View(), style_(style) {
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::kRedraw);
  gfx::Size size = intrinsicContentSize();
  setFrame({0, 0, size.width, size.height});
  setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
  style_ = style;
  setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const gfx::Color& color) {
  color_ = color;
  setNeedsDisplay();
}

// While animating, the new value only takes effect in stopAnimating().
void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (!isAnimating()) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
  if (timer_) return;
  setHidden(false);
  // The callback holds the view weakly, so the timer does not keep it alive. The view must already
  // be owned by a shared_ptr here, or the ticks do nothing.
  std::weak_ptr<View> weak = weak_from_this();
  timer_ = base::Timer::scheduledTimer(kStepInterval, true, [weak](base::Timer&) {
    if (auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock())) {
      self->step_ = (self->step_ + 1) % kSpokes;
      self->setNeedsDisplay();
    }
  });
}

void ActivityIndicatorView::stopAnimating() {
  if (!timer_) return;
  timer_->invalidate();
  // step_ is kept, so the next start goes on from the same spoke.
  timer_.reset();
  if (hidesWhenStopped_) setHidden(true);
}

gfx::Size ActivityIndicatorView::intrinsicContentSize() const {
  return style_ == ActivityIndicatorStyle::kLarge ? gfx::Size{37, 37} : gfx::Size{20, 20};
}

void ActivityIndicatorView::draw(gfx::Context& context, const gfx::Rect& /*rect*/) {
  const gfx::Rect& b = bounds();
  double radius = std::min(b.width(), b.height()) / 2;
  if (radius <= 0) return;
  double width = radius * 0.22;
  context.save();
  context.setLineCap(gfx::LineCap::kRound);
  context.setLineWidth(width);
  context.translate(b.midX(), b.midY());
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke just passed is brightest; those behind it fade out.
    int age = (step_ - i + kSpokes) % kSpokes;
    // With step_ 2, spoke 2 has age 0 and full alpha, while spoke 3 has age 11 and a quarter of
    // it.
    context.setStrokeColor(color_.withAlpha(color_.alpha() * (1 - 0.75 * age / (kSpokes - 1))));
    double angle = 2 * std::numbers::pi * i / kSpokes;
    gfx::Point dir{std::sin(angle), -std::cos(angle)};
    gfx::Path spoke;
    spoke.moveTo(dir * (radius * 0.5));
    // The round cap reaches half a line width past the end point, so the line stops that much
    // short of the radius.
    spoke.lineTo(dir * (radius - width / 2));
    context.strokePath(spoke);
  }
  context.restore();
}

}  // namespace ui
