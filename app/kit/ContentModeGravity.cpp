#include "kit/ContentModeGravity.h"

#include <array>

namespace farview::kit {

namespace {

using ui::ContentMode;
using ui::ContentsGravity;

// Indexed by content mode.
constexpr std::array<ContentsGravity, 13> kGravityForMode = {
    ContentsGravity::kResize,
    ContentsGravity::kResizeAspect,
    ContentsGravity::kResizeAspectFill,
    ContentsGravity::kResize,
    ContentsGravity::kCenter,
    ContentsGravity::kTop,
    ContentsGravity::kBottom,
    ContentsGravity::kLeft,
    ContentsGravity::kRight,
    ContentsGravity::kTopLeft,
    ContentsGravity::kTopRight,
    ContentsGravity::kBottomLeft,
    ContentsGravity::kBottomRight,
};

}  // namespace

ContentMode DYCAGravityToUIViewContentMode(std::optional<ContentsGravity> gravity) {
  if (!gravity) return ContentMode::kScaleToFill;
  switch (*gravity) {
    case ContentsGravity::kResize:
      return ContentMode::kScaleToFill;
    case ContentsGravity::kResizeAspect:
      return ContentMode::kScaleAspectFit;
    case ContentsGravity::kResizeAspectFill:
      return ContentMode::kScaleAspectFill;
    case ContentsGravity::kCenter:
      return ContentMode::kCenter;
    case ContentsGravity::kTop:
      return ContentMode::kTop;
    case ContentsGravity::kBottom:
      return ContentMode::kBottom;
    case ContentsGravity::kLeft:
      return ContentMode::kLeft;
    case ContentsGravity::kRight:
      return ContentMode::kRight;
    case ContentsGravity::kTopLeft:
      return ContentMode::kTopLeft;
    case ContentsGravity::kTopRight:
      return ContentMode::kTopRight;
    case ContentsGravity::kBottomLeft:
      return ContentMode::kBottomLeft;
    case ContentsGravity::kBottomRight:
      return ContentMode::kBottomRight;
  }
  return ContentMode::kScaleToFill;
}

ContentsGravity DYUIViewContentModeToCAGravity(ContentMode mode) {
  auto index = static_cast<size_t>(mode);
  return index < kGravityForMode.size() ? kGravityForMode[index] : ContentsGravity::kResize;
}

ContentMode contentMode(const ui::Layer& layer) {
  return DYCAGravityToUIViewContentMode(layer.contentsGravity());
}

void setContentMode(ui::Layer& layer, ContentMode mode) {
  layer.setContentsGravity(DYUIViewContentModeToCAGravity(mode));
}

}  // namespace farview::kit
