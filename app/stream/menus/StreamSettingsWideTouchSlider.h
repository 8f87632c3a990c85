// The overlay's custom-bitrate slider: it takes touches some way beyond its bounds, so that a
// thin slider is easy to grab, and draws a thicker track than the platform's.
#pragma once

#include "gfx/EdgeInsets.h"
#include "ui/control/Slider.h"

namespace farview {

class StreamSettingsWideTouchSlider : public ui::Slider {
 public:
  explicit StreamSettingsWideTouchSlider(const gfx::Rect& frame = {});

  // How far beyond each edge a touch still lands on the slider.
  const gfx::EdgeInsets& hitTestOutsets() const { return hitTestOutsets_; }
  void setHitTestOutsets(const gfx::EdgeInsets& outsets) { hitTestOutsets_ = outsets; }
  // The least height the track is drawn with.
  double preferredTrackHeight() const { return preferredTrackHeight_; }
  void setPreferredTrackHeight(double height);

  bool pointInside(gfx::Point point, const ui::Event* event) override;
  gfx::Rect trackRectForBounds(const gfx::Rect& bounds) const override;

 private:
  gfx::EdgeInsets hitTestOutsets_{14, 18, 14, 18};
  double preferredTrackHeight_ = 12;
};

}  // namespace farview
