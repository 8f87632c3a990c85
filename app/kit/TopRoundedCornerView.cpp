#include "kit/TopRoundedCornerView.h"

#include "gfx/Path.h"
#include "ui/view/Screen.h"

namespace farview {

TopRoundedCornerView::TopRoundedCornerView(const gfx::Rect& frame)
    : BaseView(frame, std::make_shared<ui::ShapeLayer>()) {
  shapeLayer().setFillColor(gfx::Color::kWhite);
}

void TopRoundedCornerView::setBackgroundColor(const std::optional<gfx::Color>& color) {
  shapeLayer().setFillColor(color);
}

void TopRoundedCornerView::layoutSubviews() {
  BaseView::layoutSubviews();
  shapeLayer().setPath(gfx::Path::roundedRect(
      bounds(), gfx::CornerRadii::only(gfx::kCornerTopLeft | gfx::kCornerTopRight, kCornerRadius)));
  shapeLayer().setContentsScale(ui::Screen::mainScreen()->scale());
}

}  // namespace farview
