/*
 * Shows a panel over a view: a bezel with an indicator or custom view above a title and details
 * text, faded in and out. Layout reads the stored settings, measures the pieces in use, sizes the
 * bezel round them and stacks them inside it. Showing and hiding go through fadeTo(), with state_
 * moving from shown to hiding to hidden. One timer drives the fade and another a delayed hide; a
 * new show stops both. Their callbacks rely on weak_from_this(), so a HUD has to be owned by a
 * shared_ptr.
 */
#include "ui/view/HUDView.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"

namespace ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
const gfx::Color kBlurBacking = gfx::Color::fromWhite(0.8, 0.6);

}  // namespace

HUDView::HUDView(const gfx::Rect& frame) : View(frame) {
  setAlpha(0);
  setHidden(true);
  setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);

  backgroundView_ = std::make_shared<View>();
  backgroundView_->setBackgroundColor(gfx::Color::kClear);
  addSubview(backgroundView_);

  bezelView_ = std::make_shared<View>();
  bezelView_->layer()->setCornerRadius(5);
  bezelView_->setClipsToBounds(true);
  bezelTint_ = std::make_shared<View>();
  bezelTint_->setUserInteractionEnabled(false);
  bezelTint_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  bezelView_->addSubview(bezelTint_);
  addSubview(bezelView_);

  indicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::kLarge);
  indicator_->setHidesWhenStopped(true);
  addSubview(indicator_);

  label_ = std::make_shared<Label>();
  label_->setFont(gfx::Font::boldSystem(16));
  label_->setTextAlignment(gfx::TextAlignment::kCenter);
  addSubview(label_);

  detailsLabel_ = std::make_shared<Label>();
  detailsLabel_->setFont(gfx::Font::boldSystem(12));
  detailsLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  detailsLabel_->setNumberOfLines(0);
  addSubview(detailsLabel_);

  setContentColor(contentColor_);
  updateBezel();
}

HUDView::~HUDView() { cancelTimers(); }

std::shared_ptr<HUDView> HUDView::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
  auto hud = std::make_shared<HUDView>(view->bounds());
  hud->setRemoveFromSuperviewOnHide(true);
  view->addSubview(hud);
  hud->showAnimated(animated);
  return hud;
}

// Turns on removal even for a HUD that was set to stay, so one hidden this way leaves the view.
bool HUDView::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
  auto hud = HUDForView(*view);
  if (!hud) return false;
  hud->setRemoveFromSuperviewOnHide(true);
  hud->hideAnimated(animated);
  return true;
}

std::vector<std::shared_ptr<HUDView>> HUDView::allHUDsForView(const View& view) {
  std::vector<std::shared_ptr<HUDView>> huds;
  for (const auto& subview : view.subviews()) {
    if (auto hud = std::dynamic_pointer_cast<HUDView>(subview)) huds.push_back(hud);
  }
  return huds;
}

std::shared_ptr<HUDView> HUDView::HUDForView(const View& view) {
  auto huds = allHUDsForView(view);
  // Runs backwards so that, with several HUDs shown, the last in subview order is chosen.
  for (auto it = huds.rbegin(); it != huds.rend(); ++it) {
    if ((*it)->isShown()) return *it;
  }
  return nullptr;
}

std::shared_ptr<View> HUDView::hitTest(gfx::Point point, const Event* event) {
  // A toast over a screen must not eat the clicks of a user who goes on working.
  if (mode_ == HUDMode::kText) return nullptr;
  return View::hitTest(point, event);
}

void HUDView::setMode(HUDMode mode) {
  mode_ = mode;
  // While the HUD is hidden the indicator is left stopped; showAnimated() starts it.
  if (mode_ == HUDMode::kIndeterminate && state_ != State::kHidden) {
    indicator_->startAnimating();
  } else if (mode_ != HUDMode::kIndeterminate) {
    indicator_->stopAnimating();
  }
  setNeedsLayout();
}

void HUDView::setCustomView(const std::shared_ptr<View>& view) {
  // The old view is removed only while it is still a child here; if the caller has moved it to
  // another parent, it stays there.
  if (customView_ && customView_->superview().get() == this) customView_->removeFromSuperview();
  customView_ = view;
  if (customView_) addSubview(customView_);
  setNeedsLayout();
}

void HUDView::setContentColor(const gfx::Color& color) {
  contentColor_ = color;
  label_->setTextColor(color);
  detailsLabel_->setTextColor(color);
  indicator_->setColor(color);
}

void HUDView::setBezelStyle(HUDBackgroundStyle style) {
  bezelStyle_ = style;
  updateBezel();
}

void HUDView::setBezelColor(const gfx::Color& color) {
  bezelColor_ = color;
  updateBezel();
}

// With blur, the bezel takes the light backing and the tint inside it carries bezelColor_;
// otherwise the bezel is painted directly and the tint is hidden.
void HUDView::updateBezel() {
  bool blur = bezelStyle_ == HUDBackgroundStyle::kBlur;
  bezelView_->setBackgroundColor(blur ? kBlurBacking : bezelColor_);
  bezelTint_->setBackgroundColor(bezelColor_);
  bezelTint_->setHidden(!blur);
}

void HUDView::setMargin(double margin) {
  margin_ = std::max(0.0, margin);
  setNeedsLayout();
}

void HUDView::setOffset(gfx::Point offset) {
  offset_ = offset;
  setNeedsLayout();
}

void HUDView::setMinSize(gfx::Size size) {
  minSize_ = size;
  setNeedsLayout();
}

void HUDView::setSquare(bool square) {
  square_ = square;
  setNeedsLayout();
}

// A custom view keeps its bounds size when both sides are above zero, else its intrinsic size with
// negative values raised to 0. Labels are measured with unlimited height, so details text can
// wrap. Only labels are held to maxWidth.
gfx::Size HUDView::pieceSize(const View& piece, double maxWidth) const {
  if (&piece == customView_.get()) {
    gfx::Size size = piece.bounds().size;
    if (size.width > 0 && size.height > 0) return size;
    gfx::Size intrinsic = piece.intrinsicContentSize();
    return {std::max(0.0, intrinsic.width), std::max(0.0, intrinsic.height)};
  }
  if (&piece == indicator_.get()) return indicator_->intrinsicContentSize();
  gfx::Size size = piece.sizeThatFits({maxWidth, INFINITY});
  return {std::min(size.width, maxWidth), size.height};
}

void HUDView::layoutSubviews() {
  const gfx::Rect& b = bounds();
  backgroundView_->setFrame(b);

  std::vector<View*> pieces;
  indicator_->setHidden(mode_ != HUDMode::kIndeterminate || !indicator_->isAnimating());
  if (mode_ == HUDMode::kIndeterminate) pieces.push_back(indicator_.get());
  if (customView_) {
    customView_->setHidden(mode_ != HUDMode::kCustomView);
    if (mode_ == HUDMode::kCustomView) pieces.push_back(customView_.get());
  }
  label_->setHidden(label_->text().empty());
  if (!label_->text().empty()) pieces.push_back(label_.get());
  detailsLabel_->setHidden(detailsLabel_->text().empty());
  if (!detailsLabel_->text().empty()) pieces.push_back(detailsLabel_.get());

  // The bezel leaves a margin to the panel's edges, and the content a margin inside the bezel.
  double maxContentWidth = std::max(0.0, b.width() - 4 * margin_);
  std::vector<gfx::Size> sizes;
  double contentWidth = 0, contentHeight = 0;
  for (View* piece : pieces) {
    gfx::Size size = pieceSize(*piece, maxContentWidth);
    sizes.push_back(size);
    contentWidth = std::max(contentWidth, size.width);
    contentHeight += size.height;
  }
  // Padding goes between pieces only. The test also keeps size() - 1 from wrapping round to a huge
  // unsigned value when there are none.
  if (pieces.size() > 1) contentHeight += kPadding * (pieces.size() - 1);

  // The minimum is applied before squaring, so the square takes the larger side of the result.
  // Content of 100 by 37.3 with a margin of 20 and no minimum gives 140 by 78, or 140 by 140 when
  // square.
  gfx::Size bezel{contentWidth + 2 * margin_, contentHeight + 2 * margin_};
  bezel.width = std::max(bezel.width, minSize_.width);
  bezel.height = std::max(bezel.height, minSize_.height);
  if (square_) bezel.width = bezel.height = std::max(bezel.width, bezel.height);
  bezel.width = std::ceil(bezel.width);
  bezel.height = std::ceil(bezel.height);

  // Kept a margin inside the panel however far the offset pushes it.
  auto place = [&](double center, double size, double lo, double hi) {
    double half = size / 2;
    if (hi - lo < size + 2 * margin_) return (lo + hi) / 2;
    return std::clamp(center, lo + margin_ + half, hi - margin_ - half);
  };
  // In a panel 400 wide, a bezel of 100 with a margin of 20 may have its centre from 70 to 330.
  // One too big for both margins is centred and the offset ignored.
  double cx = place(b.midX() + offset_.x, bezel.width, b.minX(), b.maxX());
  double cy = place(b.midY() + offset_.y, bezel.height, b.minY(), b.maxY());
  gfx::Rect bezelFrame{std::round(cx - bezel.width / 2), std::round(cy - bezel.height / 2),
                       bezel.width, bezel.height};
  bezelView_->setFrame(bezelFrame);
  bezelTint_->setFrame(bezelView_->bounds());

  // Centring on contentHeight shares extra height from the minimum or the square equally above and
  // below. The running y is not rounded, so rounding errors do not add up from piece to piece.
  double y = bezelFrame.midY() - contentHeight / 2;
  for (size_t i = 0; i < pieces.size(); ++i) {
    gfx::Size size = sizes[i];
    pieces[i]->setFrame(
        {std::round(bezelFrame.midX() - size.width / 2), std::round(y), size.width, size.height});
    y += size.height + kPadding;
  }
}

void HUDView::cancelTimers() {
  if (fadeTimer_) fadeTimer_->invalidate();
  fadeTimer_.reset();
  if (delayTimer_) delayTimer_->invalidate();
  delayTimer_.reset();
  fadeDone_ = nullptr;
}

// Drops a running fade along with its callback, which is how a show during a hide keeps
// finishHiding() from running. Progress comes from the clock, not from counted ticks, so late
// ticks do not stretch the fade. Going from 1 to 0, alpha is 0.75 a quarter of the way through.
void HUDView::fadeTo(double target, bool animated, std::function<void(HUDView&)> done) {
  if (fadeTimer_) fadeTimer_->invalidate();
  fadeTimer_.reset();
  fadeDone_ = nullptr;
  if (!animated || alpha() == target) {
    setAlpha(target);
    if (done) done(*this);
    return;
  }
  fadeFrom_ = alpha();
  fadeTarget_ = target;
  fadeStart_ = base::Clock::now();
  fadeDone_ = std::move(done);
  // The HUD owns the timer, so a strong pointer in its callback would let the two keep each other
  // alive.
  std::weak_ptr<View> weak = weak_from_this();
  fadeTimer_ = base::Timer::scheduledTimer(kFrameInterval, true, [weak](base::Timer&) {
    auto self = std::static_pointer_cast<HUDView>(weak.lock());
    if (!self) return;
    double t = (base::Clock::now() - self->fadeStart_) / kAnimationDuration;
    if (t < 1) {
      self->setAlpha(self->fadeFrom_ + (self->fadeTarget_ - self->fadeFrom_) * t);
      return;
    }
    self->setAlpha(self->fadeTarget_);
    // The timer and the stored callback are cleared before done runs, so a fade started from done
    // is not cancelled here.
    self->fadeTimer_->invalidate();
    self->fadeTimer_.reset();
    if (auto done = std::move(self->fadeDone_)) done(*self);
  });
}

void HUDView::showAnimated(bool animated) {
  if (delayTimer_) delayTimer_->invalidate();
  delayTimer_.reset();
  state_ = State::kShown;
  setHidden(false);
  if (mode_ == HUDMode::kIndeterminate) indicator_->startAnimating();
  setNeedsLayout();
  fadeTo(1, animated, nullptr);
}

void HUDView::hideAnimated(bool animated) {
  if (state_ != State::kShown) return;
  if (delayTimer_) delayTimer_->invalidate();
  delayTimer_.reset();
  // Set before fading, because without animation fadeTo() runs finishHiding() at once, and the
  // kHidden it sets must not be overwritten.
  state_ = State::kHiding;
  fadeTo(0, animated, [](HUDView& self) { self.finishHiding(); });
}

// The state stays kShown during the wait, so a show or an immediate hide can still cancel it, and
// a second delayed hide replaces the first.
void HUDView::hideAnimated(bool animated, double delay) {
  if (state_ != State::kShown) return;
  if (delayTimer_) delayTimer_->invalidate();
  std::weak_ptr<View> weak = weak_from_this();
  delayTimer_ = base::Timer::scheduledTimer(delay, false, [weak, animated](base::Timer&) {
    auto self = std::static_pointer_cast<HUDView>(weak.lock());
    if (!self) return;
    self->delayTimer_.reset();
    self->hideAnimated(animated);
  });
}

void HUDView::finishHiding() {
  auto keep = weak_from_this().lock();  // removal may drop the last owner
  state_ = State::kHidden;
  indicator_->stopAnimating();
  setHidden(true);
  if (removeOnHide_) removeFromSuperview();
  // Runs last, on a copy, so the callback finds the HUD already hidden and may replace the stored
  // one.
  if (auto completion = completion_) completion();
}

}  // namespace ui
