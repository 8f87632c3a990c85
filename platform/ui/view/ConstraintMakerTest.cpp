/*
 * Checks that described constraints put a view where they should after a layout pass in a 400 by
 * 300 window. A table of cases runs targets and modifiers through one shared loop. Separate tests
 * then follow an update and a remake, constraints that the caller keeps and switches off and on,
 * and a relation that cannot be installed. Each case or test builds its own Stage, so nothing
 * carries over, and frames are read only after layoutIfNeeded().
 */
#include "ui/view/ConstraintMaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/test/ExpectGeometry.h"
#include "ui/view/View.h"
#include "ui/view/ViewConstraint.h"
#include "ui/view/Window.h"

namespace ui::layout {
namespace {

using ui::test::expectRect;

// A window with a view placed by its frame, and the box the constraints place.
struct Stage {
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  std::shared_ptr<View> other = std::make_shared<View>(gfx::Rect{50, 60, 100, 80});
  std::shared_ptr<View> box = std::make_shared<View>();

  Stage() {
    window->addSubview(other);
    window->addSubview(box);
  }
};

TEST(ConstraintMakerTest, FormsPlaceTheView) {
  struct Case {
    const char* name;
    std::function<void(Stage&, ConstraintMaker&)> build;
    gfx::Rect expected;
  };
  const Case cases[] = {
      {"edges with insets",
       [](Stage& s, ConstraintMaker& make) {
         // Insets run top, left, bottom, right: left 20 and right 400 - 40 = 360 give width 340;
         // top 10 and bottom 300 - 30 = 270 give height 260.
         make.edges.equalTo(s.window).insets({10, 20, 30, 40});
       },
       {20, 10, 340, 260}},
      {"size and centre",
       [](Stage& s, ConstraintMaker& make) {
         make.size.equalTo(gfx::Size{40, 40});
         make.center.equalTo(s.window);
       },
       {180, 130, 40, 40}},
      {"centre offset",
       [](Stage& s, ConstraintMaker& make) {
         make.size.equalTo(gfx::Size{40, 40});
         make.center.equalTo(s.window).centerOffset({10, -10});
       },
       {190, 120, 40, 40}},
      {"a point is an offset from the superview's centre",
       [](Stage&, ConstraintMaker& make) {
         make.size.equalTo(gfx::Size{40, 40});
         make.center.equalTo(gfx::Point{10, -10});
       },
       {190, 120, 40, 40}},
      {"beside a view placed by its frame",
       [](Stage& s, ConstraintMaker& make) {
         // The other view's right edge is 50 + 100 = 150, so left is 158; the width is 100 - 50.
         make.left.equalTo(s.other->anchors().right).offset(8);
         make.top.equalTo(s.other);
         make.size.equalTo(s.other).sizeOffset({-50, 0});
       },
       {158, 60, 50, 80}},
      {"numbers: positions from the superview, sizes as they are",
       [](Stage& s, ConstraintMaker& make) {
         s.window->setScale(2);  // half points are whole pixels
         make.left.equalTo(12);
         make.top.equalTo(34.5);
         make.width.equalTo(56);
         make.height.equalTo(78);
       },
       {12, 34.5, 56, 78}},
      {"edges land on whole pixels",
       [](Stage& s, ConstraintMaker& make) {
         // Edges are rounded, not sizes: left 0.4 goes to 0 and the right edge, 0.4 + 133.33 =
         // 133.73, goes to 134. Rounding the width alone would give 133.
         make.left.top().equalTo(s.window).offset(0.4);
         make.width.equalTo(s.window).dividedBy(3);
         make.height.equalTo(10);
       },
       {0, 0, 134, 10}},
      {"multiplied and divided",
       [](Stage& s, ConstraintMaker& make) {
         make.left.top().equalTo(s.window);
         make.width.equalTo(s.window).dividedBy(4);
         make.height.equalTo(s.other->anchors().width).multipliedBy(0.5);
       },
       {0, 0, 100, 50}},
      {"chained sides with one inset",
       [](Stage& s, ConstraintMaker& make) {
         // One inset pulls the sides opposite ways, to 16 and 384, hence width 368. The offset in
         // the next case moves both sides the same way.
         make.left.right().equalTo(s.window).inset(16);
         make.top.equalTo(s.other->anchors().bottom);
         make.height.equalTo(30);
       },
       {16, 140, 368, 30}},
      {"an offset moves every chained side",
       [](Stage& s, ConstraintMaker& make) {
         make.right.bottom().equalTo(s.window).offset(-5);
         make.size.equalTo(gfx::Size{20, 10});
       },
       {375, 285, 20, 10}},
      {"a required maximum beats a strong wish",
       [](Stage& s, ConstraintMaker& make) {
         make.left.top().equalTo(s.window);
         make.height.equalTo(10);
         // The required limit holds, and the wish at 750 gets as near to 300 as it can, which is
         // 200.
         make.width.lessThanOrEqualTo(200);
         make.width.equalTo(300).priority(750);
       },
       {0, 0, 200, 10}},
      {"a weaker maximum yields to a stronger wish",
       [](Stage& s, ConstraintMaker& make) {
         make.left.top().equalTo(s.window);
         make.height.equalTo(10);
         make.width.lessThanOrEqualTo(200).priority(100);
         make.width.equalTo(300).priority(250);
       },
       {0, 0, 300, 10}},
      {"a minimum",
       [](Stage& s, ConstraintMaker& make) {
         make.left.top().equalTo(s.window);
         // The other view is 80 high, so the minimum is 85, and the weaker wish for 10 settles
         // there.
         make.height.greaterThanOrEqualTo(s.other).offset(5);
         make.height.equalTo(10).priority(500);
         make.width.equalTo(10);
       },
       {0, 0, 10, 85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s;
    s.box->makeConstraints([&](ConstraintMaker& make) { c.build(s, make); });
    EXPECT_FALSE(s.box->translatesAutoresizingMaskIntoConstraints());
    s.window->layoutIfNeeded();
    expectRect(s.box->frame(), c.expected);
    expectRect(s.other->frame(), {50, 60, 100, 80});  // held where its frame put it
  }
}

TEST(ConstraintMakerTest, UpdateChangesConstantsInPlaceAndRemakeStartsOver) {
  Stage s;
  std::shared_ptr<ViewConstraint> left;
  s.box->makeConstraints([&](ConstraintMaker& make) {
    left = make.left.equalTo(s.window).offset(10);
    make.top.equalTo(s.window).offset(5).priority(500);
    make.size.equalTo(gfx::Size{50, 20});
  });
  s.window->layoutIfNeeded();
  expectRect(s.box->frame(), {10, 5, 50, 20});

  // The block yields two reused constraints and one new one. The new top is required and beats the
  // kept one of priority 500, so y is 40 and not 5.
  auto updated = s.box->updateConstraints([&](ConstraintMaker& make) {
    make.left.equalTo(s.window).offset(30);  // the same constraint, another constant
    make.width.equalTo(80);                  // the size's width
    make.top.equalTo(s.window).offset(40);   // required, so not the same: a second one
  });
  s.window->layoutIfNeeded();
  expectRect(s.box->frame(), {30, 40, 80, 20});
  ASSERT_EQ(updated.size(), 3u);
  // The reused constraint is one object held by both results, so the new constant also shows
  // through left, kept from the first block.
  EXPECT_EQ(updated[0]->layoutConstraints().front(), left->layoutConstraints().front());
  EXPECT_EQ(left->layoutConstraints().front()->constant(), 30);
  EXPECT_TRUE(left->isActive());

  s.box->remakeConstraints([&](ConstraintMaker& make) {
    make.right.equalTo(s.window).offset(-10);
    make.top.equalTo(s.window);
    make.size.equalTo(gfx::Size{50, 20});
  });
  s.window->layoutIfNeeded();
  expectRect(s.box->frame(), {340, 0, 50, 20});
  // Remaking took down constraints from both earlier blocks, the second top included.
  EXPECT_FALSE(left->isActive());
  EXPECT_FALSE(updated[2]->isActive());
}

TEST(ConstraintMakerTest, KeptConstraintsChangeAndComeAndGo) {
  Stage s;
  std::shared_ptr<ViewConstraint> bottom;
  std::shared_ptr<ViewConstraint> sides;
  s.box->makeConstraints([&](ConstraintMaker& make) {
    sides = make.left.right().equalTo(s.window);
    make.top.equalTo(s.window);
    // The other view's bottom is at 140, so the box reaches 140 + 120 = 260.
    bottom = make.bottom.equalTo(s.other->anchors().bottom).offset(120);
    make.height.equalTo(10).priority(250);  // what holds while the bottom is away
  });
  s.window->layoutIfNeeded();
  expectRect(s.box->frame(), {0, 0, 400, 260});

  // Setters on a kept constraint work without another builder block: the bottom moves to 160 and
  // the sides to 15 and 400 - 25 = 375, so the width is 360.
  bottom->setOffset(20);
  sides->setInsets({0, 15, 0, 25});
  EXPECT_TRUE(s.window->needsRender());
  s.window->layoutIfNeeded();
  expectRect(s.box->frame(), {15, 0, 360, 160});

  // With the bottom gone, the height of priority 250 is free to apply; once the required bottom is
  // back, it wins again.
  bottom->deactivate();
  EXPECT_FALSE(bottom->isActive());
  s.window->layoutIfNeeded();
  EXPECT_EQ(s.box->frame().height(), 10);

  EXPECT_TRUE(bottom->activate());
  s.window->layoutIfNeeded();
  EXPECT_EQ(s.box->frame().height(), 160);
}

TEST(ConstraintMakerTest, ViewsWithoutACommonAncestorAreNotTied) {
  Stage s;
  auto stranger = std::make_shared<View>(gfx::Rect{0, 0, 10, 10});
  s.box->setFrame({1, 2, 3, 4});
  auto made = s.box->makeConstraints([&](ConstraintMaker& make) {
    // The stranger was added to no view, so it shares no ancestor with the box. Its description
    // still gets an entry in the result, but an inactive one, and the constraints after it are
    // installed as usual.
    make.left.equalTo(stranger);
    make.top.equalTo(0);
    make.height.equalTo(9);
  });
  s.window->layoutIfNeeded();
  EXPECT_FALSE(made[0]->isActive());
  EXPECT_TRUE(made[1]->isActive());
  EXPECT_EQ(s.box->frame().height(), 9);
}

}  // namespace
}  // namespace ui::layout
