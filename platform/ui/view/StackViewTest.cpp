/*
 * Checks where a stack puts its arranged subviews and what size it reports, comparing whole frames
 * with numbers worked out by hand. A table of cases runs the distributions and alignments over the
 * same three views; the later tests cover the intrinsic size, changes to the arrangement, and
 * constraints around and inside stacks. Frames are read after layoutIfNeeded() on the stack or its
 * root, because the stack assigns them in layoutSubviews(). SizedView supplies content with an
 * intrinsic size, while a plain View gets its natural size from its frame or its constraints.
 */
#include "ui/view/StackView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/view/ConstraintMaker.h"
#include "ui/view/Label.h"

namespace ui {
namespace {

// A view with content of a fixed natural size.
class SizedView : public View {
 public:
  // The size is intrinsic on both sides and stays the same, so frames left by an earlier layout do
  // not alter what the stack measures.
  explicit SizedView(gfx::Size size) : size_(size) {}
  gfx::Size intrinsicContentSize() const override { return size_; }

 private:
  gfx::Size size_;
};

// One stack setup and the frames it must lead to. A case that hides the middle view lists two
// frames, not three.
struct Case {
  std::string name;
  StackViewAxis axis;
  StackViewDistribution distribution;
  StackViewAlignment alignment;
  double length;  // of the stack along its axis; 50 across
  bool hideMiddle;
  std::vector<gfx::Rect> frames;  // of the shown views, in order
};

// Three views: 30x20 and 50x30 with intrinsic sizes, and between them a plain view whose frame
// (40x10) is its natural size. Spacing 10.
TEST(StackViewTest, DistributionsAndAlignments) {
  using D = StackViewDistribution;
  using A = StackViewAlignment;
  const auto H = StackViewAxis::kHorizontal;
  const auto V = StackViewAxis::kVertical;
  // Along a row the natural widths 30, 40 and 50 make 120, or 140 with two gaps. At length 200,
  // fill gives the spare 60 to the plain view (40 + 60 = 100); at 100 the missing 40 takes it to
  // 0. Filling equally gives (200 - 20) / 3 = 60 each; proportionally, the first gets 180 * 30 /
  // 120 = 45. Equal spacing leaves gaps of (200 - 120) / 2 = 40. Equal centering has outer centres
  // at 15 and 175, so the middle one is at 95 and its view starts at 75.
  const std::vector<Case> cases = {
      {"fill gives the room to the view without intrinsic width",
       H,
       D::kFill,
       A::kFill,
       200,
       false,
       {{0, 0, 30, 50}, {40, 0, 100, 50}, {150, 0, 50, 50}}},
      {"fill takes a shortfall from that view first",
       H,
       D::kFill,
       A::kFill,
       100,
       false,
       {{0, 0, 30, 50}, {40, 0, 0, 50}, {50, 0, 50, 50}}},
      {"fill with only intrinsic views stretches the last",
       H,
       D::kFill,
       A::kFill,
       200,
       true,
       {{0, 0, 30, 50}, {40, 0, 160, 50}}},
      {"fill equally",
       H,
       D::kFillEqually,
       A::kFill,
       200,
       false,
       {{0, 0, 60, 50}, {70, 0, 60, 50}, {140, 0, 60, 50}}},
      {"fill proportionally",
       H,
       D::kFillProportionally,
       A::kFill,
       200,
       false,
       {{0, 0, 45, 50}, {55, 0, 60, 50}, {125, 0, 75, 50}}},
      {"equal spacing",
       H,
       D::kEqualSpacing,
       A::kFill,
       200,
       false,
       {{0, 0, 30, 50}, {70, 0, 40, 50}, {150, 0, 50, 50}}},
      {"equal spacing too tight keeps the spacing and shrinks",
       H,
       D::kEqualSpacing,
       A::kFill,
       130,
       false,
       {{0, 0, 30, 50}, {40, 0, 30, 50}, {80, 0, 50, 50}}},
      {"equal centering",
       H,
       D::kEqualCentering,
       A::kFill,
       200,
       false,
       {{0, 0, 30, 50}, {75, 0, 40, 50}, {150, 0, 50, 50}}},
      {"centre alignment uses natural heights",
       H,
       D::kFillEqually,
       A::kCenter,
       200,
       false,
       {{0, 15, 60, 20}, {70, 20, 60, 10}, {140, 10, 60, 30}}},
      {"top alignment",
       H,
       D::kFillEqually,
       A::kTop,
       200,
       false,
       {{0, 0, 60, 20}, {70, 0, 60, 10}, {140, 0, 60, 30}}},
      {"bottom alignment",
       H,
       D::kFillEqually,
       A::kBottom,
       200,
       false,
       {{0, 30, 60, 20}, {70, 40, 60, 10}, {140, 20, 60, 30}}},
      {"vertical fill equally",
       V,
       D::kFillEqually,
       A::kFill,
       200,
       false,
       {{0, 0, 50, 60}, {0, 70, 50, 60}, {0, 140, 50, 60}}},
      {"vertical leading alignment",
       V,
       D::kFill,
       A::kLeading,
       200,
       false,
       {{0, 0, 30, 20}, {0, 30, 40, 130}, {0, 170, 50, 30}}},
  };
  // Across the axis, a 20-high view is centred at (50 - 20) / 2 = 15 and bottom-aligned at 50 - 20
  // = 30. In a column the heights 20, 10 and 30 need 80 with their gaps, so fill grows the plain
  // view to 10 + 120 = 130.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stack = std::make_shared<StackView>(c.axis == H ? gfx::Rect{0, 0, c.length, 50}
                                                         : gfx::Rect{0, 0, 50, c.length});
    stack->setAxis(c.axis);
    stack->setDistribution(c.distribution);
    stack->setAlignment(c.alignment);
    stack->setSpacing(10);
    // Built anew for each case: layout overwrites the plain view's frame, which is also its
    // natural size, so a reused view would carry one case's result into the next.
    std::vector<std::shared_ptr<View>> views = {std::make_shared<SizedView>(gfx::Size{30, 20}),
                                                std::make_shared<View>(gfx::Rect{0, 0, 40, 10}),
                                                std::make_shared<SizedView>(gfx::Size{50, 30})};
    for (auto& v : views) stack->addArrangedSubview(v);
    if (c.hideMiddle) {
      views[1]->setHidden(true);
      // Dropped from the local list only, so that indexes match the expected frames; the stack
      // still arranges the hidden view.
      views.erase(views.begin() + 1);
    }
    stack->layoutIfNeeded();
    // Must stop here on a mismatch, since the loop below indexes the expected frames by view.
    ASSERT_EQ(views.size(), c.frames.size());
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->frame(), c.frames[i]) << i;
  }
}

TEST(StackViewTest, IntrinsicSizeCountsShownViewsAndSpacing) {
  auto stack = std::make_shared<StackView>();
  // With no views there are no gaps either: the spacing must not be counted as views minus one.
  EXPECT_EQ(stack->intrinsicContentSize(), (gfx::Size{0, 0}));
  auto a = std::make_shared<SizedView>(gfx::Size{30, 20});
  auto b = std::make_shared<View>(gfx::Rect{0, 0, 40, 10});
  auto c = std::make_shared<SizedView>(gfx::Size{50, 30});
  stack->addArrangedSubview(a);
  stack->addArrangedSubview(b);
  stack->addArrangedSubview(c);
  stack->setSpacing(10);
  // 30 + 40 + 50 plus two gaps of 10; the height is the tallest view's.
  EXPECT_EQ(stack->intrinsicContentSize(), (gfx::Size{140, 30}));
  stack->setDistribution(StackViewDistribution::kFillEqually);
  // Equal sizes must each hold the largest view: 3 * 50 + 20 = 170.
  EXPECT_EQ(stack->intrinsicContentSize(), (gfx::Size{170, 30}));
  c->setHidden(true);
  // The hidden view gives up its size and its gap, and no longer counts as the largest: 2 * 40 +
  // 10 = 90.
  EXPECT_EQ(stack->intrinsicContentSize(), (gfx::Size{90, 20}));
  stack->setAxis(StackViewAxis::kVertical);
  // Now the heights are equalised, 2 * 20 + 10 = 50, and the width is the larger of 30 and 40.
  EXPECT_EQ(stack->intrinsicContentSize(), (gfx::Size{40, 50}));
}

TEST(StackViewTest, ArrangedSubviewsFollowAddInsertAndRemove) {
  auto stack = std::make_shared<StackView>(gfx::Rect{0, 0, 100, 10});
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  stack->addArrangedSubview(a);
  stack->addArrangedSubview(b);
  stack->insertArrangedSubview(c, 0);
  EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  EXPECT_EQ(c->superview(), stack);
  // Moving an arranged view does not duplicate it.
  stack->insertArrangedSubview(c, 5);
  // Index 5 is past the end of the arrangement, so the view goes last.
  EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));

  // Out of the arrangement, still a subview and no longer placed.
  stack->removeArrangedSubview(a);
  EXPECT_EQ(a->superview(), stack);
  // A frame the stack would not choose, so that the layout below shows whether it still touches
  // this view.
  a->setFrame({1, 2, 3, 4});
  stack->setDistribution(StackViewDistribution::kFillEqually);
  stack->layoutIfNeeded();
  EXPECT_EQ(a->frame(), (gfx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(b->frame(), (gfx::Rect{0, 0, 50, 10}));

  // Leaving the stack leaves the arrangement too.
  b->removeFromSuperview();
  EXPECT_EQ(stack->arrangedSubviews(), (std::vector<std::shared_ptr<View>>{c}));
  stack->layoutIfNeeded();
  // The only arranged view left takes the full length, with no share kept for the one that went.
  EXPECT_EQ(c->frame(), (gfx::Rect{0, 0, 100, 10}));
}

// Inside constraints: the stack is sized by its content, and arranged views with constraints of
// their own keep their constrained sizes and are still placed by the stack.
TEST(StackViewTest, WorksWithConstraintsAroundAndInside) {
  auto root = std::make_shared<View>(gfx::Rect{0, 0, 300, 400});
  auto column = std::make_shared<StackView>();
  column->setAxis(StackViewAxis::kVertical);
  column->setSpacing(10);
  root->addSubview(column);
  column->makeConstraints(
      [&](layout::ConstraintMaker& make) { make.left.right().top().equalTo(root); });
  auto fixed = std::make_shared<View>();
  column->addArrangedSubview(fixed);
  // A plain view has no intrinsic height, so this constraint is what gives it a natural height of
  // 40 in the column.
  fixed->makeConstraints([&](layout::ConstraintMaker& make) { make.height.equalTo(40); });
  auto label = std::make_shared<Label>();
  label->setText("标题");
  column->addArrangedSubview(label);
  root->layoutIfNeeded();
  // Taken from the label rather than written as a number, because it depends on the font.
  double labelHeight = label->intrinsicContentSize().height;
  EXPECT_EQ(column->frame(), (gfx::Rect{0, 0, 300, 50 + labelHeight}));
  EXPECT_EQ(fixed->frame(), (gfx::Rect{0, 0, 300, 40}));
  EXPECT_EQ(label->frame(), (gfx::Rect{0, 50, 300, labelHeight}));

  // Content that grows makes the stack grow.
  auto row = std::make_shared<StackView>();
  row->setDistribution(StackViewDistribution::kFillEqually);
  row->setSpacing(8);
  // Inserted while still empty, so the chips added afterwards have to raise the row's size and,
  // through it, the column's.
  column->insertArrangedSubview(row, 0);
  for (int i = 0; i < 2; ++i) {
    auto chip = std::make_shared<View>();
    row->addArrangedSubview(chip);
    chip->makeConstraints([&](layout::ConstraintMaker& make) { make.height.equalTo(32); });
  }
  label->setFont(gfx::Font::system(34));
  root->layoutIfNeeded();
  labelHeight = label->intrinsicContentSize().height;
  EXPECT_EQ(row->frame(), (gfx::Rect{0, 0, 300, 32}));
  // Each chip is (300 - 8) / 2 = 146 wide, so the second starts at 146 + 8 = 154.
  EXPECT_EQ(row->arrangedSubviews()[1]->frame(), (gfx::Rect{154, 0, 146, 32}));
  EXPECT_EQ(fixed->frame(), (gfx::Rect{0, 42, 300, 40}));
  EXPECT_EQ(column->frame().height(), 32 + 10 + 40 + 10 + labelHeight);

  // Out of the arrangement, the view is the constraints' again.
  column->removeArrangedSubview(fixed);
  root->layoutIfNeeded();
  EXPECT_EQ(fixed->frame().height(), 40);
  // The column closes up over the removed view: 32 for the row plus one gap of 10.
  EXPECT_EQ(label->frame().minY(), 42);
}

}  // namespace
}  // namespace ui
