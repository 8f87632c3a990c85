#include "kit/ViewLayer.h"

#include "ui/view/Screen.h"

namespace farview::kit {

void setCornerRadius(ui::View& view, double radius) {
  view.layer()->setCornerRadius(radius);
  view.layer()->setMasksToBounds(radius > 0);
}

void setBorderWidth(ui::View& view, double width) {
  view.layer()->setBorderWidth(width);
  view.layer()->setMasksToBounds(width > 0);
}

void setBorderColor(ui::View& view, const gfx::Color& color) {
  view.layer()->setBorderColor(color);
}

void setContents(ui::View& view, const std::optional<gfx::Image>& image) {
  view.layer()->setContents(image);
  view.layer()->setContentsScale(ui::Screen::mainScreen()->scale());
}

}  // namespace farview::kit
