// How hard the solver tries to satisfy a constraint. Required constraints must hold; every other
// strength is a priority in [1, 1000) and priorities are strictly ranked: the solver first
// minimises the errors of the highest priority present, and only then looks at lower ones, so no
// number of lower-priority constraints can outvote a higher one. Within one priority the errors
// add up.
#pragma once

namespace ui::layout {

class Strength {
 public:
  static constexpr double kRequiredPriority = 1000;
  static constexpr double kLowestPriority = 1;

  static constexpr Strength required() { return Strength(kRequiredPriority); }
  // Priorities at or above 1000 are required; lower ones (and NaN) are raised to 1.
  static constexpr Strength priority(double p) {
    if (p >= kRequiredPriority) return required();
    return Strength(p >= kLowestPriority ? p : kLowestPriority);
  }

  constexpr bool isRequired() const { return priority_ >= kRequiredPriority; }
  constexpr double priority() const { return priority_; }

  friend constexpr bool operator==(Strength, Strength) = default;

 private:
  constexpr explicit Strength(double p) : priority_(p) {}

  double priority_;
};

}  // namespace ui::layout
