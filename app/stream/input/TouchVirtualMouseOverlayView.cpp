/*
 * Turns touches on a floating ball and an on-screen mouse panel into cursor moves, button presses
 * and scrolling, which it hands to a delegate. The ball stands for the collapsed state: a tap on
 * it opens the panel, and a tap on the panel's close button brings the ball back. Touch handlers
 * work in overlay coordinates, except for scrolling, and share one set of panel drag values. Moves
 * pass through a slop check and a clamp before the frames and the delegate are updated. Held
 * buttons are tracked so that collapsing, disabling or destroying the overlay sends their
 * releases.
 */
#include "stream/input/TouchVirtualMouseOverlayView.h"

#include <algorithm>
#include <cmath>

#include "ui/event/LongPressGestureRecognizer.h"

namespace farview {
namespace {

using State = ui::GestureRecognizerState;

// The cursor marker's centre within the panel.
constexpr gfx::Point kCursorMarkerCenter{12, 12};
// The ball starts 200 pt left of the area's right edge and 165.5 pt below its top.
constexpr double kDefaultBallInsetFromRight = 99 + 166 - 65;
constexpr double kDefaultBallOffsetFromTop = 123 + 42.5;
constexpr double kScrollStep = 1;
// Multiplies finger travel before it reaches the delegate: 3 points of movement are sent as 6.
constexpr double kScrollFactor = 2;

// The three states that end a press. Button handlers treat them alike, so a cancelled touch
// releases its button just as a lifted finger does.
bool isFinished(State s) {
  return s == State::kEnded || s == State::kCancelled || s == State::kFailed;
}

}  // namespace

std::shared_ptr<TouchVirtualMouseOverlayView> TouchVirtualMouseOverlayView::create(
    const gfx::Rect& frame) {
  // Built in two steps because buildUI calls shared_from_this, which needs a shared_ptr that
  // already owns the object. Calling it from the constructor would fail.
  std::shared_ptr<TouchVirtualMouseOverlayView> view(new TouchVirtualMouseOverlayView(frame));
  view->buildUI();
  view->setVirtualMouseEnabled(false, false);
  return view;
}

TouchVirtualMouseOverlayView::TouchVirtualMouseOverlayView(const gfx::Rect& frame) : View(frame) {
  setBackgroundColor(gfx::Color::kClear);
  setOpaque(false);
  setUserInteractionEnabled(true);
}

// Sends the release for a button still held, so the delegate is not left with a press that has no
// matching release.
TouchVirtualMouseOverlayView::~TouchVirtualMouseOverlayView() { releaseHeldMouseButtons(); }

void TouchVirtualMouseOverlayView::buildUI() {
  ballButton_ = std::make_shared<TouchVirtualMouseBallView>();
  addSubview(ballButton_);
  addImmediateGestureToView(ballButton_, &TouchVirtualMouseOverlayView::handleBallPress);

  // Lets touches in the panel's gaps, such as x 24 to 28 between the drag handle and the content,
  // reach the views beneath.
  panelContainer_ = std::make_shared<TouchVirtualMousePassthroughView>(
      gfx::Rect{0, 0, kPanelWidth, kPanelHeight});
  panelContainer_->setBackgroundColor(gfx::Color::kClear);
  addSubview(panelContainer_);

  // This strip runs the panel's full height, so the panel can also be dragged from below the 24 by
  // 24 cursor marker. The marker lies over its top and has a recognizer of its own with the same
  // handler.
  dragHandleView_ = std::make_shared<ui::View>(gfx::Rect{0, 0, 24, kPanelHeight});
  dragHandleView_->setBackgroundColor(gfx::Color::kClear);
  panelContainer_->addSubview(dragHandleView_);
  addImmediateGestureToView(dragHandleView_, &TouchVirtualMouseOverlayView::handleMoveSurfacePress);

  cursorImageView_ = std::make_shared<TouchVirtualMouseCursorArtworkView>(gfx::Rect{0, 0, 24, 24});
  panelContainer_->addSubview(cursorImageView_);
  addImmediateGestureToView(cursorImageView_,
                            &TouchVirtualMouseOverlayView::handleMoveSurfacePress);

  contentContainer_ = std::make_shared<ui::View>(gfx::Rect{28, 0, 110, kPanelHeight});
  contentContainer_->setBackgroundColor(gfx::Color::kClear);
  panelContainer_->addSubview(contentContainer_);
  mainPanelView_ = std::make_shared<ui::View>(contentContainer_->bounds());
  mainPanelView_->setBackgroundColor(gfx::Color::kClear);
  contentContainer_->addSubview(mainPanelView_);

  // Starts at y 68 while the two buttons end at y 70, so they overlap by 2 points and leave no gap
  // between them.
  moveAreaView_ = std::make_shared<TouchVirtualMouseMoveBackgroundView>(gfx::Rect{1, 68, 108, 51});
  mainPanelView_->addSubview(moveAreaView_);
  addImmediateGestureToView(moveAreaView_, &TouchVirtualMouseOverlayView::handleMoveSurfacePress);

  leftButton_ = std::make_shared<TouchVirtualMouseShapeButton>(0, gfx::Rect{0, 0, 55, 70});
  mainPanelView_->addSubview(leftButton_);
  addImmediateGestureToView(leftButton_, &TouchVirtualMouseOverlayView::handleMouseButtonPress);
  rightButton_ = std::make_shared<TouchVirtualMouseShapeButton>(1, gfx::Rect{55, 0, 55, 70});
  mainPanelView_->addSubview(rightButton_);
  addImmediateGestureToView(rightButton_, &TouchVirtualMouseOverlayView::handleMouseButtonPress);

  // Spans x 41 to 69, across the seam between the left and right buttons at x 55, and is added
  // after both.
  scrollAreaView_ =
      std::make_shared<TouchVirtualMouseScrollBackgroundView>(gfx::Rect{41, 11, 28, 36});
  mainPanelView_->addSubview(scrollAreaView_);
  addImmediateGestureToView(scrollAreaView_, &TouchVirtualMouseOverlayView::handleScrollAreaPress);

  // Reaches from y 55 to 83, over the lower part of both buttons and the top of the move area, and
  // is added after them.
  middleButton_ = std::make_shared<TouchVirtualMouseMiddleButton>(gfx::Rect{41, 55, 28, 28});
  mainPanelView_->addSubview(middleButton_);
  addImmediateGestureToView(middleButton_, &TouchVirtualMouseOverlayView::handleMiddleButtonPress);

  closeButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom, gfx::Rect{142, 0, 24, 24});
  closeButton_->setBackgroundColor(gfx::Color::kClear);
  closeArtworkView_ = std::make_shared<TouchVirtualMouseCloseArtworkView>(closeButton_->bounds());
  closeButton_->addSubview(closeArtworkView_);
  panelContainer_->addSubview(closeButton_);
  addImmediateGestureToView(closeButton_, &TouchVirtualMouseOverlayView::handleActionOrDragPress);

  // The ball has no size until applyDefaultBallPositionIfNeeded or syncBallPositionToPanelOrigin
  // gives it kBallSize. Other moves keep the size it has.
  ballButton_->setFrame({0, 0, 0, 0});
}

// Attaches a long press that begins at touch-down, because its minimum duration is 0, and that no
// amount of movement makes fail. One recognizer thus reports taps and drags alike, and the
// handlers tell them apart by the slop flag.
void TouchVirtualMouseOverlayView::addImmediateGestureToView(
    const std::shared_ptr<ui::View>& view,
    void (TouchVirtualMouseOverlayView::*action)(ui::GestureRecognizer&)) {
  auto recognizer = std::make_shared<ui::LongPressGestureRecognizer>();
  recognizer->setMinimumPressDuration(0);
  recognizer->setAllowableMovement(INFINITY);
  // The overlay owns the view, the view its recognizer, and the recognizer this callback. A strong
  // pointer here would close that loop and keep the overlay alive for good.
  std::weak_ptr<TouchVirtualMouseOverlayView> weak =
      std::static_pointer_cast<TouchVirtualMouseOverlayView>(shared_from_this());
  recognizer->addTarget([weak, action](ui::GestureRecognizer& r) {
    if (auto self = weak.lock()) ((*self).*action)(r);
  });
  view->addGestureRecognizer(recognizer);
}

std::shared_ptr<ui::View> TouchVirtualMouseOverlayView::hitTest(gfx::Point point,
                                                                const ui::Event* event) {
  // A hit on the overlay itself means no control was touched. Returning null leaves that touch to
  // whatever lies beneath, while hits on subviews pass through unchanged.
  auto hit = View::hitTest(point, event);
  return hit.get() == this ? nullptr : hit;
}

// ---- state ----

void TouchVirtualMouseOverlayView::setVirtualMouseEnabled(bool enabled, bool animated) {
  // Read before either branch runs, since disabling may reset state_. The comparison at the end
  // then tells the delegate only about a real change.
  bool wasExpanded = isExpanded();
  if (!enabled) {
    // Nothing may stay held once the mouse is gone.
    releaseHeldMouseButtons();
    if (wasExpanded) {
      // Puts the ball where the cursor marker was, so enabling the mouse again shows it there and
      // not at the default place.
      syncBallPositionToPanelOrigin(panelContainer_->frame().origin);
      state_ = 0;
    }
    virtualMouseEnabled_ = false;
  } else {
    virtualMouseEnabled_ = true;
    applyDefaultBallPositionIfNeeded();
  }
  updateVisibilityAnimated(animated);
  // The delegate is called last, when state and visibility already agree, so it can query the
  // overlay from the callback.
  if (isExpanded() != wasExpanded) {
    if (auto d = delegate()) d->touchVirtualMouseOverlayExpandedStateDidChange(*this, isExpanded());
  }
}

void TouchVirtualMouseOverlayView::updateVisibilityAnimated(bool animated) {
  setHidden(!virtualMouseEnabled_);
  // Both pieces are hidden as well as the overlay, and their alpha is left alone.
  if (!virtualMouseEnabled_) {
    ballButton_->setHidden(true);
    panelContainer_->setHidden(true);
    return;
  }
  bool expanded = isExpanded();
  ballButton_->setHidden(expanded);
  panelContainer_->setHidden(!expanded);
  mainPanelView_->setHidden(!expanded);
  if (animated) {
    // Only the piece coming into view fades in. The other one has already been hidden above, so
    // there is no cross-fade.
    ui::View& shown = expanded ? static_cast<ui::View&>(*panelContainer_) : *ballButton_;
    shown.setAlpha(0);
    ui::View* target = &shown;
    View::animate(kFadeDuration, [target] { target->setAlpha(1); });
  } else {
    // Both are made opaque, so neither keeps a lower alpha from an earlier fade.
    ballButton_->setAlpha(1);
    panelContainer_->setAlpha(1);
  }
}

// The area the panel must stay in, and from which the ball's default place is measured. Without a
// delegate, or when it returns an empty area, the overlay's own bounds are used.
gfx::Rect TouchVirtualMouseOverlayView::activeBounds() {
  if (auto d = delegate()) {
    gfx::Rect area = d->touchVirtualMouseOverlayActiveBounds(*this);
    if (!area.isEmpty()) return area;
  }
  return bounds();
}

gfx::Point TouchVirtualMouseOverlayView::clampedBallOriginForCandidate(gfx::Point c) const {
  // The ball is limited by the overlay's bounds, not by the active area. If the bounds are smaller
  // than the ball, the limit becomes 0 and the ball sits at the top or left edge.
  double xLimit = std::max(0.0, bounds().width() - kBallSize);
  double yLimit = std::max(0.0, bounds().height() - kBallSize);
  return {std::min(std::max(c.x, 0.0), xLimit), std::min(std::max(c.y, 0.0), yLimit)};
}

gfx::Point TouchVirtualMouseOverlayView::clampedPanelOriginForCandidate(gfx::Point c) {
  gfx::Rect area = activeBounds();
  // The limit never drops below the area's near edge, so a panel too large for the area lines up
  // with its left or top. For an area from x 40 to 840 and a narrower panel, candidate 10 gives 40
  // and candidate 900 gives 840 minus kPanelWidth.
  double xLimit = std::max(area.minX(), area.maxX() - kPanelWidth);
  double yLimit = std::max(area.minY(), area.maxY() - kPanelHeight);
  return {std::min(std::max(c.x, area.minX()), xLimit),
          std::min(std::max(c.y, area.minY()), yLimit)};
}

// The point the mouse cursor is meant to occupy: a panel at (100, 50) points at (112, 62).
gfx::Point TouchVirtualMouseOverlayView::cursorAnchorPointForPanelOrigin(gfx::Point origin) {
  return origin + kCursorMarkerCenter;
}

// Centres the ball on the cursor marker, the reverse of expandFromBallPosition, unless clamping
// shifts it. It also marks the ball as placed, so later layout changes no longer return it to the
// default.
void TouchVirtualMouseOverlayView::syncBallPositionToPanelOrigin(gfx::Point origin) {
  gfx::Point anchor = cursorAnchorPointForPanelOrigin(origin);
  gfx::Point ball =
      clampedBallOriginForCandidate({anchor.x - kBallSize / 2, anchor.y - kBallSize / 2});
  ballButton_->setFrame({ball.x, ball.y, kBallSize, kBallSize});
  ballPositionInitialized_ = true;
  ballAtDefault_ = false;
}

void TouchVirtualMouseOverlayView::applyDefaultBallPositionIfNeeded() {
  // Until the user moves it, the ball keeps its default place in the layout of the moment: a
  // stream starts laid out for the window it came from and turns landscape afterwards.
  if (ballPositionInitialized_ && !ballAtDefault_) return;
  gfx::Rect area = activeBounds();
  // Returns without marking the ball as placed, so a later layout sync tries again once there is a
  // size. With an area 800 wide starting at (0, 0), the ball's origin is (600, 165.5) before
  // clamping.
  if (area.isEmpty() || bounds().width() <= 0 || bounds().height() <= 0) return;
  gfx::Point origin = clampedBallOriginForCandidate(
      {area.maxX() - kDefaultBallInsetFromRight, area.minY() + kDefaultBallOffsetFromTop});
  ballButton_->setFrame({origin.x, origin.y, kBallSize, kBallSize});
  ballPositionInitialized_ = true;
  ballAtDefault_ = true;
}

void TouchVirtualMouseOverlayView::expandFromBallPosition() {
  gfx::Rect ball = ballButton_->frame();
  // Places the cursor marker on the ball's centre: a ball centred at (300, 200) gives the panel
  // origin (288, 188). Near an edge the clamp wins and the marker ends up off that centre.
  gfx::Point candidate{ball.midX() - kCursorMarkerCenter.x, ball.midY() - kCursorMarkerCenter.y};
  gfx::Point origin = clampedPanelOriginForCandidate(candidate);
  panelContainer_->setFrame({origin.x, origin.y, kPanelWidth, kPanelHeight});
  transitionToState(1, false);
}

void TouchVirtualMouseOverlayView::collapseToCurrentCursorPosition() {
  syncBallPositionToPanelOrigin(panelContainer_->frame().origin);
  transitionToState(0, false);
}

void TouchVirtualMouseOverlayView::transitionToState(int64_t state, bool animated) {
  bool wasExpanded = isExpanded();
  // Releases go out before state_ changes, so the delegate sees the buttons come up before it
  // hears of the collapse.
  if (state == 0 && wasExpanded) {
    releaseHeldMouseButtons();
    syncBallPositionToPanelOrigin(panelContainer_->frame().origin);
  }
  state_ = state;
  updateVisibilityAnimated(animated);
  if (isExpanded() != wasExpanded) {
    if (auto d = delegate()) d->touchVirtualMouseOverlayExpandedStateDidChange(*this, isExpanded());
  }
}

void TouchVirtualMouseOverlayView::syncLayoutToCurrentBounds() {
  if (!virtualMouseEnabled_) return;
  // Must come before the clamping below, because a ball still at its default place is laid out
  // afresh for the new bounds, not just pushed inside them.
  applyDefaultBallPositionIfNeeded();
  if (isExpanded()) {
    gfx::Point origin = clampedPanelOriginForCandidate(panelContainer_->frame().origin);
    panelContainer_->setFrame({origin.x, origin.y, kPanelWidth, kPanelHeight});
    // Keeps the hidden ball under the marker, so a later collapse shows it in the right spot.
    syncBallPositionToPanelOrigin(origin);
  } else {
    gfx::Rect ball = ballButton_->frame();
    gfx::Point origin = clampedBallOriginForCandidate(ball.origin);
    ballButton_->setFrame({origin, ball.size});
  }
}

// ---- dragging ----

void TouchVirtualMouseOverlayView::beginBallDragAtPoint(gfx::Point point) {
  // Moves are computed from these start values, not from the previous event. Overshoot at an edge
  // therefore does not build up, and the ball meets the finger again when it comes back.
  ballTouchStartPoint_ = point;
  ballOriginAtGestureStart_ = ballButton_->frame().origin;
  ballDragExceededSlop_ = false;
}

void TouchVirtualMouseOverlayView::resetBallDragState() {
  ballTouchStartPoint_ = {0, 0};
  ballOriginAtGestureStart_ = {0, 0};
  ballDragExceededSlop_ = false;
}

// The move surfaces, the left and right buttons and the close button all record their start here,
// so this one set of values serves every panel drag.
void TouchVirtualMouseOverlayView::beginPanelInteractionAtPoint(gfx::Point point) {
  panelTouchStartPoint_ = point;
  panelOriginAtGestureStart_ = panelContainer_->frame().origin;
  panelDragExceededSlop_ = false;
}

void TouchVirtualMouseOverlayView::resetPanelInteractionState() {
  panelTouchStartPoint_ = {0, 0};
  panelOriginAtGestureStart_ = {0, 0};
  panelDragExceededSlop_ = false;
}

void TouchVirtualMouseOverlayView::updatePanelPositionForTouchPoint(gfx::Point point) {
  gfx::Point offset = point - panelTouchStartPoint_;
  // Small movement is ignored until the finger is kDragSlop away in a straight line; an offset of
  // (3, 4) counts as 5. After that the flag stays set, so moving back near the start still moves
  // the panel.
  if (!panelDragExceededSlop_ && std::hypot(offset.x, offset.y) < kDragSlop) return;
  panelDragExceededSlop_ = true;
  gfx::Point origin = clampedPanelOriginForCandidate(panelOriginAtGestureStart_ + offset);
  panelContainer_->setFrame({origin.x, origin.y, kPanelWidth, kPanelHeight});
  syncBallPositionToPanelOrigin(origin);
  if (auto d = delegate()) {
    // Sends the marker's position after clamping, so the cursor agrees with the panel on screen
    // even when the finger has gone past the edge.
    d->touchVirtualMouseOverlayMoveCursorToViewPoint(*this,
                                                     cursorAnchorPointForPanelOrigin(origin));
  }
}

// ---- mouse buttons ----

void TouchVirtualMouseOverlayView::pressMouseButton(int32_t button) {
  // The button code is the index into heldButtons_, so it must lie within that array. The flag
  // keeps a repeated press from sending a second down event.
  if (heldButtons_[button]) return;
  heldButtons_[button] = true;
  if (auto d = delegate()) d->touchVirtualMouseOverlaySetMouseButton(*this, button, true);
}

void TouchVirtualMouseOverlayView::releaseMouseButton(int32_t button) {
  // Makes a release harmless when the button is already up. Both the end of a touch and
  // releaseHeldMouseButtons may call this, and the delegate still gets one release per press.
  if (!heldButtons_[button]) return;
  heldButtons_[button] = false;
  if (auto d = delegate()) d->touchVirtualMouseOverlaySetMouseButton(*this, button, false);
}

void TouchVirtualMouseOverlayView::releaseHeldMouseButtons() {
  for (int32_t button :
       {kStreamMouseButtonLeft, kStreamMouseButtonMiddle, kStreamMouseButtonRight}) {
    releaseMouseButton(button);
  }
  // The buttons do not exist before buildUI has run, and the destructor also comes through here.
  if (leftButton_) leftButton_->setSelected(false);
  if (rightButton_) rightButton_->setSelected(false);
  if (middleButton_) middleButton_->setSelected(false);
}

// ---- touch actions ----

void TouchVirtualMouseOverlayView::handleBallPress(ui::GestureRecognizer& recognizer) {
  if (!virtualMouseEnabled_) return;
  gfx::Point point = recognizer.locationInView(this);
  switch (recognizer.state()) {
    case State::kBegan:
      // An expanded panel hides the ball, so no drag is started then.
      if (!isExpanded()) beginBallDragAtPoint(point);
      break;
    case State::kChanged: {
      gfx::Point offset = point - ballTouchStartPoint_;
      if (!ballDragExceededSlop_ && std::hypot(offset.x, offset.y) < kDragSlop) break;
      ballDragExceededSlop_ = true;
      gfx::Point origin = clampedBallOriginForCandidate(ballOriginAtGestureStart_ + offset);
      ballButton_->setFrame({origin, ballButton_->frame().size});
      ballPositionInitialized_ = true;
      ballAtDefault_ = false;
      break;
    }
    case State::kEnded: {
      // Copied first because the reset clears the flag that tells a drag from a tap.
      bool dragged = ballDragExceededSlop_;
      resetBallDragState();
      if (!dragged && !isExpanded()) expandFromBallPosition();
      break;
    }
    case State::kCancelled:
    case State::kFailed:
      resetBallDragState();
      break;
    default:
      break;
  }
}

void TouchVirtualMouseOverlayView::handleMoveSurfacePress(ui::GestureRecognizer& recognizer) {
  // The drag handle and the cursor marker use this handler too, but only the move area has a
  // pressed look to switch.
  bool onMoveArea = recognizer.view() == moveAreaView_;
  if (!virtualMouseEnabled_ || !isExpanded()) {
    moveAreaView_->setPressed(false);
    resetPanelInteractionState();
    return;
  }
  // Measured in the overlay, which stays put. The panel moves with the finger, so a position taken
  // inside it would shift along with the drag.
  gfx::Point point = recognizer.locationInView(this);
  switch (recognizer.state()) {
    case State::kBegan:
      if (onMoveArea) moveAreaView_->setPressed(true);
      beginPanelInteractionAtPoint(point);
      break;
    case State::kChanged:
      updatePanelPositionForTouchPoint(point);
      break;
    case State::kEnded:
    case State::kCancelled:
    case State::kFailed:
      if (onMoveArea) moveAreaView_->setPressed(false);
      resetPanelInteractionState();
      break;
    default:
      break;
  }
}

void TouchVirtualMouseOverlayView::handleMouseButtonPress(ui::GestureRecognizer& recognizer) {
  bool right = recognizer.view() == rightButton_;
  int32_t code = right ? kStreamMouseButtonRight : kStreamMouseButtonLeft;
  ui::Button& button = right ? *rightButton_ : *leftButton_;
  State phase = recognizer.state();
  // Checked before the enabled and expanded test, so lifting the finger after the panel has gone
  // still clears the button. If it was already released, nothing more is sent.
  if (isFinished(phase)) {
    // Whatever happened meanwhile, a button that went down comes up with its finger.
    button.setSelected(false);
    releaseMouseButton(code);
    resetPanelInteractionState();
    return;
  }
  if (!virtualMouseEnabled_ || !isExpanded()) return;
  gfx::Point point = recognizer.locationInView(this);
  if (phase == State::kBegan) {
    beginPanelInteractionAtPoint(point);
    button.setSelected(true);
    // The button goes down at touch-down and stays down while later movement moves the panel and
    // cursor, which is how a drag with a held button is made.
    pressMouseButton(code);
  } else if (phase == State::kChanged) {
    updatePanelPositionForTouchPoint(point);
  }
}

void TouchVirtualMouseOverlayView::handleActionOrDragPress(ui::GestureRecognizer& recognizer) {
  if (!virtualMouseEnabled_ || !isExpanded()) {
    resetPanelInteractionState();
    return;
  }
  gfx::Point point = recognizer.locationInView(this);
  switch (recognizer.state()) {
    case State::kBegan:
      beginPanelInteractionAtPoint(point);
      break;
    case State::kChanged:
      updatePanelPositionForTouchPoint(point);
      break;
    case State::kEnded: {
      bool dragged = panelDragExceededSlop_;
      resetPanelInteractionState();
      // Only a press that ended without passing the slop closes the panel. Dragging by the close
      // button moves the panel, and a cancelled press does neither.
      if (!dragged && recognizer.view() == closeButton_) collapseToCurrentCursorPosition();
      break;
    }
    case State::kCancelled:
    case State::kFailed:
      resetPanelInteractionState();
      break;
    default:
      break;
  }
}

void TouchVirtualMouseOverlayView::handleMiddleButtonPress(ui::GestureRecognizer& recognizer) {
  State phase = recognizer.state();
  if (phase == State::kBegan && virtualMouseEnabled_ && isExpanded()) {
    middleButton_->setSelected(true);
    pressMouseButton(kStreamMouseButtonMiddle);
    return;
  }
  // Movement leaves the button pressed and does not drag the panel, unlike the left and right
  // buttons.
  if (phase == State::kChanged && virtualMouseEnabled_ && isExpanded()) return;
  middleButton_->setSelected(false);
  // A press that continues after the panel has closed only loses its pressed look here; the
  // release belongs to the end of the touch.
  if (isFinished(phase)) releaseMouseButton(kStreamMouseButtonMiddle);
}

void TouchVirtualMouseOverlayView::handleScrollAreaPress(ui::GestureRecognizer& recognizer) {
  if (!virtualMouseEnabled_ || !isExpanded()) {
    scrollAreaView_->setPressed(false);
    lastScrollPoint_ = {0, 0};
    return;
  }
  // Measured inside the scroll area, unlike the panel drags, since scrolling does not move the
  // panel.
  gfx::Point point = recognizer.locationInView(scrollAreaView_.get());
  switch (recognizer.state()) {
    case State::kBegan:
      scrollAreaView_->setPressed(true);
      lastScrollPoint_ = point;
      break;
    case State::kChanged: {
      double dy = point.y - lastScrollPoint_.y;
      // Below a point the reference stays, so slow movement adds up.
      if (std::abs(dy) < kScrollStep) break;
      // Sends the whole distance since the reference point. Two moves of 0.6 send nothing at
      // first, then 1.2 times 2, which is 2.4. Downward movement gives a positive amount.
      if (auto d = delegate()) d->touchVirtualMouseOverlayScrollByAmount(*this, kScrollFactor * dy);
      lastScrollPoint_ = point;
      break;
    }
    case State::kEnded:
    case State::kCancelled:
    case State::kFailed:
      scrollAreaView_->setPressed(false);
      lastScrollPoint_ = {0, 0};
      break;
    default:
      break;
  }
}

}  // namespace farview
