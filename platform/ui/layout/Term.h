// One coefficient times one variable, the building block of an Expression.
#pragma once

#include <utility>

#include "ui/layout/Variable.h"

namespace ui::layout {

struct Term {
  explicit Term(Variable variable, double coefficient = 1.0)
      : variable(std::move(variable)), coefficient(coefficient) {}

  double value() const { return coefficient * variable.value(); }

  Variable variable;
  double coefficient;
};

}  // namespace ui::layout
