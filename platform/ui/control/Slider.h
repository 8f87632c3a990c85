// A control that picks a value in a range by dragging a thumb along a track. Only a touch that
// lands on the thumb (or just beside it, at any height) moves it; the value follows the finger,
// kept in the range, and a sideways drag on the thumb stays the slider's inside a scroll view.
// A continuous
// slider reports value changes as the thumb moves, another once when the touch lifts. Setting the
// value from code reports nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/control/Control.h"

namespace ui {

class Slider : public Control {
 public:
  // The thumb drawn when no image is set.
  static constexpr double kDefaultThumbSide = 28;
  static constexpr double kDefaultTrackHeight = 4;
  // A touch this far left or right of the thumb still grabs it.
  static constexpr double kThumbGrabMargin = 10;

  explicit Slider(const gfx::Rect& frame = {});

  float value() const { return value_; }
  // Kept within the range.
  void setValue(float value, bool animated = false);
  float minimumValue() const { return minimum_; }
  // Raises the maximum and the value when they fall below the new minimum.
  void setMinimumValue(float value);
  float maximumValue() const { return maximum_; }
  // Lowers the minimum and the value when they lie above the new maximum.
  void setMaximumValue(float value);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }

  // The filled part of the track (left of the thumb) takes the tint colour unless set.
  std::optional<gfx::Color> minimumTrackTintColor() const { return minimumTrackTint_; }
  void setMinimumTrackTintColor(std::optional<gfx::Color> color);
  std::optional<gfx::Color> maximumTrackTintColor() const { return maximumTrackTint_; }
  void setMaximumTrackTintColor(std::optional<gfx::Color> color);
  // Colours the default thumb; an image thumb is drawn as it is.
  std::optional<gfx::Color> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<gfx::Color> color);

  // Images per state; a state without one shows the normal state's. Track images are stretched
  // over their part of the track.
  void setThumbImage(std::optional<gfx::Image> image, unsigned state = kControlStateNormal);
  std::optional<gfx::Image> thumbImageForState(unsigned state) const;
  void setMinimumTrackImage(std::optional<gfx::Image> image, unsigned state = kControlStateNormal);
  std::optional<gfx::Image> minimumTrackImageForState(unsigned state) const;
  void setMaximumTrackImage(std::optional<gfx::Image> image, unsigned state = kControlStateNormal);
  std::optional<gfx::Image> maximumTrackImageForState(unsigned state) const;
  std::optional<gfx::Image> currentThumbImage() const { return thumbImageForState(state()); }

  // Geometry, overridable: where the track lies in the bounds, and where the thumb lies for a
  // value. The thumb's centre travels the track so that the thumb never leaves its ends.
  virtual gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const;
  virtual gfx::Rect thumbRectForBounds(const gfx::Rect& bounds, const gfx::Rect& trackRect,
                                       float value) const;

  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::Context& context, const gfx::Rect& rect) override;
  void stateDidChange() override { setNeedsDisplay(); }
  void tintColorDidChange() override { setNeedsDisplay(); }

  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  // A drag that starts on the thumb and runs more along the track than across it stays the
  // slider's: an enclosing view's drag (a scroll view's) does not take it.
  bool enclosingGestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 private:
  using Images = std::map<unsigned, gfx::Image>;
  static std::optional<gfx::Image> lookup(const Images& images, unsigned state);
  static void store(Images& images, std::optional<gfx::Image> image, unsigned state);
  gfx::Size thumbSize() const;
  // Whether a touch at `p` (bounds coordinates) holds the thumb.
  bool grabsThumbAt(gfx::Point p) const;
  // Moves the thumb under `x` (bounds coordinates); true when the value changed.
  bool dragTo(double x);

  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
  bool continuous_ = true;
  std::optional<gfx::Color> minimumTrackTint_;
  std::optional<gfx::Color> maximumTrackTint_;
  std::optional<gfx::Color> thumbTint_;
  Images thumbImages_;
  Images minimumTrackImages_;
  Images maximumTrackImages_;

  std::weak_ptr<Touch> grabbed_;
  // Where on the thumb the finger holds it, from the thumb's centre.
  double grabOffset_ = 0;
  bool changedWhileTracking_ = false;
};

}  // namespace ui
