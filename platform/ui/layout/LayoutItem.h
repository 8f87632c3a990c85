// Anything constraints can place: a view, or a guide inside one. The item's frame is four
// solver variables in its engine's coordinate space (the engine's root item's space); a view
// converts the solved frame into its superview's space itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gfx/Rect.h"
#include "gfx/Size.h"
#include "ui/layout/Expression.h"
#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutAxis.h"
#include "ui/layout/Variable.h"

namespace ui::layout {

class LayoutEngine;

class LayoutItem {
 public:
  // An intrinsic size component that the item does not have.
  static constexpr double kNoIntrinsicMetric = -1;

  struct FrameVariables {
    Variable x;
    Variable y;
    Variable width;
    Variable height;
  };

  // The name labels the frame variables ("name.x", ...) for debugging.
  explicit LayoutItem(const std::string& debugName = "item");
  virtual ~LayoutItem();
  LayoutItem(const LayoutItem&) = delete;
  LayoutItem& operator=(const LayoutItem&) = delete;

  const FrameVariables& frameVariables() const { return frame_; }

  // The attribute as an expression over the frame variables; NotAnAttribute gives 0.
  Expression expressionFor(LayoutAttribute attribute) const;

  // The frame from the last LayoutEngine::layout().
  gfx::Rect solvedFrame() const;

  // The size the content wants; kNoIntrinsicMetric on an axis means none.
  virtual gfx::Size intrinsicContentSize() const {
    return {kNoIntrinsicMetric, kNoIntrinsicMetric};
  }
  // Distance from the top to the first text baseline; nullopt places the baseline at the bottom.
  virtual std::optional<double> firstBaselineOffsetFromTop() const { return std::nullopt; }

  // Hugging resists growing past the intrinsic size, compression resistance resists shrinking
  // below it; each is a constraint of its own priority on the axis.
  double contentHuggingPriority(LayoutAxis axis) const { return hugging_[index(axis)]; }
  void setContentHuggingPriority(double priority, LayoutAxis axis);
  double compressionResistancePriority(LayoutAxis axis) const {
    return compressionResistance_[index(axis)];
  }
  void setCompressionResistancePriority(double priority, LayoutAxis axis);

  // Call when intrinsicContentSize() or the baseline offset changes; the engine re-reads them.
  void invalidateIntrinsicContentSize();

 private:
  friend class LayoutEngine;

  static int index(LayoutAxis axis) { return axis == LayoutAxis::Horizontal ? 0 : 1; }

  FrameVariables frame_;
  double hugging_[2];
  double compressionResistance_[2];
  std::weak_ptr<LayoutEngine> engine_;  // set while the item takes part in an engine
};

}  // namespace ui::layout
