/*
 * Changes where ui::Slider takes touches and how tall its track is by overriding two geometry
 * queries that share no state: pointInside reads the outsets, trackRectForBounds the preferred
 * height.
 */
#include "stream/menus/StreamSettingsWideTouchSlider.h"

#include <algorithm>
#include <cmath>

namespace farview {

StreamSettingsWideTouchSlider::StreamSettingsWideTouchSlider(const gfx::Rect& frame)
    : ui::Slider(frame) {
  setContinuous(true);
}

void StreamSettingsWideTouchSlider::setPreferredTrackHeight(double height) {
  preferredTrackHeight_ = height;
  setNeedsDisplay();
}

bool StreamSettingsWideTouchSlider::pointInside(gfx::Point point, const ui::Event*) {
  const gfx::Rect& b = bounds();
  const gfx::EdgeInsets& o = hitTestOutsets_;
  return gfx::Rect{b.minX() - o.left, b.minY() - o.top, b.width() + o.left + o.right,
                   b.height() + o.top + o.bottom}
      .contains(point);
}

gfx::Rect StreamSettingsWideTouchSlider::trackRectForBounds(const gfx::Rect& bounds) const {
  gfx::Rect track = ui::Slider::trackRectForBounds(bounds);
  // The preferred height is a floor. With 12 preferred, a 4-high base track in 31-high bounds
  // becomes 12 high, at y = floor(19 / 2) = 9.
  const double height = std::max(track.height(), preferredTrackHeight_);
  const double y = std::floor((bounds.height() - height) / 2);
  return gfx::Rect{track.minX(), y, track.width(), height}.integral();
}

}  // namespace farview
