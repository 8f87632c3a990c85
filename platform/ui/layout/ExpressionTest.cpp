#include "ui/layout/Expression.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/layout/Constraint.h"
#include "ui/layout/Solver.h"

namespace ui::layout {
namespace {

TEST(LayoutExpressionTest, OperatorsBuildReducedConstraints) {
  Variable x("x"), y("y"), z("z");
  const Constraint c = x + 2 * y - 10 == z;
  const Expression& e = c.expression();
  ASSERT_EQ(e.terms().size(), 3u);
  EXPECT_TRUE(e.terms()[0].variable.isSame(x));
  EXPECT_EQ(e.terms()[0].coefficient, 1);
  EXPECT_EQ(e.terms()[1].coefficient, 2);
  EXPECT_TRUE(e.terms()[2].variable.isSame(z));
  EXPECT_EQ(e.terms()[2].coefficient, -1);
  EXPECT_EQ(e.constant(), -10);
  EXPECT_EQ(c.relation(), Relation::Equal);
  EXPECT_TRUE(c.strength().isRequired());

  // Repeated variables merge and cancelled ones vanish; <= and >= keep their direction.
  const Constraint d = (x + y) * 3 / 6 - x / 2 + -y <= -(z * 4) + 1;
  ASSERT_EQ(d.expression().terms().size(), 2u);
  EXPECT_TRUE(d.expression().terms()[0].variable.isSame(y));
  EXPECT_DOUBLE_EQ(d.expression().terms()[0].coefficient, -0.5);
  EXPECT_DOUBLE_EQ(d.expression().terms()[1].coefficient, 4);
  EXPECT_DOUBLE_EQ(d.expression().constant(), -1);
  EXPECT_EQ(d.relation(), Relation::LessOrEqual);
  EXPECT_EQ((x >= y).relation(), Relation::GreaterOrEqual);

  // Copies are the same constraint; an equal expression is another one.
  const Constraint copy = c;
  EXPECT_TRUE(copy.isSame(c));
  EXPECT_FALSE((x + 2 * y - 10 == z).isSame(c));
  EXPECT_TRUE(c.withStrength(Strength::priority(10)).strength() == Strength::priority(10));
}

TEST(LayoutExpressionTest, StrengthMapsThePriorityScale) {
  const struct {
    double priority;
    bool required;
    double level;
  } cases[] = {{1000, true, 1000}, {5000, true, 1000}, {999.5, false, 999.5},
               {1, false, 1},      {0, false, 1},      {-3, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(Strength::priority(c.priority).isRequired(), c.required);
    EXPECT_EQ(Strength::priority(c.priority).priority(), c.level);
  }
  EXPECT_EQ(Strength::priority(std::nan("")).priority(), 1);
}

}  // namespace
}  // namespace ui::layout
