#include "ui/layout/Expression.h"

#include <unordered_map>

namespace ui::layout {

double Expression::value() const {
  double sum = constant_;
  for (const Term& term : terms_) sum += term.value();
  return sum;
}

Expression Expression::reduced() const {
  std::vector<Term> terms;
  std::unordered_map<const void*, size_t> index;
  for (const Term& term : terms_) {
    auto [it, inserted] = index.try_emplace(term.variable.id(), terms.size());
    if (inserted) {
      terms.push_back(term);
    } else {
      terms[it->second].coefficient += term.coefficient;
    }
  }
  std::erase_if(terms, [](const Term& t) { return t.coefficient == 0; });
  return Expression(std::move(terms), constant_);
}

Term operator*(const Variable& variable, double k) { return Term(variable, k); }
Term operator*(double k, const Variable& variable) { return Term(variable, k); }
Term operator/(const Variable& variable, double k) { return Term(variable, 1.0 / k); }
Term operator-(const Variable& variable) { return Term(variable, -1.0); }
Term operator*(const Term& term, double k) { return Term(term.variable, term.coefficient * k); }
Term operator*(double k, const Term& term) { return term * k; }
Term operator/(const Term& term, double k) { return term * (1.0 / k); }
Term operator-(const Term& term) { return term * -1.0; }

Expression operator*(const Expression& e, double k) {
  std::vector<Term> terms;
  terms.reserve(e.terms().size());
  for (const Term& term : e.terms()) terms.push_back(term * k);
  return Expression(std::move(terms), e.constant() * k);
}
Expression operator*(double k, const Expression& e) { return e * k; }
Expression operator/(const Expression& e, double k) { return e * (1.0 / k); }
Expression operator-(const Expression& e) { return e * -1.0; }

Expression operator+(const Expression& a, const Expression& b) {
  std::vector<Term> terms;
  terms.reserve(a.terms().size() + b.terms().size());
  terms.insert(terms.end(), a.terms().begin(), a.terms().end());
  terms.insert(terms.end(), b.terms().begin(), b.terms().end());
  return Expression(std::move(terms), a.constant() + b.constant());
}

Expression operator-(const Expression& a, const Expression& b) { return a + (-b); }

}  // namespace ui::layout
