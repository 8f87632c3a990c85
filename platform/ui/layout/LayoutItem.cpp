#include "ui/layout/LayoutItem.h"

#include "ui/layout/LayoutEngine.h"
#include "ui/layout/LayoutPriority.h"
#include "ui/layout/Strength.h"

namespace ui::layout {
namespace {

double clampPriority(double priority) { return Strength::priority(priority).priority(); }

}  // namespace

LayoutItem::LayoutItem(const std::string& debugName)
    : frame_{Variable(debugName + ".x"), Variable(debugName + ".y"), Variable(debugName + ".width"),
             Variable(debugName + ".height")},
      hugging_{LayoutPriority::kDefaultLow, LayoutPriority::kDefaultLow},
      compressionResistance_{LayoutPriority::kDefaultHigh, LayoutPriority::kDefaultHigh} {}

LayoutItem::~LayoutItem() {
  if (auto engine = engine_.lock()) engine->forgetItem(this);
}

Expression LayoutItem::expressionFor(LayoutAttribute attribute) const {
  const auto& [x, y, width, height] = frame_;
  switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
      return x;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
      return x + width;
    case LayoutAttribute::Top:
      return y;
    case LayoutAttribute::Bottom:
      return y + height;
    case LayoutAttribute::Width:
      return width;
    case LayoutAttribute::Height:
      return height;
    case LayoutAttribute::CenterX:
      return x + 0.5 * width;
    case LayoutAttribute::CenterY:
      return y + 0.5 * height;
    case LayoutAttribute::FirstBaseline:
      if (auto offset = firstBaselineOffsetFromTop()) return y + *offset;
      return y + height;
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return Expression();
}

gfx::Rect LayoutItem::solvedFrame() const {
  return gfx::Rect(frame_.x.value(), frame_.y.value(), frame_.width.value(), frame_.height.value());
}

void LayoutItem::setContentHuggingPriority(double priority, LayoutAxis axis) {
  hugging_[index(axis)] = clampPriority(priority);
  invalidateIntrinsicContentSize();
}

void LayoutItem::setCompressionResistancePriority(double priority, LayoutAxis axis) {
  compressionResistance_[index(axis)] = clampPriority(priority);
  invalidateIntrinsicContentSize();
}

void LayoutItem::invalidateIntrinsicContentSize() {
  if (auto engine = engine_.lock()) engine->invalidateIntrinsicContentSize(*this);
}

}  // namespace ui::layout
