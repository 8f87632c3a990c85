#include "ui/view/CollectionViewCell.h"

namespace ui {

CollectionViewCell::CollectionViewCell(const gfx::Rect& frame) : View(frame) {
  contentView_ = std::make_shared<View>(bounds());
  // Follows the cell's size at once, so content laid out right after dequeuing sees it.
  contentView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  addSubview(contentView_);
}

}  // namespace ui
