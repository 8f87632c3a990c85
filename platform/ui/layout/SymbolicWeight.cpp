#include "ui/layout/SymbolicWeight.h"

#include "ui/layout/Tolerance.h"

namespace ui::layout::detail {

SymbolicWeight::SymbolicWeight(double priority, double value) {
  if (!Tolerance::nearZero(value)) levels_.push_back(Level{priority, value});
}

int SymbolicWeight::sign() const {
  if (levels_.empty()) return 0;
  return levels_.front().value < 0 ? -1 : 1;
}

void SymbolicWeight::addScaled(const SymbolicWeight& other, double k) {
  if (other.levels_.size() == 1 && levels_.size() == 1 &&
      levels_.front().priority == other.levels_.front().priority) {
    // The common case: one priority on both sides, no allocation.
    levels_.front().value += other.levels_.front().value * k;
    if (Tolerance::nearZero(levels_.front().value)) levels_.clear();
    return;
  }
  std::vector<Level> merged;
  merged.reserve(levels_.size() + other.levels_.size());
  auto a = levels_.begin();
  auto b = other.levels_.begin();
  while (a != levels_.end() || b != other.levels_.end()) {
    if (b == other.levels_.end() || (a != levels_.end() && a->priority > b->priority)) {
      merged.push_back(*a++);
    } else if (a == levels_.end() || b->priority > a->priority) {
      const double v = b->value * k;
      if (!Tolerance::nearZero(v)) merged.push_back(Level{b->priority, v});
      ++b;
    } else {
      const double v = a->value + b->value * k;
      if (!Tolerance::nearZero(v)) merged.push_back(Level{a->priority, v});
      ++a;
      ++b;
    }
  }
  levels_.swap(merged);
}

SymbolicWeight SymbolicWeight::scaled(double k) const {
  SymbolicWeight result;
  result.addScaled(*this, k);
  return result;
}

int SymbolicWeight::compare(const SymbolicWeight& a, const SymbolicWeight& b) {
  auto i = a.levels_.begin();
  auto j = b.levels_.begin();
  while (i != a.levels_.end() || j != b.levels_.end()) {
    double difference;
    if (j == b.levels_.end() || (i != a.levels_.end() && i->priority > j->priority)) {
      difference = (i++)->value;
    } else if (i == a.levels_.end() || j->priority > i->priority) {
      difference = -(j++)->value;
    } else {
      difference = (i++)->value - (j++)->value;
    }
    if (!Tolerance::nearZero(difference)) return difference < 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace ui::layout::detail
