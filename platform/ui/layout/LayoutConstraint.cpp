#include "ui/layout/LayoutConstraint.h"

#include <cmath>

#include "ui/layout/LayoutEngine.h"
#include "ui/layout/Strength.h"

namespace ui::layout {

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(
    const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute, Relation relation,
    const std::shared_ptr<LayoutItem>& secondItem, LayoutAttribute secondAttribute,
    double multiplier, double constant) {
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  c->firstItem_ = firstItem;
  c->firstAttribute_ = firstAttribute;
  c->relation_ = relation;
  c->secondItem_ = secondItem;
  c->hasSecondItem_ = secondItem != nullptr;
  c->secondAttribute_ = secondAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

std::optional<LayoutError> LayoutConstraint::change(double& field, double value) {
  auto engine = engine_.lock();
  const double old = field;
  field = value;
  if (!engine || old == value) return std::nullopt;
  auto error = engine->reinstall(*this);
  if (error) field = old;
  return error;
}

std::optional<LayoutError> LayoutConstraint::setConstant(double constant) {
  return change(constant_, constant);
}

std::optional<LayoutError> LayoutConstraint::setMultiplier(double multiplier) {
  return change(multiplier_, multiplier);
}

std::optional<LayoutError> LayoutConstraint::setPriority(double priority) {
  return change(priority_, Strength::priority(priority).priority());
}

bool LayoutConstraint::hasSameShape(const LayoutConstraint& other) const {
  auto sameItem = [](const std::weak_ptr<LayoutItem>& a, const std::weak_ptr<LayoutItem>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  };
  return sameItem(firstItem_, other.firstItem_) && firstAttribute_ == other.firstAttribute_ &&
         relation_ == other.relation_ && sameItem(secondItem_, other.secondItem_) &&
         secondAttribute_ == other.secondAttribute_ && multiplier_ == other.multiplier_ &&
         priority_ == other.priority_;
}

std::optional<Constraint> LayoutConstraint::solverConstraint(LayoutError* error) const {
  auto fail = [&](LayoutError e) -> std::optional<Constraint> {
    if (error) *error = e;
    return std::nullopt;
  };
  auto first = firstItem_.lock();
  if (!first || firstAttribute_ == LayoutAttribute::NotAnAttribute) {
    return fail(LayoutError::InvalidAttributes);
  }
  if (!std::isfinite(constant_) || !std::isfinite(multiplier_)) {
    return fail(LayoutError::NonFiniteValue);
  }
  Expression rhs(constant_);
  if (hasSecondItem_) {
    auto second = secondItem_.lock();
    if (!second || !LayoutAttributes::canRelate(firstAttribute_, secondAttribute_)) {
      return fail(LayoutError::InvalidAttributes);
    }
    rhs = second->expressionFor(secondAttribute_) * multiplier_ + constant_;
  }
  return Constraint(first->expressionFor(firstAttribute_) - rhs, relation_,
                    Strength::priority(priority_));
}

}  // namespace ui::layout
