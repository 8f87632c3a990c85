// A rectangle that takes part in constraints without being a view. A view's safe-area guide
// follows the view's edges inset by its safe-area insets; a scroll view's content guide is the
// content area, whose size the constraints of the content decide.
#pragma once

#include <memory>

#include "gfx/Rect.h"
#include "ui/layout/ItemAttribute.h"
#include "ui/layout/LayoutItem.h"

namespace ui {
class View;
}

namespace ui::layout {

class LayoutGuide final : public LayoutItem, public std::enable_shared_from_this<LayoutGuide> {
 public:
  enum class Kind { kSafeArea, kContent };

  LayoutGuide(View& owner, Kind kind);

  // Null once the view is gone.
  View* owningView() const { return owner_; }
  Kind kind() const { return kind_; }

  // In the owning view's coordinates.
  gfx::Rect layoutFrame() const;

  ItemAnchors anchors() { return ItemAnchors::of(shared_from_this()); }

 private:
  friend class ViewLayoutEngine;

  View* owner_;
  Kind kind_;
};

}  // namespace ui::layout
