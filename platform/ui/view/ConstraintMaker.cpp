/*
 * Turns short phrases such as make.left.equalTo(x).offset(8) into layout constraints for one view,
 * in two stages. While the caller's block runs, a chain gathers attributes and its relation call
 * reaches describe(), which resolves the target into one part per attribute; modifiers then edit
 * that description. Nothing reaches the layout engine until install() walks the descriptions in
 * order. What it installs is recorded in the view's layout state, where a later update finds
 * constraints to change and a later remake finds those to take down.
 */
#include "ui/view/ConstraintMaker.h"

#include <cstdio>

#include "ui/view/LayoutGuide.h"
#include "ui/view/ScrollView.h"
#include "ui/view/View.h"
#include "ui/view/ViewConstraint.h"
#include "ui/view/ViewLayoutEngine.h"

namespace ui::layout {

namespace {

using A = LayoutAttribute;

bool isEdge(LayoutAttribute attribute) {
  switch (attribute) {
    case A::Left:
    case A::Right:
    case A::Top:
    case A::Bottom:
    case A::Leading:
    case A::Trailing:
      return true;
    default:
      return false;
  }
}

bool refuse(const char* why) {
  std::fprintf(stderr, "ui::layout: constraint left out: %s\n", why);
  return false;
}

}  // namespace

// The attribute stays unset because resolve() pairs a guide with whichever attribute is being
// described.
ConstraintTarget::ConstraintTarget(const std::shared_ptr<LayoutGuide>& guide)
    : kind_(Kind::kItem), attribute_{guide, LayoutAttribute::NotAnAttribute} {}

// Chains

ConstraintMaker::Chain ConstraintMaker::Chain::with(LayoutAttribute attribute) const {
  // Extends a copy, so the maker's own members do not grow: make.left.right() describes Left and
  // Right, and a later make.left still means Left alone.
  Chain chain = *this;
  chain.attributes_.push_back(attribute);
  return chain;
}

ConstraintMaker::Description& ConstraintMaker::Chain::equalTo(
    const ConstraintTarget& target) const {
  return maker_->describe(attributes_, Relation::Equal, target);
}

ConstraintMaker::Description& ConstraintMaker::Chain::lessThanOrEqualTo(
    const ConstraintTarget& target) const {
  return maker_->describe(attributes_, Relation::LessOrEqual, target);
}

ConstraintMaker::Description& ConstraintMaker::Chain::greaterThanOrEqualTo(
    const ConstraintTarget& target) const {
  return maker_->describe(attributes_, Relation::GreaterOrEqual, target);
}

// Descriptions

ConstraintMaker::Description::Description() : constraint_(std::make_shared<ViewConstraint>()) {}

// Asks constantFor about each part's own attribute; an empty answer leaves that part as it was.
// Values replace and do not add up, so equalTo(12).offset(8) ends with 8, not 20.
template <typename F>
ConstraintMaker::Description& ConstraintMaker::Description::setConstants(F&& constantFor) {
  for (Part& part : parts_) {
    if (auto constant = constantFor(part.firstAttribute)) part.constant = *constant;
  }
  return *this;
}

ConstraintMaker::Description& ConstraintMaker::Description::offset(double offset) {
  return setConstants([offset](LayoutAttribute) { return std::optional<double>(offset); });
}

ConstraintMaker::Description& ConstraintMaker::Description::inset(double inset) {
  return insets(gfx::EdgeInsets::uniform(inset));
}

ConstraintMaker::Description& ConstraintMaker::Description::insets(const gfx::EdgeInsets& insets) {
  return setConstants([&](LayoutAttribute a) { return ViewConstraint::insetConstant(a, insets); });
}

ConstraintMaker::Description& ConstraintMaker::Description::sizeOffset(gfx::Size offset) {
  return setConstants(
      [offset](LayoutAttribute a) { return ViewConstraint::sizeConstant(a, offset); });
}

ConstraintMaker::Description& ConstraintMaker::Description::centerOffset(gfx::Point offset) {
  return setConstants(
      [offset](LayoutAttribute a) { return ViewConstraint::centerConstant(a, offset); });
}

ConstraintMaker::Description& ConstraintMaker::Description::multipliedBy(double multiplier) {
  multiplier_ = multiplier;
  return *this;
}

ConstraintMaker::Description& ConstraintMaker::Description::dividedBy(double divisor) {
  multiplier_ = 1 / divisor;
  return *this;
}

ConstraintMaker::Description& ConstraintMaker::Description::priority(double priority) {
  priority_ = priority;
  return *this;
}

// The maker

ConstraintMaker::ConstraintMaker(View& view, Mode mode)
    : left(*this, {A::Left}),
      right(*this, {A::Right}),
      top(*this, {A::Top}),
      bottom(*this, {A::Bottom}),
      leading(*this, {A::Leading}),
      trailing(*this, {A::Trailing}),
      width(*this, {A::Width}),
      height(*this, {A::Height}),
      centerX(*this, {A::CenterX}),
      centerY(*this, {A::CenterY}),
      firstBaseline(*this, {A::FirstBaseline}),
      edges(*this, {A::Top, A::Left, A::Bottom, A::Right}),
      size(*this, {A::Width, A::Height}),
      center(*this, {A::CenterX, A::CenterY}),
      view_(view),
      mode_(mode) {}

ConstraintMaker::~ConstraintMaker() = default;

ConstraintMaker::Description& ConstraintMaker::describe(
    const std::vector<LayoutAttribute>& attributes, Relation relation,
    const ConstraintTarget& target) {
  // Held by pointer so that the reference returned here stays valid when later descriptions make
  // the vector grow. make_unique could not reach the private constructor.
  descriptions_.push_back(std::unique_ptr<Description>(new Description()));
  Description& description = *descriptions_.back();
  description.relation_ = relation;
  for (LayoutAttribute attribute : attributes) {
    Description::Part part{view_.layoutItem(), attribute, nullptr, A::NotAnAttribute, 0};
    // A refused attribute is skipped on its own. Even with no parts left the description remains,
    // so modifiers still chain and install() still returns an entry for it.
    if (!resolve(part, target)) continue;
    useContentGuides(part);
    description.parts_.push_back(std::move(part));
  }
  return description;
}

// Fills in the second item or a constant, and returns false when the target does not suit the
// attribute. Views, guides and item attributes return at once; numbers, sizes and points set the
// constant and go on to the superview step. For example, Point{10, -10} on center gives centerX 10
// and centerY -10.
bool ConstraintMaker::resolve(Description::Part& part, const ConstraintTarget& target) {
  using Kind = ConstraintTarget::Kind;
  const LayoutAttribute attribute = part.firstAttribute;
  switch (target.kind_) {
    case Kind::kView:
      if (!target.view_) return refuse("no view to relate to");
      part.second = target.view_->layoutItem();
      part.secondAttribute = attribute;
      return true;
    case Kind::kItem:
      if (!target.attribute_.item) return refuse("no guide to relate to");
      part.second = target.attribute_.item;
      part.secondAttribute = attribute;
      return true;
    case Kind::kAttribute:
      if (!target.attribute_.item) return refuse("no item to relate to");
      part.second = target.attribute_.item;
      part.secondAttribute = target.attribute_.attribute;
      return true;
    case Kind::kConstant:
      part.constant = target.constant_;
      break;
    case Kind::kSize:
      if (auto constant = ViewConstraint::sizeConstant(attribute, target.size_)) {
        part.constant = *constant;
        break;
      }
      return refuse("a size given for a position");
    case Kind::kPoint: {
      auto axis = LayoutAttributes::positionAxis(attribute);
      if (!axis) return refuse("a point given for a size");
      part.constant = *axis == LayoutAxis::Horizontal ? target.point_.x : target.point_.y;
      break;
    }
  }
  // A constant position is an offset from the superview's same attribute.
  if (LayoutAttributes::isSize(attribute)) return true;
  // Widths and heights have returned by now, with no second item. The superview is looked up while
  // describing, so the view has to be added before the block runs.
  if (!view_.superview_) return refuse("a position constant for a view without a superview");
  part.second = view_.superview_->layoutItem();
  part.secondAttribute = attribute;
  return true;
}

void ConstraintMaker::useContentGuides(Description::Part& part) {
  auto scrollViewOf = [](const std::shared_ptr<LayoutItem>& item) -> ScrollView* {
    auto* viewItem = dynamic_cast<ViewLayoutItem*>(item.get());
    return viewItem ? dynamic_cast<ScrollView*>(viewItem->view()) : nullptr;
  };
  auto inside = [](const std::shared_ptr<LayoutItem>& item, const View* scrollView) {
    // A size constant has no second item, so null counts as outside. Items owned by the scroll
    // view itself are ruled out too, so relations among them are not moved to the content.
    const View* owner = item ? ViewLayoutEngine::owningView(item.get()) : nullptr;
    return owner && owner != scrollView && owner->isDescendantOfView(scrollView);
  };
  if (ScrollView* s = scrollViewOf(part.second);
      s && isEdge(part.secondAttribute) && inside(part.first, s)) {
    part.second = ViewLayoutEngine::contentGuide(*s);
  }
  if (ScrollView* s = scrollViewOf(part.first);
      s && isEdge(part.firstAttribute) && inside(part.second, s)) {
    part.first = ViewLayoutEngine::contentGuide(*s);
  }
}

std::vector<std::shared_ptr<ViewConstraint>> ConstraintMaker::install() {
  auto& state = view_.layoutState();
  if (mode_ == Mode::kRemake) {
    for (const auto& made : state.made) made->deactivate();
    state.made.clear();
  }
  // Before installing, so that the view's current frame is never held against them.
  view_.setTranslatesAutoresizingMaskIntoConstraints(false);

  // Looks only among constraints that this view's builder recorded and that are still installed. A
  // deactivated one is not revived; the update adds a new one instead.
  auto findInstalled = [&](const LayoutConstraint& candidate) -> std::shared_ptr<LayoutConstraint> {
    for (const auto& made : state.made) {
      for (const auto& part : made->parts_) {
        if (part->hasSameShape(candidate) && ViewLayoutEngine::isInstalled(*part)) return part;
      }
    }
    return nullptr;
  };

  std::vector<std::shared_ptr<ViewConstraint>> result;
  for (const auto& description : descriptions_) {
    ViewConstraint& made = *description->constraint_;
    bool added = false;
    for (const auto& part : description->parts_) {
      auto constraint = LayoutConstraint::create(
          part.first, part.firstAttribute, description->relation_, part.second,
          part.secondAttribute, description->multiplier_, part.constant);
      (void)constraint->setPriority(description->priority_);
      // The priority is set before the search because a constraint of another priority is no
      // match. On a match the fresh candidate is dropped, and the earlier ViewConstraint and this
      // one share the installed object, so a change through either shows in both.
      if (mode_ == Mode::kUpdate) {
        if (auto existing = findInstalled(*constraint)) {
          ViewConstraint::setConstant(*existing, part.constant);
          made.parts_.push_back(std::move(existing));
          continue;
        }
      }
      if (ViewLayoutEngine::install(constraint)) {
        made.parts_.push_back(std::move(constraint));
        added = true;
      }
    }
    // A description that only reused constraints is not recorded, as the earlier record still
    // holds them. Recording it would make state.made grow with every such update.
    if (added) state.made.push_back(description->constraint_);
    result.push_back(description->constraint_);
  }
  return result;
}

}  // namespace ui::layout
