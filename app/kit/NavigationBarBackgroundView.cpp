#include "kit/NavigationBarBackgroundView.h"

#include "kit/HexColor.h"
#include "ui/view/Screen.h"

namespace farview {

NavigationBarBackgroundView::NavigationBarBackgroundView() {
  layer()->setShadowColor(gfx::Color::kGray);
  layer()->setShadowOffset({0, 1});
  layer()->setShadowRadius(3);
  layer()->setContentsScale(ui::Screen::mainScreen()->scale());
  setStyle(1);
}

void NavigationBarBackgroundView::setStyle(int style) {
  style_ = style;
  switch (style) {
    case 1:
    case 2:
      setBackgroundColor(kit::colorWithHexString("#FFBA00"));
      layer()->setShadowOpacity(0);
      break;
    case 3:
      setBackgroundColor(kit::colorWithHexString("#FFBA00"));
      layer()->setShadowOpacity(0.2);
      break;
    case 4:
    case 5:
      setBackgroundColor(gfx::Color::kClear);
      layer()->setShadowOpacity(0);
      break;
    default:
      break;
  }
}

}  // namespace farview
