/*
 * Turns the place of one finger into held keys on the remote computer and draws the pad or rocker
 * beneath it. touchesBegan claims a finger, and its positions go through updateWithPoint, which
 * names the directions and hands them to applyDirections; there the difference from held_ becomes
 * key-ups and key-downs. Lifting, cancelling and detach all end in releaseAllDirections, so no key
 * stays down after the finger is gone. Style and letters are worked out from the item whenever
 * they are asked for; without an item the control is a four-way arrow pad.
 */
#include "stream/overlay/VirtualRuntimeDirectionControlView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/AffineTransform.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/overlay/StreamRuntimeImages.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/session/TransportLibrary.h"

namespace farview {

namespace {

// Interaction is off so that a touch on a picture belongs to the control itself, which holds the
// touch handlers.
std::shared_ptr<ui::ImageView> decorationView() {
  auto view = std::make_shared<ui::ImageView>();
  view->setUserInteractionEnabled(false);
  view->setContentMode(ui::ContentMode::kScaleAspectFit);
  return view;
}

}  // namespace

VirtualRuntimeDirectionControlView::VirtualRuntimeDirectionControlView(const gfx::Rect& frame) {
  setFrame(frame);
  setBackgroundColor(gfx::Color::kClear);
  setMultipleTouchEnabled(false);
  backgroundView_ = decorationView();
  knobView_ = decorationView();
  topMarkerView_ = decorationView();
  leftMarkerView_ = decorationView();
  rightMarkerView_ = decorationView();
  bottomMarkerView_ = decorationView();
  for (const auto& view : {backgroundView_, knobView_, topMarkerView_, leftMarkerView_,
                           rightMarkerView_, bottomMarkerView_}) {
    addSubview(view);
  }
}

// A stick is a rocker whatever its identifier. The identifiers match by prefix, so a suffix as in
// "rocker_wasd_move" changes nothing.
bool VirtualRuntimeDirectionControlView::isRockerStyle() const {
  if (!item_) return false;
  return item_->kind() == VirtualControlKindStick ||
         item_->identifier().starts_with("rocker_wasd") ||
         item_->identifier().starts_with("rocker_arrow");
}

// False also for a stick whose identifier has neither prefix: it sends the arrow keys.
bool VirtualRuntimeDirectionControlView::usesLetters() const {
  if (!item_) return false;
  return item_->identifier().starts_with("direction_wasd") ||
         item_->identifier().starts_with("rocker_wasd");
}

void VirtualRuntimeDirectionControlView::configureWithItem(
    std::shared_ptr<VirtualControlItem> item) {
  item_ = std::move(item);
  bool rocker = isRockerStyle();
  knobView_->setImage(rocker ? StreamRuntimeImageNamed("ic_wheel_control", false) : std::nullopt);
  // The hidden flag is the rocker test for layout and knob movement later on, so it is set before
  // the new layout is asked for.
  knobView_->setHidden(!rocker);
  refreshAppearance();
  setNeedsLayout();
}

void VirtualRuntimeDirectionControlView::refreshAppearance() {
  bool rocker = isRockerStyle(), letters = usesLetters();
  const char* background = rocker ? (letters ? "bg_wheel_wasd" : "bg_wheel") : "bg_direction";
  backgroundView_->setImage(StreamRuntimeImageNamed(background, pressed_));
  backgroundView_->setAlpha(1.0);
  knobView_->setAlpha(pressed_ ? 1.0 : 0.94);
  struct Marker {
    const std::shared_ptr<ui::ImageView>* view;
    const char* letter;
    double angle;  // arrows: the up arrow turned this far
  };
  // One up arrow serves all four sides: -π/2 turns it to the left, π/2 to the right and π
  // downwards.
  const Marker markers[] = {{&topMarkerView_, "ic_game_w", 0},
                            {&leftMarkerView_, "ic_game_a", -std::numbers::pi / 2},
                            {&rightMarkerView_, "ic_game_d", std::numbers::pi / 2},
                            {&bottomMarkerView_, "ic_game_s", std::numbers::pi}};
  for (const Marker& marker : markers) {
    auto& view = *marker.view;
    view->setHidden(rocker);
    if (rocker) continue;
    if (letters) {
      view->setImage(StreamRuntimeImageNamed(marker.letter, pressed_));
      // Clears the turn that an earlier arrow item may have left on this view; a letter must stand
      // upright.
      view->setTransform(gfx::AffineTransform::identity());
    } else {
      view->setImage(StreamRuntimeImageNamed("ic_game_up", pressed_));
      view->setTransform(marker.angle == 0 ? gfx::AffineTransform::identity()
                                           : gfx::AffineTransform::rotation(marker.angle));
    }
  }
}

void VirtualRuntimeDirectionControlView::layoutSubviews() {
  gfx::Rect b = bounds();
  backgroundView_->setFrame(b);
  double s = std::min(b.width(), b.height());
  // Sizes follow the shorter side down to a minimum. With 120 by 120 the margin is 10.8 and a
  // marker 30 by 36.96; with 60 by 60 the margin is 5.4 and the marker stops at 18 by 22.
  double margin = std::max(4.0, s * 0.09);
  double mw = std::max(18.0, s * 0.25), ml = std::max(22.0, s * 0.308);
  double midX = b.origin.x + b.width() / 2, midY = b.origin.y + b.height() / 2;
  // Rotated markers are placed by centre and bounds so that the turn does not skew them.
  auto place = [](ui::ImageView& view, const gfx::Rect& frame, double w, double h) {
    view.setBounds({0, 0, w, h});
    view.setCenter({frame.origin.x + frame.width() / 2, frame.origin.y + frame.height() / 2});
  };
  // In a 120-point control the left marker fills a place 36.96 wide and 30 high. A letter gets
  // just those bounds; an arrow gets 30 by 36.96, which its quarter turn makes 36.96 by 30.
  bool arrows = !usesLetters();
  place(*topMarkerView_, {midX - mw / 2, b.origin.y + margin, mw, ml}, mw, ml);
  place(*bottomMarkerView_, {midX - mw / 2, b.origin.y + b.height() - margin - ml, mw, ml}, mw, ml);
  // An arrow turned sideways is the upright arrow's box turned with it.
  place(*leftMarkerView_, {b.origin.x + margin, midY - mw / 2, ml, mw}, arrows ? mw : ml,
        arrows ? ml : mw);
  place(*rightMarkerView_, {b.origin.x + b.width() - margin - ml, midY - mw / 2, ml, mw},
        arrows ? mw : ml, arrows ? ml : mw);
  if (knobView_->isHidden()) {
    knobView_->setFrame({});
  } else {
    // The width set here also decides how far updateKnobPositionForPoint lets the knob travel.
    double k = std::max(18.0, s * 0.28);
    knobView_->setFrame({midX - k / 2, midY - k / 2, k, k});
  }
}

// Compares addresses and never looks inside heldTouch_, so a pointer is returned only if its touch
// is among those just delivered.
const ui::Touch* VirtualRuntimeDirectionControlView::heldTouchIn(const ui::Touches& touches) const {
  for (const auto& touch : touches) {
    if (touch.get() == heldTouch_) return heldTouch_;
  }
  return nullptr;
}

void VirtualRuntimeDirectionControlView::touchesBegan(const ui::Touches& touches,
                                                      const ui::Event&) {
  // One finger at a time: others are ignored until the held one is released, and after detach no
  // touch is taken.
  if (detached_ || heldTouch_ || touches.empty()) return;
  heldTouch_ = touches.front().get();
  if (interactionAction_) interactionAction_();
  if (impactFeedbackEnabled_) StreamRuntimeLightImpact();
  pressed_ = true;
  refreshAppearance();
  // The landing point already counts, so a key can go down before the finger moves.
  updateWithPoint(touches.front()->locationInView(this));
}

void VirtualRuntimeDirectionControlView::touchesMoved(const ui::Touches& touches,
                                                      const ui::Event&) {
  const ui::Touch* touch = heldTouchIn(touches);
  if (!touch || detached_) return;
  if (interactionAction_) interactionAction_();
  updateWithPoint(touch->locationInView(this));
}

void VirtualRuntimeDirectionControlView::touchesEnded(const ui::Touches& touches,
                                                      const ui::Event&) {
  if (heldTouchIn(touches)) releaseAllDirections();
}

void VirtualRuntimeDirectionControlView::touchesCancelled(const ui::Touches& touches,
                                                          const ui::Event&) {
  // A cancelled touch gets no later end event, so without this its keys would stay down on the
  // remote computer.
  if (heldTouchIn(touches)) releaseAllDirections();
}

void VirtualRuntimeDirectionControlView::updateWithPoint(gfx::Point point) {
  gfx::Rect b = bounds();
  // The minimum of 1 keeps the threshold above zero in an empty frame; with zero, a point exactly
  // in the middle would count as right and down.
  double radius = std::max(1.0, std::min(b.width(), b.height()) / 2);
  bool rocker = isRockerStyle();
  double threshold = radius * (rocker ? 0.18 : 0.22);
  double dx = point.x - (b.origin.x + b.width() / 2), dy = point.y - (b.origin.y + b.height() / 2);
  std::vector<std::string> directions;
  // In a 120-point control a rocker reacts from 10.8 points off the middle, a pad from 13.2. At dx
  // 30, dy -20 the rocker holds right and up, the pad right alone. Nearer the middle the list is
  // empty and everything is released.
  bool horizontal = std::fabs(dx) >= threshold, vertical = std::fabs(dy) >= threshold;
  if (horizontal) directions.push_back(dx < 0 ? "left" : "right");
  if (vertical) directions.push_back(dy < 0 ? "up" : "down");
  // Relies on the order above: horizontal is first, vertical second.
  if (!rocker && horizontal && vertical) {
    // A tie goes to the vertical key.
    directions.erase(std::fabs(dx) > std::fabs(dy) ? directions.begin() + 1 : directions.begin());
  }
  applyDirections(directions);
  updateKnobPositionForPoint(point);
}

void VirtualRuntimeDirectionControlView::sendKey(const std::string& direction, bool down) {
  StreamVirtualKeyCode code = StreamRuntimeKeyCodeForDirection(direction, usesLetters());
  // Zero means there is no key for this direction, so nothing is sent.
  if (code == 0) return;
  transport().vivuv_send_keyboard_event(code, down ? kStreamKeyActionDown : kStreamKeyActionUp,
                                        kStreamModifierNone);
}

void VirtualRuntimeDirectionControlView::applyDirections(
    const std::vector<std::string>& directions) {
  auto contains = [](const std::vector<std::string>& list, const std::string& d) {
    return std::find(list.begin(), list.end(), d) != list.end();
  };
  // Key-ups go first, so a slide from left to right does not hold both keys together. Going from
  // right to right and up sends one key-down for up, and an unchanged list sends nothing, however
  // often the finger moves.
  if (!detached_) {
    for (const auto& d : held_) {
      if (!contains(directions, d)) sendKey(d, false);
    }
    for (const auto& d : directions) {
      if (!contains(held_, d)) sendKey(d, true);
    }
  }
  held_ = directions;
}

void VirtualRuntimeDirectionControlView::updateKnobPositionForPoint(gfx::Point point) {
  if (knobView_->isHidden()) return;
  gfx::Rect b = bounds();
  gfx::Point middle{b.origin.x + b.width() / 2, b.origin.y + b.height() / 2};
  double dx = point.x - middle.x, dy = point.y - middle.y;
  double limit = std::max(4.0, (std::min(b.width(), b.height()) - knobView_->bounds().width()) / 2);
  double length = std::hypot(dx, dy);
  // Keeps the finger's direction but shortens the way. With a 120-point control and a 33.6-point
  // knob the limit is 43.2, so a finger at 60, 80 (length 100) puts the knob at 25.92, 34.56. The
  // limit is at least 4, so length is never zero in the division.
  if (length > limit) {
    dx *= limit / length;
    dy *= limit / length;
  }
  knobView_->setCenter({middle.x + dx, middle.y + dy});
}

void VirtualRuntimeDirectionControlView::releaseAllDirections() {
  heldTouch_ = nullptr;
  applyDirections({});
  pressed_ = false;
  refreshAppearance();
  if (!knobView_->isHidden()) {
    gfx::Rect b = bounds();
    knobView_->setCenter({b.origin.x + b.width() / 2, b.origin.y + b.height() / 2});
  }
}

// The release must come before the flag, because applyDirections sends nothing once detached_ is
// set and the held keys would stay down.
void VirtualRuntimeDirectionControlView::detach() {
  releaseAllDirections();
  detached_ = true;
  interactionAction_ = nullptr;
}

}  // namespace farview
