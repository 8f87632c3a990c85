// A reference to one attribute of a layout item (a view's or a guide's), to relate another item
// to: `make.left.equalTo(other->anchors().right)`.
#pragma once

#include <memory>

#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutItem.h"

namespace ui::layout {

struct ItemAttribute {
  std::shared_ptr<LayoutItem> item;
  LayoutAttribute attribute = LayoutAttribute::NotAnAttribute;
};

// Every attribute of one item.
struct ItemAnchors {
  static ItemAnchors of(const std::shared_ptr<LayoutItem>& item) {
    using A = LayoutAttribute;
    return {{item, A::Left},    {item, A::Right},    {item, A::Top},          {item, A::Bottom},
            {item, A::Leading}, {item, A::Trailing}, {item, A::Width},        {item, A::Height},
            {item, A::CenterX}, {item, A::CenterY},  {item, A::FirstBaseline}};
  }

  ItemAttribute left, right, top, bottom, leading, trailing, width, height, centerX, centerY,
      firstBaseline;
};

}  // namespace ui::layout
