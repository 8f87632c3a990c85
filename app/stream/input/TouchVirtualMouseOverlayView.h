// A mouse for touch users, laid transparently over the whole stream screen. Collapsed it shows a
// small ball that can be dragged; a tap opens a panel shaped like a mouse seen from above: left,
// middle and right buttons, a scroll strip, a move surface, a cursor marker at its top-left
// corner and a close button at its top-right corner. Dragging the panel moves the remote cursor
// to the marker's centre. The overlay only reports through its delegate; touches on its empty
// parts reach the views beneath.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "stream/input/StreamInputCodes.h"
#include "stream/input/TouchVirtualMouseArtwork.h"
#include "ui/control/Button.h"
#include "ui/event/GestureRecognizer.h"
#include "ui/view/View.h"

namespace farview {

class TouchVirtualMouseOverlayView;

class TouchVirtualMouseOverlayViewDelegate {
 public:
  virtual ~TouchVirtualMouseOverlayViewDelegate() = default;
  // The area the panel must stay in, in the overlay's coordinates; empty means its bounds.
  virtual gfx::Rect touchVirtualMouseOverlayActiveBounds(TouchVirtualMouseOverlayView& overlay) = 0;
  virtual void touchVirtualMouseOverlayMoveCursorToViewPoint(TouchVirtualMouseOverlayView& overlay,
                                                             gfx::Point point) = 0;
  // A StreamMouseButton code: 1 left, 2 middle, 3 right.
  virtual void touchVirtualMouseOverlaySetMouseButton(TouchVirtualMouseOverlayView& overlay,
                                                      int32_t button, bool pressed) = 0;
  // Positive when the finger moves down.
  virtual void touchVirtualMouseOverlayScrollByAmount(TouchVirtualMouseOverlayView& overlay,
                                                      double amount) = 0;
  virtual void touchVirtualMouseOverlayExpandedStateDidChange(TouchVirtualMouseOverlayView& overlay,
                                                              bool expanded) = 0;
};

class TouchVirtualMouseOverlayView : public ui::View {
 public:
  static constexpr double kBallSize = 36;
  static constexpr double kPanelWidth = 166;
  static constexpr double kPanelHeight = 121;
  static constexpr double kDragSlop = 6;
  static constexpr double kFadeDuration = 0.2;

  static std::shared_ptr<TouchVirtualMouseOverlayView> create(const gfx::Rect& frame = {});
  ~TouchVirtualMouseOverlayView() override;

  std::shared_ptr<TouchVirtualMouseOverlayViewDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(const std::shared_ptr<TouchVirtualMouseOverlayViewDelegate>& delegate) {
    delegate_ = delegate;
  }

  bool isVirtualMouseEnabled() const { return virtualMouseEnabled_; }
  void setVirtualMouseEnabled(bool enabled) { setVirtualMouseEnabled(enabled, false); }
  void setVirtualMouseEnabled(bool enabled, bool animated);
  bool isExpanded() const { return state_ != 0; }
  // Keeps the ball or the panel inside the allowed area after a size or region change.
  void syncLayoutToCurrentBounds();

  // The pieces, for the screen's layout and for tests.
  const std::shared_ptr<TouchVirtualMouseBallView>& ballButton() const { return ballButton_; }
  const std::shared_ptr<TouchVirtualMousePassthroughView>& panelContainer() const {
    return panelContainer_;
  }
  const std::shared_ptr<ui::View>& dragHandleView() const { return dragHandleView_; }
  const std::shared_ptr<TouchVirtualMouseCursorArtworkView>& cursorImageView() const {
    return cursorImageView_;
  }
  const std::shared_ptr<ui::View>& mainPanelView() const { return mainPanelView_; }
  const std::shared_ptr<TouchVirtualMouseMoveBackgroundView>& moveAreaView() const {
    return moveAreaView_;
  }
  const std::shared_ptr<TouchVirtualMouseScrollBackgroundView>& scrollAreaView() const {
    return scrollAreaView_;
  }
  const std::shared_ptr<TouchVirtualMouseShapeButton>& leftButton() const { return leftButton_; }
  const std::shared_ptr<TouchVirtualMouseShapeButton>& rightButton() const { return rightButton_; }
  const std::shared_ptr<TouchVirtualMouseMiddleButton>& middleButton() const {
    return middleButton_;
  }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;

 protected:
  explicit TouchVirtualMouseOverlayView(const gfx::Rect& frame);

 private:
  void buildUI();
  void addImmediateGestureToView(
      const std::shared_ptr<ui::View>& view,
      void (TouchVirtualMouseOverlayView::*action)(ui::GestureRecognizer&));
  void updateVisibilityAnimated(bool animated);
  gfx::Rect activeBounds();
  gfx::Point clampedBallOriginForCandidate(gfx::Point candidate) const;
  gfx::Point clampedPanelOriginForCandidate(gfx::Point candidate);
  static gfx::Point cursorAnchorPointForPanelOrigin(gfx::Point origin);
  void applyDefaultBallPositionIfNeeded();
  void expandFromBallPosition();
  void collapseToCurrentCursorPosition();
  void transitionToState(int64_t state, bool animated);
  void syncBallPositionToPanelOrigin(gfx::Point origin);
  void beginBallDragAtPoint(gfx::Point point);
  void resetBallDragState();
  void beginPanelInteractionAtPoint(gfx::Point point);
  void resetPanelInteractionState();
  void updatePanelPositionForTouchPoint(gfx::Point point);

  void handleBallPress(ui::GestureRecognizer& recognizer);
  void handleMoveSurfacePress(ui::GestureRecognizer& recognizer);
  void handleMouseButtonPress(ui::GestureRecognizer& recognizer);
  void handleActionOrDragPress(ui::GestureRecognizer& recognizer);
  void handleMiddleButtonPress(ui::GestureRecognizer& recognizer);
  void handleScrollAreaPress(ui::GestureRecognizer& recognizer);

  // A button reported down is reported up exactly once: at its finger's end in any state, or at
  // once when the panel collapses or the overlay is switched off, whichever comes first.
  void pressMouseButton(int32_t button);
  void releaseMouseButton(int32_t button);
  void releaseHeldMouseButtons();

  std::weak_ptr<TouchVirtualMouseOverlayViewDelegate> delegate_;
  bool virtualMouseEnabled_ = false;
  int64_t state_ = 0;
  bool ballPositionInitialized_ = false;
  bool ballAtDefault_ = false;
  gfx::Point ballOriginAtGestureStart_;
  gfx::Point ballTouchStartPoint_;
  bool ballDragExceededSlop_ = false;
  gfx::Point panelOriginAtGestureStart_;
  gfx::Point panelTouchStartPoint_;
  bool panelDragExceededSlop_ = false;
  gfx::Point lastScrollPoint_;
  // Left, middle and right (StreamMouseButton 1 to 3) as reported to the delegate.
  bool heldButtons_[4] = {false, false, false, false};

  std::shared_ptr<TouchVirtualMouseBallView> ballButton_;
  std::shared_ptr<TouchVirtualMousePassthroughView> panelContainer_;
  std::shared_ptr<ui::View> contentContainer_;
  std::shared_ptr<ui::View> dragHandleView_;
  std::shared_ptr<TouchVirtualMouseCursorArtworkView> cursorImageView_;
  std::shared_ptr<ui::View> mainPanelView_;
  std::shared_ptr<TouchVirtualMouseMoveBackgroundView> moveAreaView_;
  std::shared_ptr<TouchVirtualMouseScrollBackgroundView> scrollAreaView_;
  std::shared_ptr<TouchVirtualMouseShapeButton> leftButton_;
  std::shared_ptr<TouchVirtualMouseShapeButton> rightButton_;
  std::shared_ptr<TouchVirtualMouseMiddleButton> middleButton_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<TouchVirtualMouseCloseArtworkView> closeArtworkView_;
};

}  // namespace farview
