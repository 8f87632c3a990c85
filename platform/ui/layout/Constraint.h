// A linear relation `expression RELATION 0` with a strength. A constraint is a shared handle:
// copies are the same constraint to the solver, while two constraints built from equal
// expressions are different ones.
#pragma once

#include <memory>

#include "ui/layout/Expression.h"
#include "ui/layout/Strength.h"

namespace ui::layout {

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

class Constraint {
 public:
  // The expression is stored reduced (one term per variable).
  Constraint(const Expression& expression, Relation relation,
             Strength strength = Strength::required());

  const Expression& expression() const { return data_->expression; }
  Relation relation() const { return data_->relation; }
  Strength strength() const { return data_->strength; }

  // A new constraint with the same relation and another strength.
  Constraint withStrength(Strength strength) const;

  bool isSame(const Constraint& other) const { return data_ == other.data_; }
  const void* id() const { return data_.get(); }

 private:
  struct Data {
    Expression expression;
    Relation relation;
    Strength strength;
  };

  std::shared_ptr<const Data> data_;
};

// lhs RELATION rhs, stored as lhs - rhs RELATION 0.
Constraint operator==(const Expression& lhs, const Expression& rhs);
Constraint operator<=(const Expression& lhs, const Expression& rhs);
Constraint operator>=(const Expression& lhs, const Expression& rhs);

}  // namespace ui::layout
