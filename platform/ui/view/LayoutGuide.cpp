/*
 * Computes a guide's rectangle from its owner on every call, so it tracks bounds, insets and
 * content size; with no owner, or for content outside a ScrollView, it is empty.
 */
#include "ui/view/LayoutGuide.h"

#include "ui/view/ScrollView.h"
#include "ui/view/View.h"

namespace ui::layout {

LayoutGuide::LayoutGuide(View& owner, Kind kind)
    : LayoutItem(kind == Kind::kSafeArea ? "safeArea" : "content"), owner_(&owner), kind_(kind) {}

gfx::Rect LayoutGuide::layoutFrame() const {
  if (!owner_) return {};
  if (kind_ == Kind::kContent) {
    auto* scrollView = dynamic_cast<ScrollView*>(owner_);
    return {{0, 0}, scrollView ? scrollView->contentSize() : gfx::Size{}};
  }
  return owner_->bounds().inset(owner_->safeAreaInsets());
}

}  // namespace ui::layout
