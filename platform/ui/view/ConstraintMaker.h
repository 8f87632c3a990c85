// Builds constraints for one view in a few words:
//
//   view->makeConstraints([&](ConstraintMaker& make) {
//     make.left.equalTo(other->anchors().right).offset(8);
//     make.top.equalTo(superview).offset(10);
//     make.size.equalTo(gfx::Size{40, 40});
//     make.width.lessThanOrEqualTo(200).priority(750);
//     make.edges.equalTo(container).insets({10, 10, 10, 10});
//     make.left.right().equalTo(container);
//   });
//
// Each member names an attribute (or a group: edges, size, center) of the view; calling further
// attributes on it adds them. A relation then says what they are tied to:
// - a view, guide or item attribute: the same attribute of that view or guide, or the given one;
// - a number: for a width or height, that size; for a position, that offset from the same
//   attribute of the superview;
// - a size (for widths and heights) or a point (for positions: x for horizontal ones, y for
//   vertical ones).
// Edges of a scroll view tied to views inside it are edges of its content, so those views size
// the content; its width, height and centre stay its frame's.
//
// The maker only records; View::makeConstraints() and its siblings install what it recorded
// when the block returns. A description converts to the ViewConstraint that it becomes, for
// callers that keep it to change later.
#pragma once

#include <memory>
#include <type_traits>
#include <vector>

#include "gfx/EdgeInsets.h"
#include "gfx/Point.h"
#include "gfx/Size.h"
#include "ui/layout/Constraint.h"
#include "ui/layout/ItemAttribute.h"
#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutPriority.h"

namespace ui {
class View;
}

namespace ui::layout {

class LayoutGuide;
class LayoutItem;
class ViewConstraint;

// What a described attribute is tied to.
class ConstraintTarget {
 public:
  ConstraintTarget(double constant) : kind_(Kind::kConstant), constant_(constant) {}
  ConstraintTarget(gfx::Size size) : kind_(Kind::kSize), size_(size) {}
  ConstraintTarget(gfx::Point point) : kind_(Kind::kPoint), point_(point) {}
  // Raw pointers serve views still being constructed (`equalTo(this)`).
  template <typename T>
  requires std::is_convertible_v<T*, View*> ConstraintTarget(T* view)
      : kind_(Kind::kView), view_(view) {}
  template <typename T>
  requires std::is_convertible_v<T*, View*> ConstraintTarget(const std::shared_ptr<T>& view)
      : kind_(Kind::kView), view_(view.get()) {}
  ConstraintTarget(const std::shared_ptr<LayoutGuide>& guide);
  ConstraintTarget(ItemAttribute attribute)
      : kind_(Kind::kAttribute), attribute_(std::move(attribute)) {}

 private:
  friend class ConstraintMaker;

  enum class Kind { kConstant, kSize, kPoint, kView, kItem, kAttribute };

  Kind kind_;
  double constant_ = 0;
  gfx::Size size_;
  gfx::Point point_;
  View* view_ = nullptr;
  ItemAttribute attribute_;  // for kItem (a guide) only the item
};

class ConstraintMaker {
 public:
  class Description;

  class Chain {
   public:
    Chain left() const { return with(LayoutAttribute::Left); }
    Chain right() const { return with(LayoutAttribute::Right); }
    Chain top() const { return with(LayoutAttribute::Top); }
    Chain bottom() const { return with(LayoutAttribute::Bottom); }
    Chain leading() const { return with(LayoutAttribute::Leading); }
    Chain trailing() const { return with(LayoutAttribute::Trailing); }
    Chain width() const { return with(LayoutAttribute::Width); }
    Chain height() const { return with(LayoutAttribute::Height); }
    Chain centerX() const { return with(LayoutAttribute::CenterX); }
    Chain centerY() const { return with(LayoutAttribute::CenterY); }

    Description& equalTo(const ConstraintTarget& target) const;
    Description& lessThanOrEqualTo(const ConstraintTarget& target) const;
    Description& greaterThanOrEqualTo(const ConstraintTarget& target) const;

   private:
    friend class ConstraintMaker;

    Chain(ConstraintMaker& maker, std::vector<LayoutAttribute> attributes)
        : maker_(&maker), attributes_(std::move(attributes)) {}
    Chain with(LayoutAttribute attribute) const;

    ConstraintMaker* maker_;
    std::vector<LayoutAttribute> attributes_;
  };

  class Description {
   public:
    // Every attribute's constant.
    Description& offset(double offset);
    // Edges inward by `inset`: left and top by +inset, right and bottom by -inset.
    Description& inset(double inset);
    Description& insets(const gfx::EdgeInsets& insets);
    Description& sizeOffset(gfx::Size offset);
    Description& centerOffset(gfx::Point offset);
    Description& multipliedBy(double multiplier);
    Description& dividedBy(double divisor);
    // 1000 (the default) is required.
    Description& priority(double priority);

    operator std::shared_ptr<ViewConstraint>() const { return constraint_; }
    const std::shared_ptr<ViewConstraint>& constraint() const { return constraint_; }

   private:
    friend class ConstraintMaker;

    struct Part {
      std::shared_ptr<LayoutItem> first;
      LayoutAttribute firstAttribute;
      std::shared_ptr<LayoutItem> second;
      LayoutAttribute secondAttribute;
      double constant;
    };

    Description();
    template <typename F>
    Description& setConstants(F&& constantFor);

    std::vector<Part> parts_;
    Relation relation_ = Relation::Equal;
    double multiplier_ = 1;
    double priority_ = LayoutPriority::kRequired;
    std::shared_ptr<ViewConstraint> constraint_;
  };

  enum class Mode {
    kMake,
    // A described constraint that differs from one this view's builder installed only in its
    // constant changes that constant instead of adding another.
    kUpdate,
    // This view's builder-made constraints are uninstalled first.
    kRemake,
  };

  ConstraintMaker(View& view, Mode mode);
  ~ConstraintMaker();
  ConstraintMaker(const ConstraintMaker&) = delete;
  ConstraintMaker& operator=(const ConstraintMaker&) = delete;

  Chain left, right, top, bottom, leading, trailing, width, height, centerX, centerY, firstBaseline;
  Chain edges, size, center;

  // Installs what was described, in order, and makes the view take its frame from constraints.
  std::vector<std::shared_ptr<ViewConstraint>> install();

 private:
  Description& describe(const std::vector<LayoutAttribute>& attributes, Relation relation,
                        const ConstraintTarget& target);
  bool resolve(Description::Part& part, const ConstraintTarget& target);
  void useContentGuides(Description::Part& part);

  View& view_;
  Mode mode_;
  std::vector<std::unique_ptr<Description>> descriptions_;
};

}  // namespace ui::layout
