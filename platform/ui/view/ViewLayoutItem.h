// The layout item of a view. A view owns it (shared, so that constraints can refer to it weakly
// even while the view is still being constructed) and it reads the view's content wishes.
#pragma once

#include "gfx/Size.h"
#include "ui/layout/LayoutItem.h"

namespace ui {
class View;
}

namespace ui::layout {

class ViewLayoutItem final : public LayoutItem {
 public:
  explicit ViewLayoutItem(View& view);

  // Null once the view is gone.
  View* view() const { return view_; }

  gfx::Size intrinsicContentSize() const override;
  // What intrinsicContentSize() last told the engine.
  gfx::Size lastIntrinsicContentSize() const { return last_; }

 private:
  friend class ViewLayoutEngine;

  View* view_;
  mutable gfx::Size last_{kNoIntrinsicMetric, kNoIntrinsicMetric};
};

}  // namespace ui::layout
