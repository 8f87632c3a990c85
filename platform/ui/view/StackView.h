// Lines up its arranged subviews in a row or a column, spaced and sized by a distribution along
// the axis and placed by an alignment across it. Layout is done here in layoutSubviews() from the
// views' natural sizes: the intrinsic content size on each side that has one, else the view's
// current frame size, so a view without intrinsic content is given its size through its frame.
//
// An arranged view that has constraints of its own keeps the size they give it as its natural
// size, and is placed through constraints the stack keeps on it, just below required, so that its
// own required constraints win.
//
// Hidden arranged views take no space. Hiding or showing one does not reach the stack by itself:
// call setNeedsLayout() on the stack afterwards.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ui/view/View.h"

namespace ui::layout {
class LayoutConstraint;
}

namespace ui {

enum class StackViewAxis { kHorizontal, kVertical };

enum class StackViewDistribution {
  // Natural sizes; the space left over (or missing) goes to the first view without an intrinsic
  // size along the axis, else to the last view.
  kFill,
  // Equal sizes that fill the stack.
  kFillEqually,
  // Sizes in proportion to the natural sizes, filling the stack.
  kFillProportionally,
  // Natural sizes, the leftover shared out as equal gaps (never below the spacing).
  kEqualSpacing,
  // Natural sizes with equal distances between the views' centres, the first view at the start
  // and the last at the end (gaps never below the spacing).
  kEqualCentering,
};

enum class StackViewAlignment {
  kFill,  // across the whole stack
  kLeading,
  kTop = kLeading,
  kCenter,
  kTrailing,
  kBottom = kTrailing,
};

class StackView : public View {
 public:
  explicit StackView(const gfx::Rect& frame = {});
  explicit StackView(const std::vector<std::shared_ptr<View>>& arrangedSubviews);

  StackViewAxis axis() const { return axis_; }
  void setAxis(StackViewAxis axis);
  StackViewDistribution distribution() const { return distribution_; }
  void setDistribution(StackViewDistribution distribution);
  StackViewAlignment alignment() const { return alignment_; }
  void setAlignment(StackViewAlignment alignment);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Appends the view to the arrangement, adding it as a subview when it is not one.
  void addArrangedSubview(const std::shared_ptr<View>& view);
  // Places the view at `index` of the arrangement (moving it there if already arranged).
  void insertArrangedSubview(const std::shared_ptr<View>& view, size_t index);
  // Takes the view out of the arrangement only: it stays a subview. Removing an arranged view
  // from its superview takes it out of the arrangement as well.
  void removeArrangedSubview(const std::shared_ptr<View>& view);

  // The natural sizes of the shown views along the axis with the spacing between them; across
  // the axis, the largest natural size.
  gfx::Size intrinsicContentSize() const override;
  gfx::Size sizeThatFits(gfx::Size size) const override { return intrinsicContentSize(); }
  void layoutSubviews() override;
  void willRemoveSubview(const std::shared_ptr<View>& subview) override;
  ~StackView() override;

 private:
  // The constraints that place one constrained arranged view: left, top, width, height.
  struct Placement {
    std::shared_ptr<layout::LayoutConstraint> parts[4];
  };

  std::vector<View*> shownViews() const;
  void changed();
  void place(View& view, const gfx::Rect& frame);
  void dropPlacement(const View* view);

  StackViewAxis axis_ = StackViewAxis::kHorizontal;
  StackViewDistribution distribution_ = StackViewDistribution::kFill;
  StackViewAlignment alignment_ = StackViewAlignment::kFill;
  double spacing_ = 0;
  std::vector<std::shared_ptr<View>> arranged_;
  std::map<const View*, Placement> placements_;
};

}  // namespace ui
