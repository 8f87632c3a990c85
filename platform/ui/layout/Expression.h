// A linear expression: a sum of terms plus a constant. Variables, terms and numbers convert to
// it implicitly, so `x + 2 * y - 10` reads as written; Constraint.h adds ==, <= and >=.
#pragma once

#include <vector>

#include "ui/layout/Term.h"
#include "ui/layout/Variable.h"

namespace ui::layout {

class Expression {
 public:
  Expression(double constant = 0) : constant_(constant) {}
  Expression(const Variable& variable) : terms_{Term(variable)} {}
  Expression(const Term& term) : terms_{term} {}
  Expression(std::vector<Term> terms, double constant)
      : terms_(std::move(terms)), constant_(constant) {}

  const std::vector<Term>& terms() const { return terms_; }
  double constant() const { return constant_; }

  // Evaluated with the variables' current values.
  double value() const;

  // The same expression with one term per variable, in first-seen order, and no zero
  // coefficients: x + y - x becomes y.
  Expression reduced() const;

 private:
  std::vector<Term> terms_;
  double constant_ = 0;
};

Term operator*(const Variable& variable, double k);
Term operator*(double k, const Variable& variable);
Term operator/(const Variable& variable, double k);
Term operator-(const Variable& variable);
Term operator*(const Term& term, double k);
Term operator*(double k, const Term& term);
Term operator/(const Term& term, double k);
Term operator-(const Term& term);

Expression operator*(const Expression& e, double k);
Expression operator*(double k, const Expression& e);
Expression operator/(const Expression& e, double k);
Expression operator-(const Expression& e);
Expression operator+(const Expression& a, const Expression& b);
Expression operator-(const Expression& a, const Expression& b);

}  // namespace ui::layout
