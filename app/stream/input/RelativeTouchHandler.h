// Trackpad touch mode: one finger moves the host cursor relatively (scaled to a 1280 x 720
// surface and the user's speed), a tap clicks, a still finger held 0.65 s presses for dragging, a
// two-finger tap right-clicks; two fingers scroll or zoom the local picture, decided once per
// gesture from how they first move. Zoomed in with the host cursor at an edge of the picture, the
// motion pans the picture instead.
#pragma once

#include <atomic>
#include <memory>

#include "base/Timer.h"
#include "gfx/Point.h"
#include "stream/input/StreamTouchHandler.h"

namespace farview {

class RelativeTouchHandler : public StreamTouchHandler {
 public:
  static constexpr double kReferenceWidth = 1280;
  static constexpr double kReferenceHeight = 720;
  static constexpr double kLongPressSeconds = 0.65;
  static constexpr double kClickHoldSeconds = 0.1;
  static constexpr float kTapSlop = 5;
  static constexpr double kZoomedScale = 1.01;
  // Scroll amount per point of the fingers' midpoint motion.
  static constexpr double kScrollFactor = 10;

  enum TwoFingerMode { kUndecided = 0, kZoom = 1, kScroll = 2 };

  explicit RelativeTouchHandler(const std::shared_ptr<StreamView>& view);
  ~RelativeTouchHandler() override;

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;
  // Stops the long-press timer and lets go of a drag.
  void endSequence() override;

  static bool isConfirmedMove(gfx::Point a, gfx::Point b);
  static float distanceBetweenPoint(gfx::Point a, gfx::Point b);
  // Degrees between two motion vectors; 0 when either has no length.
  static double angleBetween(gfx::Point firstFrom, gfx::Point firstTo, gfx::Point secondFrom,
                             gfx::Point secondTo);
  // The two-finger mode the motion from the last step to (first, second) decides, at `now`.
  int resolveTwoFingerMode(gfx::Point first, gfx::Point second, double now) const;
  // Whether motion (dx, dy) with the host cursor at `cursor` pans the zoomed picture instead, and
  // by how much.
  bool shouldEdgePanForCursorLocation(gfx::Point cursor, double dx, double dy,
                                      gfx::Point* panDelta) const;

  bool isDragging() const { return isDragging_->load(); }
  int twoFingerMode() const { return twoFingerMode_; }

 private:
  void onDragStart();
  void beginTwoFingerTracking(const ui::Touches& streamTouches);
  void resetTwoFingerState();
  void cancelDragTimer();
  void releaseDrag();
  bool isZoomed() const;
  std::shared_ptr<RelativeTouchHandler> self() {
    return std::static_pointer_cast<RelativeTouchHandler>(shared_from_this());
  }

  gfx::Point touchLocation_;
  gfx::Point originalLocation_;
  bool touchMoved_ = false;
  // Shared with the click tasks, which clear it off the main thread.
  std::shared_ptr<std::atomic<bool>> isDragging_;
  std::shared_ptr<base::Timer> dragTimer_;
  double speed_ = 0.5;
  double pinchInitialDistance_ = 0;
  double pinchInitialScale_ = 1.0;
  gfx::Point lastFirstTouchLocation_;
  gfx::Point lastSecondTouchLocation_;
  bool hasTrackedTwoFingerPoints_ = false;
  double twoFingerGestureStartTime_ = 0;
  int twoFingerMode_ = kUndecided;
};

}  // namespace farview
