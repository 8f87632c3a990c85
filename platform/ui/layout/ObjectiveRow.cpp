#include "ui/layout/ObjectiveRow.h"

#include <algorithm>

namespace ui::layout::detail {
namespace {

template <typename Cells>
auto lowerBound(Cells& cells, Symbol symbol) {
  return std::lower_bound(cells.begin(), cells.end(), symbol,
                          [](const ObjectiveRow::Cell& c, Symbol s) { return c.symbol < s; });
}

}  // namespace

SymbolicWeight ObjectiveRow::coefficientFor(Symbol symbol) const {
  auto it = lowerBound(cells_, symbol);
  return it != cells_.end() && it->symbol == symbol ? it->weight : SymbolicWeight();
}

void ObjectiveRow::insert(Symbol symbol, const SymbolicWeight& weight) {
  auto it = lowerBound(cells_, symbol);
  if (it != cells_.end() && it->symbol == symbol) {
    it->weight.addScaled(weight, 1.0);
    if (it->weight.isZero()) cells_.erase(it);
  } else if (!weight.isZero()) {
    cells_.insert(it, Cell{symbol, weight});
  }
}

void ObjectiveRow::insert(const Row& row, const SymbolicWeight& weight) {
  std::vector<Cell> merged;
  merged.reserve(cells_.size() + row.cells().size());
  auto a = cells_.begin();
  auto b = row.cells().begin();
  const auto aEnd = cells_.end();
  const auto bEnd = row.cells().end();
  while (a != aEnd || b != bEnd) {
    if (b == bEnd || (a != aEnd && a->symbol < b->symbol)) {
      merged.push_back(std::move(*a++));
    } else if (a == aEnd || b->symbol < a->symbol) {
      SymbolicWeight w = weight.scaled(b->coefficient);
      if (!w.isZero()) merged.push_back(Cell{b->symbol, std::move(w)});
      ++b;
    } else {
      a->weight.addScaled(weight, b->coefficient);
      if (!a->weight.isZero()) merged.push_back(std::move(*a));
      ++a;
      ++b;
    }
  }
  cells_.swap(merged);
}

void ObjectiveRow::remove(Symbol symbol) {
  auto it = lowerBound(cells_, symbol);
  if (it != cells_.end() && it->symbol == symbol) cells_.erase(it);
}

void ObjectiveRow::substitute(Symbol symbol, const Row& row) {
  auto it = lowerBound(cells_, symbol);
  if (it == cells_.end() || !(it->symbol == symbol)) return;
  SymbolicWeight weight = std::move(it->weight);
  cells_.erase(it);
  insert(row, weight);
}

}  // namespace ui::layout::detail
