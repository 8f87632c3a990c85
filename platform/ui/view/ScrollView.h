// A view whose bounds origin is a movable window onto larger content: dragging scrolls it (with a
// rubber-band past the edges when it bounces), a release keeps it going and slows it down or
// settles it on a page, and a pinch zooms the view the delegate names.
//
// The pan and pinch gestures drive it through panBegan/Changed/Ended and pinchBegan/Changed/Ended,
// which anything else (tests, the mouse wheel) can call too. Movement after a release runs on the
// run loop's clock.
#pragma once

#include <memory>

#include "base/Timer.h"
#include "gfx/EdgeInsets.h"
#include "ui/view/View.h"

namespace ui {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

// Every method is optional.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidZoom(ScrollView& /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
  // `velocity` is the content's, in points per second; the delegate may move the offset the
  // scrolling will settle at.
  virtual void scrollViewWillEndDragging(ScrollView& /*scrollView*/, gfx::Point /*velocity*/,
                                         gfx::Point* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
  // After an animated setContentOffset() or zoom finishes.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
  // The subview that zooms; none means the scroll view does not zoom.
  virtual std::shared_ptr<View> viewForZooming(ScrollView& /*scrollView*/) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView& /*scrollView*/,
                                          const std::shared_ptr<View>& /*view*/) {}
  virtual void scrollViewDidEndZooming(ScrollView& /*scrollView*/,
                                       const std::shared_ptr<View>& /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
 public:
  // Fraction of the speed kept per millisecond while slowing down.
  static constexpr double kDecelerationRateNormal = 0.998;
  static constexpr double kDecelerationRateFast = 0.99;

  explicit ScrollView(const gfx::Rect& frame = {});
  ~ScrollView() override;

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }

  gfx::Size contentSize() const { return contentSize_; }
  void setContentSize(gfx::Size size) { contentSize_ = size; }
  // The offset is the bounds origin. Setting it does not clamp it to the content; with animation
  // it glides there on the run loop.
  gfx::Point contentOffset() const { return bounds().origin; }
  void setContentOffset(gfx::Point offset, bool animated = false);
  const gfx::EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const gfx::EdgeInsets& inset) { contentInset_ = inset; }
  // The range the offset settles in: from the top-left inset to where the content's end (plus
  // the bottom-right inset) meets the bounds' far edge.
  gfx::Point minimumContentOffset() const;
  gfx::Point maximumContentOffset() const;
  gfx::Point clampedContentOffset(gfx::Point offset) const;

  // The drag (touches, wheel and trackpad scrolls) and zoom gestures installed on the view.
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const {
    return panGestureRecognizer_;
  }
  const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const {
    return pinchGestureRecognizer_;
  }

  // Off: the drag gesture stands aside as well, so content under the finger gets its drags.
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  // On: a touch-down reaches the content only once the touch is known not to be a drag. Off by
  // default here: content gets its touch-down at once.
  bool delaysContentTouches() const;
  void setDelaysContentTouches(bool on);
  // On (the default): a drag that starts takes the touch from the content, which is cancelled.
  // Off: the content keeps its touches and the view does not scroll under them.
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool on);
  // On: a drag that starts mostly along one axis scrolls along that axis only.
  bool isDirectionalLockEnabled() const { return directionalLockEnabled_; }
  void setDirectionalLockEnabled(bool on) { directionalLockEnabled_ = on; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  // Lets an axis whose content fits still be dragged (and bounce).
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  // Releases settle on multiples of the bounds size.
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate) { decelerationRate_ = rate; }

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  bool isZooming() const { return zooming_; }

  double minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
  double zoomScale() const { return zoomScale_; }
  // Zooms about the middle of what is shown; the scale is kept within the limits.
  void setZoomScale(double scale, bool animated = false);
  // Zooms so that `rect` (in the zooming view's coordinates) fills the bounds as far as the scale
  // limits allow, centred where the content allows.
  void zoomToRect(const gfx::Rect& rect, bool animated = false);

  // A drag: the translation is the finger's movement since panBegan(); the velocity, the
  // finger's at release, in points per second.
  void panBegan();
  void panChanged(gfx::Point translation);
  void panEnded(gfx::Point velocity);
  void panCancelled();
  // A pinch: `scale` is relative to the start, `center` the fingers' midpoint in this view's
  // coordinates; the content under the starting midpoint follows it.
  void pinchBegan(gfx::Point center);
  void pinchChanged(double scale, gfx::Point center);
  void pinchEnded();

  // Stops any movement on the run loop where it is.
  void stopScrolling();

 private:
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer_;
  std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer_;
  bool scrollsHorizontally() const;
  bool scrollsVertically() const;
  std::shared_ptr<View> zoomView();
  void scrollTo(gfx::Point offset);
  void applyZoom(double scale, gfx::Point offset);
  // Moves offset (and scale) towards the targets on the run loop, easing out over `duration`.
  void animate(gfx::Point offset, double scale, double duration, bool deceleration);
  void finishAnimation();

  std::weak_ptr<ScrollViewDelegate> delegate_;
  gfx::Size contentSize_;
  gfx::EdgeInsets contentInset_;
  bool scrollEnabled_ = true;
  bool canCancelContentTouches_ = true;
  bool directionalLockEnabled_ = false;
  // The axis a locked drag keeps to: 0 not yet decided, 1 horizontal, 2 vertical, 3 both.
  int lockedAxes_ = 0;
  bool bounces_ = true;
  bool alwaysBounceHorizontal_ = false;
  bool alwaysBounceVertical_ = false;
  bool pagingEnabled_ = false;
  double decelerationRate_ = kDecelerationRateNormal;
  bool dragging_ = false;
  bool decelerating_ = false;
  bool dragMomentumEnded_ = false;
  bool zooming_ = false;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;
  double zoomScale_ = 1;

  gfx::Point dragStartOffset_;
  double pinchStartScale_ = 1;
  gfx::Point pinchContentPoint_;

  struct Animation {
    gfx::Point fromOffset, toOffset;
    double fromScale, toScale;
    double start, duration;
    bool deceleration;
  };
  std::optional<Animation> animation_;
  std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
