// Shown where a page could not load: "web失败" under a picture, on white. The title is kept but
// the text stays.
#pragma once

#include "kit/StateView.h"

namespace farview {

class NetworkFailureView : public StateView {
 public:
  explicit NetworkFailureView(const gfx::Rect& frame = {});
};

}  // namespace farview
