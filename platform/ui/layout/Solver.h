// An incremental linear constraint solver (dual/primal simplex over a Cassowary-style tableau).
// Constraints come and go one at a time; each change re-optimises from the current solution, so
// small edits cost little. Every refused request returns its reason and leaves the solver as it
// was. Values reach the variables only in updateVariables().
#pragma once

#include <memory>
#include <optional>

#include "ui/layout/Constraint.h"
#include "ui/layout/LayoutError.h"
#include "ui/layout/Strength.h"
#include "ui/layout/Variable.h"

namespace ui::layout {

class Solver {
 public:
  Solver();
  ~Solver();
  Solver(Solver&&) noexcept;
  Solver& operator=(Solver&&) noexcept;
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // DuplicateConstraint, NonFiniteValue, or UnsatisfiableConstraint for a required constraint
  // that conflicts with the required ones already present.
  [[nodiscard]] std::optional<LayoutError> addConstraint(const Constraint& constraint);
  [[nodiscard]] std::optional<LayoutError> removeConstraint(const Constraint& constraint);
  bool hasConstraint(const Constraint& constraint) const;

  // An edit variable is held at its suggested value with the given (non-required) strength;
  // until the first suggestion, at the value it had when added.
  [[nodiscard]] std::optional<LayoutError> addEditVariable(const Variable& variable,
                                                           Strength strength);
  [[nodiscard]] std::optional<LayoutError> removeEditVariable(const Variable& variable);
  bool hasEditVariable(const Variable& variable) const;
  [[nodiscard]] std::optional<LayoutError> suggestValue(const Variable& variable, double value);

  // Writes the current solution into every variable the solver holds.
  void updateVariables();

  // Forgets every constraint, edit and variable. Variables keep their last values.
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::layout
