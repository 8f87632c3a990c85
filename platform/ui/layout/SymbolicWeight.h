// A cost over strictly ranked priorities: one value per priority present, compared from the
// highest priority down. The objective's coefficients are these, which is what keeps any number
// of lower-priority errors from outweighing a higher-priority one.
#pragma once

#include <vector>

namespace ui::layout::detail {

class SymbolicWeight {
 public:
  SymbolicWeight() = default;
  SymbolicWeight(double priority, double value);

  bool isZero() const { return levels_.empty(); }
  // The sign of the highest priority's value: -1, 0 or 1.
  int sign() const;

  // this += other * k; values that cancel to near zero are dropped.
  void addScaled(const SymbolicWeight& other, double k);
  SymbolicWeight scaled(double k) const;

  // Negative, zero or positive as a is below, equal to or above b, compared level by level.
  static int compare(const SymbolicWeight& a, const SymbolicWeight& b);

 private:
  struct Level {
    double priority;
    double value;
  };

  std::vector<Level> levels_;  // by descending priority, no zero values
};

}  // namespace ui::layout::detail
