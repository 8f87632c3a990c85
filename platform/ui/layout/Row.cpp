#include "ui/layout/Row.h"

#include <algorithm>

#include "ui/layout/Tolerance.h"

namespace ui::layout::detail {

std::vector<Row::Cell>::const_iterator Row::find(Symbol symbol) const {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), symbol,
                             [](const Cell& c, Symbol s) { return c.symbol < s; });
  return it != cells_.end() && it->symbol == symbol ? it : cells_.end();
}

double Row::coefficientFor(Symbol symbol) const {
  auto it = find(symbol);
  return it == cells_.end() ? 0.0 : it->coefficient;
}

void Row::insert(Symbol symbol, double coefficient) {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), symbol,
                             [](const Cell& c, Symbol s) { return c.symbol < s; });
  if (it != cells_.end() && it->symbol == symbol) {
    it->coefficient += coefficient;
    if (Tolerance::nearZero(it->coefficient)) cells_.erase(it);
  } else if (!Tolerance::nearZero(coefficient)) {
    cells_.insert(it, Cell{symbol, coefficient});
  }
}

void Row::insert(const Row& other, double coefficient) {
  constant_ += other.constant_ * coefficient;
  if (other.cells_.size() == 1) {
    insert(other.cells_.front().symbol, other.cells_.front().coefficient * coefficient);
    return;
  }
  // Merged into a buffer kept per thread, whose storage the old cells then take over: rows are
  // combined on every pivot, and this keeps that free of allocations.
  thread_local std::vector<Cell> merged;
  merged.clear();
  merged.reserve(cells_.size() + other.cells_.size());
  auto a = cells_.begin();
  auto b = other.cells_.begin();
  while (a != cells_.end() || b != other.cells_.end()) {
    if (b == other.cells_.end() || (a != cells_.end() && a->symbol < b->symbol)) {
      merged.push_back(*a++);
    } else if (a == cells_.end() || b->symbol < a->symbol) {
      const double c = b->coefficient * coefficient;
      if (!Tolerance::nearZero(c)) merged.push_back(Cell{b->symbol, c});
      ++b;
    } else {
      const double c = a->coefficient + b->coefficient * coefficient;
      if (!Tolerance::nearZero(c)) {
        merged.push_back(Cell{a->symbol, c});
      }
      ++a;
      ++b;
    }
  }
  cells_.swap(merged);
}

void Row::remove(Symbol symbol) {
  auto it = find(symbol);
  if (it != cells_.end()) cells_.erase(it);
}

void Row::reverseSign() {
  constant_ = -constant_;
  for (Cell& cell : cells_) cell.coefficient = -cell.coefficient;
}

void Row::solveFor(Symbol symbol) {
  auto it = find(symbol);
  const double k = -1.0 / it->coefficient;
  cells_.erase(it);
  constant_ *= k;
  for (Cell& cell : cells_) cell.coefficient *= k;
}

void Row::solveFor(Symbol lhs, Symbol rhs) {
  insert(lhs, -1.0);
  solveFor(rhs);
}

bool Row::substitute(Symbol symbol, const Row& row) {
  auto it = find(symbol);
  if (it == cells_.end()) return false;
  const double coefficient = it->coefficient;
  cells_.erase(it);
  insert(row, coefficient);
  return true;
}

}  // namespace ui::layout::detail
