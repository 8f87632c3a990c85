// One tableau row `basic = constant + sum(coefficient * symbol)`, or while it is being built,
// `0 = constant + sum(...)`. Cells stay sorted by symbol id, so combining rows is a merge.
#pragma once

#include <vector>

#include "ui/layout/Symbol.h"

namespace ui::layout::detail {

class Row {
 public:
  struct Cell {
    Symbol symbol;
    double coefficient;
  };

  explicit Row(double constant = 0) : constant_(constant) {}

  double constant() const { return constant_; }
  const std::vector<Cell>& cells() const { return cells_; }
  double coefficientFor(Symbol symbol) const;

  void add(double value) { constant_ += value; }
  // Adds coefficient * symbol; a cell that cancels to near zero is dropped.
  void insert(Symbol symbol, double coefficient = 1.0);
  // Adds coefficient * other, constant included.
  void insert(const Row& other, double coefficient = 1.0);
  void remove(Symbol symbol);
  void reverseSign();

  // Turns `0 = ... + a * symbol + ...` into `symbol = ...`; the symbol must be in the row.
  void solveFor(Symbol symbol);
  // Turns `lhs = ... + a * rhs + ...` into `rhs = ... + lhs / a ...`.
  void solveFor(Symbol lhs, Symbol rhs);

  // Replaces `symbol` by the row's right-hand side; false when the symbol is absent.
  bool substitute(Symbol symbol, const Row& row);

 private:
  std::vector<Cell>::const_iterator find(Symbol symbol) const;

  double constant_;
  std::vector<Cell> cells_;
};

}  // namespace ui::layout::detail
