#include "ui/layout/LayoutEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/layout/LayoutConstraint.h"
#include "ui/layout/LayoutItem.h"

namespace ui::layout {
namespace {

using A = LayoutAttribute;
using R = Relation;

class TestItem : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  gfx::Size intrinsicContentSize() const override { return intrinsic; }
  std::optional<double> firstBaselineOffsetFromTop() const override { return baseline; }

  gfx::Size intrinsic{kNoIntrinsicMetric, kNoIntrinsicMetric};
  std::optional<double> baseline;
};

void expectFrame(const gfx::Rect& actual, const gfx::Rect& expected) {
  EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6);
  EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6);
  EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6);
  EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6);
}

// A 300 x 100 container at the origin, the way a root view is pinned.
class LayoutEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pin(container, A::Left, 0);
    pin(container, A::Top, 0);
    containerWidth = pin(container, A::Width, 300);
    pin(container, A::Height, 100);
  }

  std::shared_ptr<TestItem> item(const std::string& name) {
    return std::make_shared<TestItem>(name);
  }

  std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<TestItem>& first, A attribute,
                                         R relation, const std::shared_ptr<TestItem>& second,
                                         A secondAttribute, double constant = 0,
                                         double multiplier = 1,
                                         double priority = LayoutPriority::kRequired) {
    auto c = LayoutConstraint::create(first, attribute, relation, second, secondAttribute,
                                      multiplier, constant);
    EXPECT_EQ(c->setPriority(priority), std::nullopt);
    EXPECT_EQ(engine->activate(c), std::nullopt);
    return c;
  }

  std::shared_ptr<LayoutConstraint> pin(const std::shared_ptr<TestItem>& first, A attribute,
                                        double constant) {
    return make(first, attribute, R::Equal, nullptr, A::NotAnAttribute, constant);
  }

  gfx::Rect frame(const std::shared_ptr<TestItem>& i) {
    engine->layout();
    return i->solvedFrame();
  }

  std::shared_ptr<LayoutEngine> engine = LayoutEngine::create();
  std::shared_ptr<TestItem> container = item("container");
  std::shared_ptr<LayoutConstraint> containerWidth;
};

TEST_F(LayoutEngineTest, TwoBoxesSideBySideFollowTheirContainer) {
  auto a = item("a"), b = item("b");
  make(a, A::Leading, R::Equal, container, A::Leading, 10);
  make(a, A::Top, R::Equal, container, A::Top, 10);
  make(a, A::Bottom, R::Equal, container, A::Bottom, -10);
  make(a, A::Width, R::Equal, nullptr, A::NotAnAttribute, 100);
  make(b, A::Leading, R::Equal, a, A::Trailing, 8);
  make(b, A::Trailing, R::Equal, container, A::Trailing, -10);
  make(b, A::Top, R::Equal, a, A::Top);
  make(b, A::Height, R::Equal, a, A::Height);
  expectFrame(frame(a), {10, 10, 100, 80});
  expectFrame(frame(b), {118, 10, 172, 80});

  ASSERT_EQ(containerWidth->setConstant(400), std::nullopt);
  expectFrame(frame(a), {10, 10, 100, 80});
  expectFrame(frame(b), {118, 10, 272, 80});
}

TEST_F(LayoutEngineTest, AttributesMultipliersAndCentres) {
  struct Spec {
    A attribute;
    R relation;
    bool toContainer;  // else to the box itself, or to nothing with NotAnAttribute
    A secondAttribute;
    double multiplier, constant;
  };
  const struct {
    std::string name;
    std::vector<Spec> specs;
    gfx::Rect expected;
  } cases[] = {
      {"centred, half as wide, a quarter as high as wide",
       {{A::CenterX, R::Equal, true, A::CenterX, 1, 0},
        {A::CenterY, R::Equal, true, A::CenterY, 1, 0},
        {A::Width, R::Equal, true, A::Width, 0.5, 0},
        {A::Height, R::Equal, false, A::Width, 0.25, 0}},
       {75, 31.25, 150, 37.5}},
      {"trailing at 90% of the container's, offset centre",
       {{A::Right, R::Equal, true, A::Right, 0.9, 0},
        {A::Width, R::Equal, false, A::NotAnAttribute, 1, 50},
        {A::CenterY, R::Equal, true, A::CenterY, 1, 10},
        {A::Height, R::Equal, true, A::Width, 0.1, -10}},
       {220, 50, 50, 20}},
      {"edges inset, bottom clamped by an inequality",
       {{A::Left, R::Equal, true, A::Left, 1, 20},
        {A::Right, R::Equal, true, A::Right, 1, -20},
        {A::Top, R::Equal, true, A::Top, 1, 20},
        {A::Bottom, R::LessOrEqual, true, A::Bottom, 1, -30},
        {A::Height, R::GreaterOrEqual, true, A::Height, 0.5, 0}},
       {20, 20, 260, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = item("box");
    std::vector<std::shared_ptr<LayoutConstraint>> made;
    for (const Spec& s : c.specs) {
      std::shared_ptr<TestItem> second;
      if (s.secondAttribute != A::NotAnAttribute) second = s.toContainer ? container : box;
      made.push_back(
          make(box, s.attribute, s.relation, second, s.secondAttribute, s.constant, s.multiplier));
    }
    expectFrame(frame(box), c.expected);
    for (const auto& m : made) ASSERT_EQ(engine->deactivate(m), std::nullopt);
  }
}

TEST_F(LayoutEngineTest, PreferredWidthYieldsToRequiredMaximum) {
  auto box = item("box");
  make(box, A::Left, R::Equal, container, A::Left, 10);
  make(box, A::Top, R::Equal, container, A::Top);
  make(box, A::Height, R::Equal, nullptr, A::NotAnAttribute, 20);
  make(box, A::Width, R::Equal, nullptr, A::NotAnAttribute, 400, 1, LayoutPriority::kDefaultHigh);
  auto maximum = make(box, A::Right, R::LessOrEqual, container, A::Right, -10);
  EXPECT_DOUBLE_EQ(frame(box).size.width, 280);

  ASSERT_EQ(containerWidth->setConstant(1000), std::nullopt);
  EXPECT_DOUBLE_EQ(frame(box).size.width, 400);

  // Demoted below a competing wish, the maximum no longer wins.
  ASSERT_EQ(containerWidth->setConstant(300), std::nullopt);
  ASSERT_EQ(maximum->setPriority(500), std::nullopt);
  EXPECT_DOUBLE_EQ(frame(box).size.width, 400);
  ASSERT_EQ(engine->deactivate(maximum), std::nullopt);
  ASSERT_EQ(maximum->setPriority(LayoutPriority::kRequired), std::nullopt);
  ASSERT_EQ(engine->activate(maximum), std::nullopt);
  EXPECT_DOUBLE_EQ(frame(box).size.width, 280);
}

TEST_F(LayoutEngineTest, HuggingAndCompressionResistanceShareTheSpaceBetweenTwoEdges) {
  // [a][20][b] across the 300-wide container leaves 280 for the two labels.
  const struct {
    std::string name;
    double intrinsicA, intrinsicB;
    double huggingA, huggingB, resistA, resistB;
    double widthA, widthB;
  } cases[] = {
      {"room to spare: the lower hugging stretches", 100, 100, 251, 250, 750, 750, 100, 180},
      {"the other way round", 100, 100, 250, 251, 750, 750, 180, 100},
      {"too little room: the lower resistance shrinks", 200, 200, 250, 250, 751, 750, 200, 80},
      {"the other way round", 200, 200, 250, 250, 750, 751, 80, 200},
      {"hugging outranks the other's resistance", 200, 50, 1000, 250, 1000, 760, 200, 80},
      {"exact fit leaves both alone", 130, 150, 250, 250, 750, 750, 130, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = LayoutEngine::create();
    auto container = item("container"), a = item("a"), b = item("b");
    a->intrinsic = {c.intrinsicA, 20};
    b->intrinsic = {c.intrinsicB, 20};
    a->setContentHuggingPriority(c.huggingA, LayoutAxis::Horizontal);
    b->setContentHuggingPriority(c.huggingB, LayoutAxis::Horizontal);
    a->setCompressionResistancePriority(c.resistA, LayoutAxis::Horizontal);
    b->setCompressionResistancePriority(c.resistB, LayoutAxis::Horizontal);
    auto add = [&](auto first, A attribute, auto second, A secondAttribute, double constant) {
      ASSERT_EQ(engine->activate(LayoutConstraint::create(first, attribute, R::Equal, second,
                                                          secondAttribute, 1, constant)),
                std::nullopt);
    };
    add(container, A::Left, nullptr, A::NotAnAttribute, 0);
    add(container, A::Width, nullptr, A::NotAnAttribute, 300);
    add(a, A::Leading, container, A::Leading, 0);
    add(b, A::Leading, a, A::Trailing, 20);
    add(b, A::Trailing, container, A::Trailing, 0);
    engine->layout();
    EXPECT_DOUBLE_EQ(a->solvedFrame().size.width, c.widthA);
    EXPECT_DOUBLE_EQ(b->solvedFrame().size.width, c.widthB);
    // Vertically nothing else applies, so both keep their intrinsic height.
    EXPECT_DOUBLE_EQ(a->solvedFrame().size.height, 20);
  }
}

TEST_F(LayoutEngineTest, IntrinsicSizeChangesAndPriorityChangesTakeEffect) {
  auto label = item("label");
  label->intrinsic = {120, 20};
  make(label, A::Leading, R::Equal, container, A::Leading, 10);
  make(label, A::Trailing, R::LessOrEqual, container, A::Trailing, -10);
  make(label, A::Top, R::Equal, container, A::Top);
  expectFrame(frame(label), {10, 0, 120, 20});

  label->intrinsic = {400, 30};
  label->invalidateIntrinsicContentSize();
  expectFrame(frame(label), {10, 0, 280, 30});

  // With a weak wish to be narrow, hugging decides whether it wins over the intrinsic width.
  label->intrinsic = {150, 30};
  label->invalidateIntrinsicContentSize();
  make(label, A::Width, R::Equal, nullptr, A::NotAnAttribute, 60, 1, 500);
  EXPECT_DOUBLE_EQ(frame(label).size.width, 150);  // compression 750 beats 500
  label->setCompressionResistancePriority(400, LayoutAxis::Horizontal);
  EXPECT_DOUBLE_EQ(frame(label).size.width, 60);
}

TEST_F(LayoutEngineTest, DeactivatingRestoresTheEarlierLayout) {
  auto box = item("box");
  make(box, A::Left, R::Equal, container, A::Left);
  make(box, A::Top, R::Equal, container, A::Top);
  make(box, A::Height, R::Equal, nullptr, A::NotAnAttribute, 10);
  make(box, A::Width, R::Equal, nullptr, A::NotAnAttribute, 100, 1, 600);
  auto narrow = make(box, A::Width, R::Equal, container, A::Width, 0, 0.1);
  EXPECT_DOUBLE_EQ(frame(box).size.width, 30);
  EXPECT_TRUE(narrow->isActive());
  ASSERT_EQ(engine->deactivate(narrow), std::nullopt);
  EXPECT_FALSE(narrow->isActive());
  EXPECT_DOUBLE_EQ(frame(box).size.width, 100);
  EXPECT_EQ(engine->deactivate(narrow), LayoutError::UnknownConstraint);
}

TEST_F(LayoutEngineTest, RefusedRequestsLeaveTheLayoutAsItWas) {
  auto box = item("box");
  make(box, A::Left, R::Equal, container, A::Left, 5);
  make(box, A::Top, R::Equal, container, A::Top, 5);
  auto width = make(box, A::Width, R::Equal, nullptr, A::NotAnAttribute, 50);
  make(box, A::Height, R::Equal, nullptr, A::NotAnAttribute, 50);
  make(box, A::Right, R::LessOrEqual, container, A::Right);
  const gfx::Rect before = frame(box);

  auto gone = item("gone");
  auto dangling = LayoutConstraint::create(box, A::Left, R::Equal, gone, A::Left);
  gone.reset();
  auto otherEngine = LayoutEngine::create();
  auto foreign = item("foreign");
  ASSERT_EQ(otherEngine->activate(LayoutConstraint::create(foreign, A::Width, R::Equal)),
            std::nullopt);

  const struct {
    std::string name;
    std::shared_ptr<LayoutConstraint> constraint;
    LayoutError error;
  } refused[] = {
      {"left against top", LayoutConstraint::create(box, A::Left, R::Equal, container, A::Top),
       LayoutError::InvalidAttributes},
      {"width against left", LayoutConstraint::create(box, A::Width, R::Equal, container, A::Left),
       LayoutError::InvalidAttributes},
      {"no first attribute", LayoutConstraint::create(box, A::NotAnAttribute, R::Equal),
       LayoutError::InvalidAttributes},
      {"second item gone", dangling, LayoutError::InvalidAttributes},
      {"item of another engine",
       LayoutConstraint::create(box, A::Width, R::Equal, foreign, A::Width),
       LayoutError::ItemInAnotherEngine},
      {"already active", width, LayoutError::DuplicateConstraint},
      {"wider than the container allows",
       LayoutConstraint::create(box, A::Width, R::GreaterOrEqual, container, A::Width),
       LayoutError::UnsatisfiableConstraint},
      {"null", nullptr, LayoutError::InvalidAttributes},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(engine->activate(r.constraint), r.error);
    if (r.constraint && r.constraint != width) {
      EXPECT_FALSE(r.constraint->isActive());
    }
    expectFrame(frame(box), before);
  }

  // A change that would break a required constraint is refused and undone.
  EXPECT_EQ(width->setConstant(400), LayoutError::UnsatisfiableConstraint);
  EXPECT_DOUBLE_EQ(width->constant(), 50);
  expectFrame(frame(box), before);
  EXPECT_TRUE(width->isActive());
}

TEST_F(LayoutEngineTest, ItemsLeaveTheEngineWithTheirLastConstraint) {
  auto box = item("box");
  box->intrinsic = {40, 40};
  auto left = make(box, A::Left, R::Equal, container, A::Left);
  auto other = LayoutEngine::create();
  auto elsewhere = LayoutConstraint::create(box, A::Width, R::Equal);
  EXPECT_EQ(other->activate(elsewhere), LayoutError::ItemInAnotherEngine);
  ASSERT_EQ(engine->deactivate(left), std::nullopt);
  EXPECT_EQ(other->activate(elsewhere), std::nullopt);

  // A destroyed item takes its constraints with it, even ones others still hold.
  auto doomed = item("doomed");
  auto held = make(doomed, A::Width, R::Equal, container, A::Width);
  ASSERT_TRUE(held->isActive());
  doomed.reset();
  EXPECT_FALSE(held->isActive());
  EXPECT_DOUBLE_EQ(frame(container).size.width, 300);
}

TEST_F(LayoutEngineTest, BaselinesFollowTheItemsOffset) {
  auto label = item("label"), icon = item("icon");
  label->baseline = 14;
  make(label, A::Top, R::Equal, container, A::Top, 10);
  make(label, A::Height, R::Equal, nullptr, A::NotAnAttribute, 20);
  make(icon, A::Height, R::Equal, nullptr, A::NotAnAttribute, 16);
  // An item without text has its baseline at the bottom.
  make(icon, A::FirstBaseline, R::Equal, label, A::FirstBaseline);
  EXPECT_DOUBLE_EQ(frame(icon).origin.y, 10 + 14 - 16);

  label->baseline = 18;
  label->invalidateIntrinsicContentSize();
  EXPECT_DOUBLE_EQ(frame(icon).origin.y, 10 + 18 - 16);
}

TEST_F(LayoutEngineTest, DraggingAnItemMovesWhatIsConstrainedToIt) {
  auto handle = item("handle"), follower = item("follower");
  make(handle, A::Width, R::Equal, nullptr, A::NotAnAttribute, 20);
  make(handle, A::Left, R::GreaterOrEqual, container, A::Left);
  make(handle, A::Right, R::LessOrEqual, container, A::Right);
  make(follower, A::Left, R::Equal, handle, A::Right, 8);
  make(follower, A::Width, R::Equal, handle, A::Width, 0, 2);
  const Variable& x = handle->frameVariables().x;
  ASSERT_EQ(engine->solver().addEditVariable(x, Strength::priority(999)), std::nullopt);
  for (const auto& [drag, left] : {std::pair{100.0, 128.0}, {-50.0, 28.0}, {400.0, 308.0}}) {
    SCOPED_TRACE(drag);
    ASSERT_EQ(engine->solver().suggestValue(x, drag), std::nullopt);
    expectFrame(frame(follower), {left, 0, 40, 0});
  }
}

TEST_F(LayoutEngineTest, ShapeMatchingIgnoresOnlyTheConstant) {
  auto a = item("a"), b = item("b");
  auto base = LayoutConstraint::create(a, A::Left, R::Equal, b, A::Right, 1, 8);
  auto withPriority = LayoutConstraint::create(a, A::Left, R::Equal, b, A::Right, 1, 8);
  ASSERT_EQ(withPriority->setPriority(750), std::nullopt);
  const struct {
    std::string name;
    std::shared_ptr<LayoutConstraint> other;
    bool same;
  } cases[] = {
      {"other constant", LayoutConstraint::create(a, A::Left, R::Equal, b, A::Right, 1, 20), true},
      {"other multiplier", LayoutConstraint::create(a, A::Left, R::Equal, b, A::Right, 2, 8),
       false},
      {"other relation", LayoutConstraint::create(a, A::Left, R::GreaterOrEqual, b, A::Right, 1, 8),
       false},
      {"other second attribute", LayoutConstraint::create(a, A::Left, R::Equal, b, A::Left, 1, 8),
       false},
      {"other second item", LayoutConstraint::create(a, A::Left, R::Equal, a, A::Right, 1, 8),
       false},
      {"no second item", LayoutConstraint::create(a, A::Left, R::Equal), false},
      {"other priority", withPriority, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base->hasSameShape(*c.other), c.same);
  }
}

}  // namespace
}  // namespace ui::layout
