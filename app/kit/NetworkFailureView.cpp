#include "kit/NetworkFailureView.h"

namespace farview {

NetworkFailureView::NetworkFailureView(const gfx::Rect& frame)
    : StateView(frame, "没有网络", "web失败") {
  setBackgroundColor(gfx::Color::kWhite);
}

}  // namespace farview
