#include "ui/layout/Constraint.h"

namespace ui::layout {

Constraint::Constraint(const Expression& expression, Relation relation, Strength strength)
    : data_(std::make_shared<const Data>(Data{expression.reduced(), relation, strength})) {}

Constraint Constraint::withStrength(Strength strength) const {
  return Constraint(data_->expression, data_->relation, strength);
}

Constraint operator==(const Expression& lhs, const Expression& rhs) {
  return Constraint(lhs - rhs, Relation::Equal);
}

Constraint operator<=(const Expression& lhs, const Expression& rhs) {
  return Constraint(lhs - rhs, Relation::LessOrEqual);
}

Constraint operator>=(const Expression& lhs, const Expression& rhs) {
  return Constraint(lhs - rhs, Relation::GreaterOrEqual);
}

}  // namespace ui::layout
