/*
 * Places a button's icon as a square centred in the space above its title band, with margins that
 * scale with the button but have fixed minimums.
 */
#include "stream/menus/StreamSettingsFunctionButton.h"

#include <algorithm>
#include <cmath>

namespace farview {

void StreamSettingsFunctionButton::layoutSubviews() {
  // The base layout runs first, so the frames set below are the ones that remain.
  ui::Button::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  const double top = std::max(2.0, std::floor(0.06 * h));
  const double bottom = std::max(2.0, std::floor(0.08 * h));
  const double title = std::min(12.0, std::floor(0.35 * h));
  const double area = std::max(0.0, h - top - title - bottom);
  const double side = std::max(3.0, std::floor(0.08 * w));
  // A 41 by 34 button gives min(41 - 6, 19) = 19.
  const double s = std::min(w - 2 * side, area);
  imageView()->setFrame(
      gfx::Rect{(w - s) / 2, top + std::max(0.0, (area - s) / 2), s, s}.integral());
  titleLabel()->setFrame(gfx::Rect{2, h - title - bottom, w - 4, title}.integral());
}

}  // namespace farview
