// Why a solver or layout-engine request was refused. A refused request changes nothing.
#pragma once

namespace ui::layout {

enum class LayoutError {
  UnsatisfiableConstraint,  // a required constraint conflicts with the required ones present
  DuplicateConstraint,      // the constraint is already in the solver
  UnknownConstraint,        // removing a constraint the solver does not hold
  DuplicateEditVariable,
  UnknownEditVariable,
  RequiredEditStrength,  // edits must be able to yield, so they cannot be required
  NonFiniteValue,        // NaN or infinity in a coefficient, constant or suggested value
  InvalidAttributes,     // a layout constraint without a first item, or mixing axes
  ItemInAnotherEngine,   // a layout item takes part in one engine at a time
  InternalError,         // the tableau reached a state the algorithm rules out
};

const char* describe(LayoutError error);

}  // namespace ui::layout
