// Shown where a list has nothing in it: "暂无内容" under a picture. A title replaces the text.
#pragma once

#include "kit/StateView.h"

namespace farview {

class EmptyStateView : public StateView {
 public:
  explicit EmptyStateView(const gfx::Rect& frame = {});

  // Shown as the text; none leaves the text empty.
  void setTitle(std::optional<std::string> title) override;
};

}  // namespace farview
