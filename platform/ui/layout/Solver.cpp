#include "ui/layout/Solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/layout/ObjectiveRow.h"
#include "ui/layout/Row.h"
#include "ui/layout/Symbol.h"
#include "ui/layout/SymbolicWeight.h"
#include "ui/layout/Tolerance.h"

namespace ui::layout {

using detail::ObjectiveRow;
using detail::Row;
using detail::Symbol;
using detail::SymbolHash;
using detail::SymbolicWeight;
using detail::Tolerance;

namespace {

// The columns a constraint added: `marker` identifies its row for removal (slack, dummy or the
// positive error); `other` is the second error column of a non-required constraint.
struct Tag {
  Symbol marker;
  Symbol other;
};

struct ConstraintRecord {
  Constraint constraint;
  Tag tag;
};

struct VariableRecord {
  Variable variable;
  Symbol symbol;
  int references = 0;  // constraints that mention it
};

struct EditRecord {
  Constraint constraint;
  Tag tag;
  double constant;
};

SymbolicWeight weightOf(Strength strength) { return SymbolicWeight(strength.priority(), 1.0); }

bool isFinite(const Expression& expression) {
  if (!std::isfinite(expression.constant())) return false;
  return std::all_of(expression.terms().begin(), expression.terms().end(),
                     [](const Term& t) { return std::isfinite(t.coefficient); });
}

// Ratio-test comparison with Bland's tie break on the lower symbol id.
bool betterCandidate(double ratio, Symbol symbol, double bestRatio, Symbol best) {
  if (!best.isValid() || ratio < bestRatio - Tolerance::kEpsilon) return true;
  return ratio <= bestRatio + Tolerance::kEpsilon && symbol < best;
}

}  // namespace

struct Solver::Impl {
  std::unordered_map<const void*, ConstraintRecord> constraints;
  std::unordered_map<const void*, VariableRecord> variables;
  std::unordered_map<const void*, EditRecord> edits;
  std::unordered_map<Symbol, Row, SymbolHash> rows;
  ObjectiveRow objective;
  std::unique_ptr<Row> artificial;  // only while a constraint is added through phase one
  std::vector<Symbol> infeasible;   // basic restricted symbols that went negative
  uint64_t lastId = 0;

  Symbol newSymbol(Symbol::Kind kind) { return Symbol{++lastId, kind}; }

  Symbol symbolFor(const Variable& variable) {
    auto [it, inserted] = variables.try_emplace(variable.id(), VariableRecord{variable, {}, 0});
    if (inserted) it->second.symbol = newSymbol(Symbol::Kind::External);
    return it->second.symbol;
  }

  // A variable no constraint mentions leaves the tableau. As a basic symbol its row defines it
  // and nothing else; as a parameter it appears in no row once its constraints are gone.
  void releaseVariables(const Expression& expression, bool counted) {
    for (const Term& term : expression.terms()) {
      auto it = variables.find(term.variable.id());
      if (it == variables.end()) continue;
      if (counted) --it->second.references;
      if (it->second.references > 0) continue;
      rows.erase(it->second.symbol);
      objective.remove(it->second.symbol);
      variables.erase(it);
    }
  }

  // The constraint as a row over the current parameters, with its slack, dummy or error
  // columns; the objective gains the error columns. The constant comes out non-negative.
  Row createRow(const Constraint& constraint, Tag& tag) {
    const Expression& expression = constraint.expression();
    Row row(expression.constant());
    for (const Term& term : expression.terms()) {
      const Symbol symbol = symbolFor(term.variable);
      auto it = rows.find(symbol);
      if (it != rows.end()) {
        row.insert(it->second, term.coefficient);
      } else {
        row.insert(symbol, term.coefficient);
      }
    }
    const bool required = constraint.strength().isRequired();
    switch (constraint.relation()) {
      case Relation::LessOrEqual:
      case Relation::GreaterOrEqual: {
        const double sign = constraint.relation() == Relation::LessOrEqual ? 1.0 : -1.0;
        tag.marker = newSymbol(Symbol::Kind::Slack);
        row.insert(tag.marker, sign);
        if (!required) {
          tag.other = newSymbol(Symbol::Kind::Error);
          row.insert(tag.other, -sign);
          objective.insert(tag.other, weightOf(constraint.strength()));
        }
        break;
      }
      case Relation::Equal:
        if (required) {
          tag.marker = newSymbol(Symbol::Kind::Dummy);
          row.insert(tag.marker);
        } else {
          // expression = plus - minus, both non-negative.
          tag.marker = newSymbol(Symbol::Kind::Error);
          tag.other = newSymbol(Symbol::Kind::Error);
          row.insert(tag.marker, -1.0);
          row.insert(tag.other, 1.0);
          objective.insert(tag.marker, weightOf(constraint.strength()));
          objective.insert(tag.other, weightOf(constraint.strength()));
        }
        break;
    }
    if (row.constant() < 0) row.reverseSign();
    return row;
  }

  // A user variable if there is one (it is unrestricted, so any value is feasible), preferably
  // one new to the tableau (ids above `fresh`); else a new slack or error column that can enter
  // with a non-negative value.
  static Symbol chooseSubject(const Row& row, const Tag& tag, uint64_t fresh) {
    Symbol external;
    for (const Row::Cell& cell : row.cells()) {
      if (cell.symbol.kind != Symbol::Kind::External) continue;
      if (cell.symbol.id > fresh) return cell.symbol;
      if (!external.isValid()) external = cell.symbol;
    }
    if (external.isValid()) return external;
    if (tag.marker.isPivotable() && row.coefficientFor(tag.marker) < 0) return tag.marker;
    if (tag.other.isPivotable() && row.coefficientFor(tag.other) < 0) return tag.other;
    return {};
  }

  static bool allDummies(const Row& row) {
    return std::all_of(row.cells().begin(), row.cells().end(),
                       [](const Row::Cell& c) { return c.symbol.kind == Symbol::Kind::Dummy; });
  }

  void substitute(Symbol symbol, const Row& row) {
    for (auto& [basic, other] : rows) {
      if (other.substitute(symbol, row) && basic.isRestricted() &&
          other.constant() < -Tolerance::kEpsilon) {
        infeasible.push_back(basic);
      }
    }
    objective.substitute(symbol, row);
    if (artificial) artificial->substitute(symbol, row);
  }

  void pivot(Symbol leaving, Symbol entering) {
    auto node = rows.extract(leaving);
    Row row = std::move(node.mapped());
    row.solveFor(leaving, entering);
    substitute(entering, row);
    rows.emplace(entering, std::move(row));
  }

  // The minimum-ratio row that keeps every restricted basic symbol non-negative when `entering`
  // grows, with the ratio (how far it may grow); ties go to the lowest id (Bland's rule).
  Symbol leavingRowFor(Symbol entering, double& ratioOut) const {
    Symbol best;
    double bestRatio = std::numeric_limits<double>::infinity();
    for (const auto& [basic, row] : rows) {
      if (!basic.isRestricted()) continue;
      const double c = row.coefficientFor(entering);
      if (c >= 0) continue;
      const double ratio = -row.constant() / c;
      if (betterCandidate(ratio, basic, bestRatio, best)) {
        best = basic;
        bestRatio = ratio;
      }
    }
    ratioOut = bestRatio;
    return best;
  }

  // Entering columns are chosen by steepest cost, which needs few pivots. Pivots that move
  // nothing (ratio zero) are where simplex can cycle, so after a run of them the choice falls
  // back to Bland's rule (lowest-id improving column, lowest-id leaving row), which cannot
  // cycle, until the objective moves again.
  static constexpr int kDegenerateRunBeforeBland = 16;

  Symbol objectiveEntering(bool bland) const {
    const SymbolicWeight* steepest = nullptr;
    Symbol entering;
    for (const ObjectiveRow::Cell& cell : objective.cells()) {
      if (!cell.symbol.isPivotable() || cell.weight.sign() >= 0) continue;
      if (bland) return cell.symbol;
      if (!steepest || SymbolicWeight::compare(cell.weight, *steepest) < 0) {
        steepest = &cell.weight;
        entering = cell.symbol;
      }
    }
    return entering;
  }

  Symbol artificialEntering(bool bland) const {
    double steepest = 0;
    Symbol entering;
    for (const Row::Cell& cell : artificial->cells()) {
      if (!cell.symbol.isPivotable() || cell.coefficient >= 0) continue;
      if (bland) return cell.symbol;
      if (cell.coefficient < steepest) {
        steepest = cell.coefficient;
        entering = cell.symbol;
      }
    }
    return entering;
  }

  // Counts a run of degenerate pivots; true once Bland's rule should take over.
  static bool degenerateRun(int& run, double ratio) {
    run = ratio <= Tolerance::kEpsilon ? run + 1 : 0;
    return run >= kDegenerateRunBeforeBland;
  }

  // Primal simplex on the ranked objective.
  std::optional<LayoutError> optimizeObjective() {
    int run = 0;
    bool bland = false;
    for (;;) {
      const Symbol entering = objectiveEntering(bland);
      if (!entering.isValid()) return std::nullopt;
      double ratio;
      const Symbol leaving = leavingRowFor(entering, ratio);
      if (!leaving.isValid()) return LayoutError::InternalError;  // unbounded: cannot happen
      bland = degenerateRun(run, ratio);
      pivot(leaving, entering);
    }
  }

  // Phase one for a row with no usable subject: minimise an artificial variable standing for
  // the row. It reaches zero exactly when the constraint can hold with the others.
  bool addWithArtificialVariable(const Row& row) {
    const Symbol art = newSymbol(Symbol::Kind::Slack);
    rows.emplace(art, row);
    artificial = std::make_unique<Row>(row);
    int run = 0;
    bool bland = false;
    for (;;) {
      const Symbol entering = artificialEntering(bland);
      if (!entering.isValid()) break;
      double ratio;
      const Symbol leaving = leavingRowFor(entering, ratio);
      if (!leaving.isValid()) break;
      bland = degenerateRun(run, ratio);
      pivot(leaving, entering);
    }
    const bool satisfiable = Tolerance::nearZero(artificial->constant());
    artificial.reset();

    auto it = rows.find(art);
    if (!satisfiable) {
      // The artificial variable is basic with a positive value; dropping its row leaves an
      // equivalent tableau of the constraints that were there before.
      rows.erase(it);
      return false;
    }
    if (it != rows.end()) {
      Row artRow = std::move(it->second);
      rows.erase(it);
      Symbol entering;
      for (const Row::Cell& cell : artRow.cells()) {
        if (cell.symbol.isPivotable()) {
          entering = cell.symbol;
          break;
        }
      }
      // Only dummies left: the new row restates what the tableau already holds.
      if (!entering.isValid()) return true;
      artRow.solveFor(art, entering);
      substitute(entering, artRow);
      rows.emplace(entering, std::move(artRow));
    }
    for (auto& [basic, r] : rows) r.remove(art);
    objective.remove(art);
    return true;
  }

  // Dual simplex after edits moved constants: restores feasibility while keeping the
  // objective optimal. Leaving: the lowest-id negative row; entering: the minimum cost ratio,
  // ties to the lowest id.
  std::optional<LayoutError> dualOptimize() {
    while (!infeasible.empty()) {
      auto lowest = std::min_element(infeasible.begin(), infeasible.end());
      const Symbol leaving = *lowest;
      infeasible.erase(lowest);
      auto it = rows.find(leaving);
      if (it == rows.end() || it->second.constant() >= -Tolerance::kEpsilon) continue;
      Symbol entering;
      SymbolicWeight bestRatio;
      for (const Row::Cell& cell : it->second.cells()) {
        if (!cell.symbol.isPivotable() || cell.coefficient <= 0) continue;
        SymbolicWeight ratio = objective.coefficientFor(cell.symbol).scaled(1.0 / cell.coefficient);
        if (!entering.isValid() || SymbolicWeight::compare(ratio, bestRatio) < 0) {
          entering = cell.symbol;
          bestRatio = std::move(ratio);
        }
      }
      if (!entering.isValid()) {
        infeasible.clear();
        return LayoutError::InternalError;
      }
      pivot(leaving, entering);
    }
    return std::nullopt;
  }

  void removeErrorEffects(Symbol error, Strength strength) {
    const SymbolicWeight weight = weightOf(strength).scaled(-1.0);
    auto it = rows.find(error);
    if (it != rows.end()) {
      objective.insert(it->second, weight);
    } else {
      objective.insert(error, weight);
    }
  }

  // The row to pivot a non-basic marker into before dropping it: prefer rows that stay
  // feasible (restricted with negative coefficient, minimum ratio), then restricted rows with a
  // positive coefficient, then unrestricted ones.
  Symbol markerLeavingRow(Symbol marker) const {
    Symbol first, second, third;
    double firstRatio = std::numeric_limits<double>::infinity();
    double secondRatio = firstRatio;
    for (const auto& [basic, row] : rows) {
      const double c = row.coefficientFor(marker);
      if (c == 0) continue;
      if (!basic.isRestricted()) {
        if (!third.isValid() || basic < third) third = basic;
      } else if (c < 0) {
        const double ratio = -row.constant() / c;
        if (betterCandidate(ratio, basic, firstRatio, first)) {
          first = basic;
          firstRatio = ratio;
        }
      } else {
        const double ratio = row.constant() / c;
        if (betterCandidate(ratio, basic, secondRatio, second)) {
          second = basic;
          secondRatio = ratio;
        }
      }
    }
    return first.isValid() ? first : second.isValid() ? second : third;
  }

  std::optional<LayoutError> add(const Constraint& constraint) {
    if (constraints.contains(constraint.id())) return LayoutError::DuplicateConstraint;
    if (!isFinite(constraint.expression())) return LayoutError::NonFiniteValue;

    Tag tag;
    const uint64_t fresh = lastId;
    Row row = createRow(constraint, tag);
    Symbol subject = chooseSubject(row, tag, fresh);
    if (!subject.isValid() && allDummies(row)) {
      if (!Tolerance::nearZero(row.constant())) {
        releaseVariables(constraint.expression(), false);
        return LayoutError::UnsatisfiableConstraint;
      }
      subject = tag.marker;
    }
    if (subject.isValid()) {
      row.solveFor(subject);
      // A variable new to the tableau is in no other row (nor in the objective, which holds
      // only the solver's own columns), so the sweep can be skipped.
      if (subject.kind != Symbol::Kind::External || subject.id <= fresh) substitute(subject, row);
      rows.emplace(subject, std::move(row));
    } else if (!addWithArtificialVariable(row)) {
      // Phase one pivoted the old constraints among themselves; put their optimum back.
      releaseVariables(constraint.expression(), false);
      infeasible.clear();
      if (auto error = optimizeObjective()) return error;
      return LayoutError::UnsatisfiableConstraint;
    }
    constraints.emplace(constraint.id(), ConstraintRecord{constraint, tag});
    for (const Term& term : constraint.expression().terms()) {
      ++variables.at(term.variable.id()).references;
    }
    infeasible.clear();
    return optimizeObjective();
  }

  std::optional<LayoutError> remove(const Constraint& constraint) {
    auto found = constraints.find(constraint.id());
    if (found == constraints.end()) return LayoutError::UnknownConstraint;
    const ConstraintRecord record = std::move(found->second);
    constraints.erase(found);

    const Tag& tag = record.tag;
    const Strength strength = record.constraint.strength();
    if (tag.marker.kind == Symbol::Kind::Error) removeErrorEffects(tag.marker, strength);
    if (tag.other.kind == Symbol::Kind::Error) removeErrorEffects(tag.other, strength);

    if (!rows.erase(tag.marker)) {
      // A marker absent from every row belongs to a constraint the others already implied.
      const Symbol leaving = markerLeavingRow(tag.marker);
      if (leaving.isValid()) {
        pivot(leaving, tag.marker);
        rows.erase(tag.marker);
      }
    }
    infeasible.clear();
    auto error = optimizeObjective();
    releaseVariables(record.constraint.expression(), true);
    return error;
  }

  std::optional<LayoutError> suggest(EditRecord& edit, double value) {
    const double delta = value - edit.constant;
    edit.constant = value;
    // The edit row reads `variable - constant = plus - minus`; moving the constant by delta is
    // the substitution plus -> plus + delta wherever the plus column appears.
    const Symbol plus = edit.tag.marker;
    const Symbol minus = edit.tag.other;
    infeasible.clear();
    if (auto it = rows.find(plus); it != rows.end()) {
      it->second.add(-delta);
      if (it->second.constant() < -Tolerance::kEpsilon) infeasible.push_back(plus);
    } else if (auto it = rows.find(minus); it != rows.end()) {
      it->second.add(delta);
      if (it->second.constant() < -Tolerance::kEpsilon) infeasible.push_back(minus);
    } else {
      for (auto& [basic, row] : rows) {
        const double c = row.coefficientFor(plus);
        if (c == 0) continue;
        row.add(c * delta);
        if (basic.isRestricted() && row.constant() < -Tolerance::kEpsilon) {
          infeasible.push_back(basic);
        }
      }
    }
    return dualOptimize();
  }
};

Solver::Solver() : impl_(std::make_unique<Impl>()) {}
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

std::optional<LayoutError> Solver::addConstraint(const Constraint& constraint) {
  return impl_->add(constraint);
}

std::optional<LayoutError> Solver::removeConstraint(const Constraint& constraint) {
  return impl_->remove(constraint);
}

bool Solver::hasConstraint(const Constraint& constraint) const {
  return impl_->constraints.contains(constraint.id());
}

std::optional<LayoutError> Solver::addEditVariable(const Variable& variable, Strength strength) {
  if (impl_->edits.contains(variable.id())) return LayoutError::DuplicateEditVariable;
  if (strength.isRequired()) return LayoutError::RequiredEditStrength;
  const double start = std::isfinite(variable.value()) ? variable.value() : 0.0;
  Constraint constraint(Expression(variable) - start, Relation::Equal, strength);
  if (auto error = impl_->add(constraint)) return error;
  const Tag tag = impl_->constraints.at(constraint.id()).tag;
  impl_->edits.emplace(variable.id(), EditRecord{constraint, tag, start});
  return std::nullopt;
}

std::optional<LayoutError> Solver::removeEditVariable(const Variable& variable) {
  auto it = impl_->edits.find(variable.id());
  if (it == impl_->edits.end()) return LayoutError::UnknownEditVariable;
  const Constraint constraint = it->second.constraint;
  impl_->edits.erase(it);
  return impl_->remove(constraint);
}

bool Solver::hasEditVariable(const Variable& variable) const {
  return impl_->edits.contains(variable.id());
}

std::optional<LayoutError> Solver::suggestValue(const Variable& variable, double value) {
  auto it = impl_->edits.find(variable.id());
  if (it == impl_->edits.end()) return LayoutError::UnknownEditVariable;
  if (!std::isfinite(value)) return LayoutError::NonFiniteValue;
  return impl_->suggest(it->second, value);
}

void Solver::updateVariables() {
  for (const auto& [id, record] : impl_->variables) {
    auto it = impl_->rows.find(record.symbol);
    const double value = it == impl_->rows.end() ? 0.0 : it->second.constant();
    // No -0 or rounding dust in frames.
    record.variable.setValue(Tolerance::nearZero(value) ? 0.0 : value);
  }
}

void Solver::reset() { impl_ = std::make_unique<Impl>(); }

}  // namespace ui::layout
