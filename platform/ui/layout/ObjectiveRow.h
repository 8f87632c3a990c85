// The objective to minimise: sum(weight * symbol) with ranked weights. Only the coefficients
// steer the simplex, so the objective's own value is not kept.
#pragma once

#include <vector>

#include "ui/layout/Row.h"
#include "ui/layout/Symbol.h"
#include "ui/layout/SymbolicWeight.h"

namespace ui::layout::detail {

class ObjectiveRow {
 public:
  struct Cell {
    Symbol symbol;
    SymbolicWeight weight;
  };

  const std::vector<Cell>& cells() const { return cells_; }
  // Zero weight for a symbol that is not in the objective.
  SymbolicWeight coefficientFor(Symbol symbol) const;

  // Adds weight * symbol.
  void insert(Symbol symbol, const SymbolicWeight& weight);
  // Adds weight * row's cells.
  void insert(const Row& row, const SymbolicWeight& weight);
  void remove(Symbol symbol);
  // Replaces `symbol` by the row's right-hand side.
  void substitute(Symbol symbol, const Row& row);

  void clear() { cells_.clear(); }

 private:
  std::vector<Cell> cells_;  // sorted by symbol id, no zero weights
};

}  // namespace ui::layout::detail
