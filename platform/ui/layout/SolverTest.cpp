#include "ui/layout/Solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ui::layout {
namespace {

constexpr double kTol = 1e-6;

Strength priority(double p) { return Strength::priority(p); }

class SolverTest : public ::testing::Test {
 protected:
  void add(const Constraint& c) { ASSERT_EQ(solver.addConstraint(c), std::nullopt); }
  void remove(const Constraint& c) { ASSERT_EQ(solver.removeConstraint(c), std::nullopt); }
  double solved(const Variable& v) {
    solver.updateVariables();
    return v.value();
  }

  Solver solver;
  Variable x{"x"}, y{"y"}, z{"z"};
};

TEST_F(SolverTest, SolvesEqualitiesAndInequalitiesWrittenAsExpressions) {
  add(x + 2 * y - 10 == z);
  add(y == 3);
  add(z >= 20);
  add((x == 0).withStrength(priority(250)));  // pulls x down onto z's bound
  EXPECT_NEAR(solved(x), 24, kTol);
  EXPECT_NEAR(y.value(), 3, kTol);
  EXPECT_NEAR(z.value(), 20, kTol);
}

TEST_F(SolverTest, HigherPrioritiesWinOverAnyNumberOfLowerOnes) {
  struct Case {
    std::string name;
    std::function<std::vector<Constraint>(const Variable&)> constraints;
    double expected;
  };
  const std::vector<Case> cases = {
      {"preferred width yields to a required maximum",
       [](const Variable& w) {
         return std::vector<Constraint>{(w == 300).withStrength(priority(750)), w <= 200};
       },
       200},
      {"preferred width holds inside the required range",
       [](const Variable& w) {
         return std::vector<Constraint>{(w == 150).withStrength(priority(750)), w <= 200};
       },
       150},
      {"one at 751 beats hundreds at 750",
       [](const Variable& w) {
         std::vector<Constraint> cs;
         for (int i = 0; i < 300; ++i) cs.push_back((w == 0).withStrength(priority(750)));
         cs.push_back((w == 100).withStrength(priority(751)));
         return cs;
       },
       100},
      {"errors of one priority add up",
       [](const Variable& w) {
         return std::vector<Constraint>{(w == 0).withStrength(priority(500)),
                                        (w == 0).withStrength(priority(500)),
                                        (w == 30).withStrength(priority(500))};
       },
       0},
      {"a lower priority settles what the higher ones leave open",
       [](const Variable& w) {
         return std::vector<Constraint>{(w >= 10).withStrength(priority(900)),
                                        (w <= 50).withStrength(priority(900)),
                                        (w == 70).withStrength(priority(1))};
       },
       50},
      {"out-of-range priorities clamp: 0 acts as 1, 5000 is required",
       [](const Variable& w) {
         return std::vector<Constraint>{(w == 5).withStrength(priority(0)),
                                        (w == 7).withStrength(priority(2)),
                                        (w <= 6).withStrength(priority(5000))};
       },
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solver s;
    Variable w("w");
    for (const Constraint& constraint : c.constraints(w)) {
      ASSERT_EQ(s.addConstraint(constraint), std::nullopt);
    }
    s.updateVariables();
    EXPECT_NEAR(w.value(), c.expected, kTol);
  }
}

TEST_F(SolverTest, EditedVariableDragsItsDependentsWithinRequiredBounds) {
  Variable left("left"), right("right");
  add(right == left + 40);
  add(left >= 0);
  add(right <= 100);
  add((left == 10).withStrength(priority(1)));
  EXPECT_NEAR(solved(left), 10, kTol);

  ASSERT_EQ(solver.addEditVariable(left, priority(999)), std::nullopt);
  EXPECT_TRUE(solver.hasEditVariable(left));
  // Adding the edit holds the current value; it moves nothing by itself.
  EXPECT_NEAR(solved(left), 10, kTol);

  const struct {
    double suggested, left, right;
  } drags[] = {{30, 30, 70}, {90, 60, 100}, {-20, 0, 40}, {45.5, 45.5, 85.5}, {45.5, 45.5, 85.5}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.suggested);
    ASSERT_EQ(solver.suggestValue(left, d.suggested), std::nullopt);
    EXPECT_NEAR(solved(left), d.left, kTol);
    EXPECT_NEAR(right.value(), d.right, kTol);
  }

  ASSERT_EQ(solver.removeEditVariable(left), std::nullopt);
  EXPECT_FALSE(solver.hasEditVariable(left));
  EXPECT_NEAR(solved(left), 10, kTol);  // the weak preference is all that is left
}

TEST_F(SolverTest, EditsOnSeveralVariablesCompeteByPriority) {
  add(x + y == 100);
  ASSERT_EQ(solver.addEditVariable(x, priority(900)), std::nullopt);
  ASSERT_EQ(solver.addEditVariable(y, priority(500)), std::nullopt);
  ASSERT_EQ(solver.suggestValue(x, 70), std::nullopt);
  ASSERT_EQ(solver.suggestValue(y, 70), std::nullopt);
  EXPECT_NEAR(solved(x), 70, kTol);
  EXPECT_NEAR(y.value(), 30, kTol);
  ASSERT_EQ(solver.removeEditVariable(x), std::nullopt);
  EXPECT_NEAR(solved(y), 70, kTol);
  EXPECT_NEAR(x.value(), 30, kTol);
}

TEST_F(SolverTest, RemovingConstraintsRestoresEarlierSolutions) {
  const Constraint sum = x + y == 50;
  add((x == 10).withStrength(priority(300)));
  add((y == 10).withStrength(priority(200)));
  add(sum);
  EXPECT_NEAR(solved(x), 10, kTol);
  EXPECT_NEAR(y.value(), 40, kTol);

  const Constraint preferY = (y == 20).withStrength(priority(400));
  add(preferY);
  EXPECT_NEAR(solved(x), 30, kTol);
  const Constraint floorX = x >= 25;
  add(floorX);
  EXPECT_NEAR(solved(x), 30, kTol);
  remove(preferY);
  EXPECT_NEAR(solved(x), 25, kTol);
  EXPECT_NEAR(y.value(), 25, kTol);
  remove(floorX);
  EXPECT_NEAR(solved(x), 10, kTol);
  EXPECT_NEAR(y.value(), 40, kTol);
  remove(sum);
  EXPECT_NEAR(solved(x), 10, kTol);
  EXPECT_NEAR(y.value(), 10, kTol);
  EXPECT_FALSE(solver.hasConstraint(sum));
  // A removed constraint can come back.
  add(sum);
  EXPECT_NEAR(solved(y), 40, kTol);
}

TEST_F(SolverTest, UnsatisfiableRequiredConstraintIsRefusedAndChangesNothing) {
  const struct {
    std::string name;
    std::function<Constraint(const Variable&, const Variable&)> make;
  } conflicts[] = {
      {"equality against a fixed value", [](auto& x, auto&) { return x == 20; }},
      {"inequality against two fixed rows", [](auto& x, auto& y) { return y <= x; }},
      {"inequality on a fixed value", [](auto& x, auto&) { return x <= 5; }},
      {"false constant equality", [](auto&, auto&) { return Constraint(1, Relation::Equal); }},
      {"false constant inequality",
       [](auto&, auto&) { return Constraint(1, Relation::LessOrEqual); }},
  };
  for (const auto& conflict : conflicts) {
    SCOPED_TRACE(conflict.name);
    Solver s;
    Variable x("x"), y("y");
    const Constraint fixX = x == 10;
    const Constraint gap = y >= x + 5;
    ASSERT_EQ(s.addConstraint(fixX), std::nullopt);
    ASSERT_EQ(s.addConstraint(gap), std::nullopt);
    ASSERT_EQ(s.addConstraint((y == 100).withStrength(priority(100))), std::nullopt);
    ASSERT_EQ(s.addConstraint((y == 0).withStrength(priority(200))), std::nullopt);
    s.updateVariables();
    ASSERT_NEAR(y.value(), 15, kTol);

    const Constraint bad = conflict.make(x, y);
    EXPECT_EQ(s.addConstraint(bad), LayoutError::UnsatisfiableConstraint);
    EXPECT_FALSE(s.hasConstraint(bad));
    EXPECT_EQ(s.removeConstraint(bad), LayoutError::UnknownConstraint);
    s.updateVariables();
    EXPECT_NEAR(x.value(), 10, kTol);
    EXPECT_NEAR(y.value(), 15, kTol);
    // The tableau still answers changes correctly.
    ASSERT_EQ(s.removeConstraint(gap), std::nullopt);
    s.updateVariables();
    EXPECT_NEAR(y.value(), 0, kTol);
    ASSERT_EQ(s.removeConstraint(fixX), std::nullopt);
    EXPECT_EQ(s.addConstraint(bad).has_value(), conflict.name.starts_with("false"));
  }
}

TEST_F(SolverTest, MisuseIsAnErrorValue) {
  const Constraint c = x == 1;
  add(c);
  EXPECT_EQ(solver.addConstraint(c), LayoutError::DuplicateConstraint);
  EXPECT_EQ(solver.removeConstraint(x == 1), LayoutError::UnknownConstraint);
  remove(c);
  EXPECT_EQ(solver.removeConstraint(c), LayoutError::UnknownConstraint);

  EXPECT_EQ(solver.addEditVariable(y, Strength::required()), LayoutError::RequiredEditStrength);
  EXPECT_EQ(solver.suggestValue(y, 1), LayoutError::UnknownEditVariable);
  EXPECT_EQ(solver.removeEditVariable(y), LayoutError::UnknownEditVariable);
  ASSERT_EQ(solver.addEditVariable(y, priority(800)), std::nullopt);
  EXPECT_EQ(solver.addEditVariable(y, priority(700)), LayoutError::DuplicateEditVariable);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(solver.suggestValue(y, nan), LayoutError::NonFiniteValue);
  EXPECT_EQ(solver.addConstraint(x * inf == 1), LayoutError::NonFiniteValue);
  EXPECT_EQ(solver.addConstraint(x == nan), LayoutError::NonFiniteValue);
  ASSERT_EQ(solver.suggestValue(y, 4), std::nullopt);
  EXPECT_NEAR(solved(y), 4, kTol);
}

TEST_F(SolverTest, DegenerateAndRedundantInputSolvesAndUnwinds) {
  // Tautologies and repeats of one constraint are accepted and change nothing.
  add(x == x);
  add(Constraint(0, Relation::Equal));
  add(x - x + 3 >= 3);
  std::vector<Constraint> redundant = {x == y, y == z, z == x, x == y};
  for (int i = 0; i < 10; ++i) {
    redundant.push_back(x >= 0);
    redundant.push_back(x <= 0);
  }
  for (const Constraint& c : redundant) add(c);
  add((x == 5).withStrength(priority(10)));
  EXPECT_NEAR(solved(z), 0, kTol);

  // Unwind in an order that repeatedly leaves the vertex degenerate.
  for (size_t i = redundant.size(); i-- > 4;) {
    if (i % 2 == 1) remove(redundant[i]);  // the upper bounds
  }
  EXPECT_NEAR(solved(z), 5, kTol);
  for (size_t i = 0; i < 3; ++i) remove(redundant[i]);
  EXPECT_NEAR(solved(x), 5, kTol);
  EXPECT_NEAR(solved(y), 5, kTol);  // x == y survives as the fourth entry
}

TEST_F(SolverTest, CycleOfInequalitiesTakesTheHighestPriorityWish) {
  // v0 <= v1 <= ... <= v9 <= v0 forces all equal through a highly degenerate tableau; each
  // variable wishes for a different value at a different priority.
  std::vector<Variable> v;
  for (int i = 0; i < 10; ++i) v.emplace_back("v" + std::to_string(i));
  for (int i = 0; i < 10; ++i) add(v[i] <= v[(i + 1) % 10]);
  const int priorities[] = {300, 20, 900, 40, 500, 60, 70, 899, 90, 100};
  std::vector<Constraint> wishes;
  for (int i = 0; i < 10; ++i) {
    wishes.push_back((v[i] == 10.0 * i).withStrength(priority(priorities[i])));
    add(wishes.back());
  }
  solver.updateVariables();
  for (const Variable& var : v) EXPECT_NEAR(var.value(), 20, kTol);
  remove(wishes[2]);
  solver.updateVariables();
  for (const Variable& var : v) EXPECT_NEAR(var.value(), 70, kTol);
}

TEST_F(SolverTest, ResetForgetsConstraintsAndEdits) {
  const Constraint c = x == 10;
  add(c);
  ASSERT_EQ(solver.addEditVariable(y, priority(500)), std::nullopt);
  solver.reset();
  EXPECT_FALSE(solver.hasConstraint(c));
  EXPECT_FALSE(solver.hasEditVariable(y));
  EXPECT_NEAR(x.value(), 0, kTol);  // never solved before the reset
  add(x == 20);
  EXPECT_NEAR(solved(x), 20, kTol);
}

// Random adds, removals, edits and refused conflicts, checked against a solver given only what
// remains. Every variable has a stay at its own lowest priority, so the optimum is unique.
TEST(SolverPropertyTest, IncrementalChangesMatchASolveFromScratch) {
  std::mt19937 random(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Variable> v;
  std::vector<Constraint> stays;
  for (int i = 0; i < 8; ++i) {
    v.emplace_back("v" + std::to_string(i));
    stays.push_back((v[i] == 10.0 * i).withStrength(priority(1 + i)));
  }
  struct Edit {
    Variable variable;
    Strength strength;
    double value;
  };
  Solver solver;
  for (const Constraint& c : stays) ASSERT_EQ(solver.addConstraint(c), std::nullopt);
  std::vector<Constraint> present;
  std::vector<Edit> edits;
  int refused = 0;
  for (int step = 1; step <= 600; ++step) {
    const int op = pick(0, 19);
    // Checked after every refusal (phase one pivots the tableau) and every few steps.
    bool justRefused = false;
    if (op < 10 || present.empty()) {
      Expression e(pick(-50, 50));
      for (int t = pick(1, 3); t > 0; --t) {
        const int k = pick(-2, 2);
        e = e + v[pick(0, 7)] * (k == 0 ? 1 : k);
      }
      const Relation relation = Relation(pick(0, 2));
      const Strength strength = pick(0, 2) == 0 ? Strength::required() : priority(pick(2, 9) * 100);
      const Constraint c(e, relation, strength);
      if (auto error = solver.addConstraint(c)) {
        ASSERT_EQ(*error, LayoutError::UnsatisfiableConstraint);
        ASSERT_TRUE(strength.isRequired());
        ++refused;
        justRefused = true;
      } else {
        present.push_back(c);
      }
    } else if (op < 15) {
      const size_t i = pick(0, int(present.size()) - 1);
      ASSERT_EQ(solver.removeConstraint(present[i]), std::nullopt);
      present.erase(present.begin() + i);
    } else if (op < 17) {
      const Variable& target = v[pick(0, 7)];
      auto it = std::find_if(edits.begin(), edits.end(),
                             [&](const Edit& e) { return e.variable.isSame(target); });
      if (it == edits.end()) {
        solver.updateVariables();
        const Strength strength = priority(pick(11, 95) * 10 + 5);
        ASSERT_EQ(solver.addEditVariable(target, strength), std::nullopt);
        edits.push_back(Edit{target, strength, target.value()});
      } else {
        ASSERT_EQ(solver.removeEditVariable(target), std::nullopt);
        edits.erase(it);
      }
    } else if (!edits.empty()) {
      Edit& edit = edits[pick(0, int(edits.size()) - 1)];
      edit.value = pick(-100, 100);
      ASSERT_EQ(solver.suggestValue(edit.variable, edit.value), std::nullopt);
    }
    if (!justRefused && step % 5 != 0) continue;
    std::vector<double> incremental;
    solver.updateVariables();
    for (const Variable& var : v) incremental.push_back(var.value());
    Solver fresh;
    for (const Constraint& c : stays) ASSERT_EQ(fresh.addConstraint(c), std::nullopt);
    for (const Constraint& c : present) ASSERT_EQ(fresh.addConstraint(c), std::nullopt);
    for (const Edit& e : edits) {
      ASSERT_EQ(fresh.addConstraint((e.variable == e.value).withStrength(e.strength)),
                std::nullopt);
    }
    fresh.updateVariables();
    for (size_t i = 0; i < v.size(); ++i) {
      ASSERT_NEAR(incremental[i], v[i].value(), 1e-6) << "step " << step << ", v" << i;
    }
  }
  EXPECT_GT(refused, 10);  // the conflict path was exercised
}

}  // namespace
}  // namespace ui::layout
