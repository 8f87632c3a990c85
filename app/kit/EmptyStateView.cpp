#include "kit/EmptyStateView.h"

namespace farview {

EmptyStateView::EmptyStateView(const gfx::Rect& frame) : StateView(frame, "没有数据", "暂无内容") {
  setBackgroundColor(gfx::Color::kClear);
}

void EmptyStateView::setTitle(std::optional<std::string> title) {
  label()->setText(title.value_or(""));
  StateView::setTitle(std::move(title));
}

}  // namespace farview
