/*
 * Reports a view's content size to the layout engine, remembers that answer, and reports no
 * intrinsic metric without a view.
 */
#include "ui/view/ViewLayoutItem.h"

#include "ui/view/View.h"

namespace ui::layout {

ViewLayoutItem::ViewLayoutItem(View& view) : LayoutItem("view"), view_(&view) {}

gfx::Size ViewLayoutItem::intrinsicContentSize() const {
  last_ = view_ ? view_->intrinsicContentSize() : gfx::Size{kNoIntrinsicMetric, kNoIntrinsicMetric};
  return last_;
}

}  // namespace ui::layout
