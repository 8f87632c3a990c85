/*
 * Draws the switch from a single flag. A change of value sets the flag and then recolours and lays
 * out in one step, so that an enclosing animation carries the thumb along with the colours. The
 * thumb's place is worked out from the flag and the bounds at each layout.
 */
#include "stream/menus/StreamSettingsToggleControl.h"

#include <algorithm>
#include <cmath>

#include "ui/view/ViewAnimation.h"

namespace farview {

namespace {

const gfx::Color kOffBackground = gfx::Color::fromRGBA(98 / 255.0, 98 / 255.0, 105 / 255.0, 0.60);
const gfx::Color kOffBorder = gfx::Color::fromRGBA(35 / 255.0, 39 / 255.0, 45 / 255.0, 0.698);
const gfx::Color kOnBackground = gfx::Color::fromRGBA(58 / 255.0, 123 / 255.0, 252 / 255.0, 0.92);
const gfx::Color kOnBorder = gfx::Color::fromRGBA(39 / 255.0, 91 / 255.0, 214 / 255.0, 0.92);

}  // namespace

StreamSettingsToggleControl::StreamSettingsToggleControl(const gfx::Rect& frame)
    : ui::Control(frame), thumb_(std::make_shared<ui::View>()) {
  layer()->setBorderWidth(1);
  thumb_->setBackgroundColor(gfx::Color::kWhite);
  // Lets a touch on the thumb land on the control itself, which owns the tap action.
  thumb_->setUserInteractionEnabled(false);
  addSubview(thumb_);
  applyColors();
  addAction(
      [](ui::Control& sender, const ui::Event*) {
        static_cast<StreamSettingsToggleControl&>(sender).toggleValue();
      },
      ui::kControlEventTouchUpInside);
}

void StreamSettingsToggleControl::applyColors() {
  setBackgroundColor(on_ ? kOnBackground : kOffBackground);
  layer()->setBorderColor(on_ ? kOnBorder : kOffBorder);
  // Forces the thumb to move now, inside the caller's animation block; a later layout pass would
  // make it jump.
  setNeedsLayout();
  layoutIfNeeded();
}

void StreamSettingsToggleControl::setOn(bool on, bool animated) {
  on_ = on;
  if (animated) {
    ui::View::animate(kAnimationDuration, 0, ui::kAnimationOptionBeginFromCurrentState,
                      [this] { applyColors(); });
  } else {
    // Keeps the change instant even when the caller is itself inside an animation.
    ui::View::performWithoutAnimation([this] { applyColors(); });
  }
}

void StreamSettingsToggleControl::toggleValue() {
  setOn(!on_, true);
  sendActionsForControlEvents(ui::kControlEventValueChanged);
}

gfx::Size StreamSettingsToggleControl::intrinsicContentSize() const { return {60, 28}; }

void StreamSettingsToggleControl::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  layer()->setCornerRadius(h / 2);
  // At 60 by 28 the inset is 2 and the thumb 24 wide, so x is 2 when off and 60 - 2 - 24 = 34 when
  // on.
  const double inset = std::max(1.0, std::round(h * 0.0714286));
  const double d = std::max(0.0, h - 2 * inset);
  const double x = on_ ? w - inset - d : inset;
  thumb_->setFrame(gfx::Rect{x, inset, d, d}.integral());
  thumb_->layer()->setCornerRadius(d / 2);
}

}  // namespace farview
