/*
 * Solves constraints over small real view trees and compares the resulting geometry with
 * hand-worked numbers. The cases add a view to its superview before tying it, because a constraint
 * needs a common ancestor of its views to be installed on. They then call layoutIfNeeded and read
 * frames, or centre and bounds size where a transform is set. Small View subclasses take part in
 * the pass: they supply a content size, note the frames seen in layoutSubviews, or alter a
 * constraint in the update step that precedes solving.
 */
#include "ui/view/ViewLayoutEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/Image.h"
#include "ui/control/Button.h"
#include "ui/test/ExpectGeometry.h"
#include "ui/view/ImageView.h"
#include "ui/view/Label.h"
#include "ui/view/LayoutGuide.h"
#include "ui/view/ScrollView.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace ui::layout {
namespace {

using ui::test::expectRect;

// A view whose content wants a size the test chooses.
class SizedView : public View {
 public:
  explicit SizedView(gfx::Size size) : size_(size) {}
  gfx::Size intrinsicContentSize() const override { return size_; }
  void setContentSize(gfx::Size size) {
    size_ = size;
    // The new size is only stored here; this call is what tells the layout that its earlier answer
    // is out of date and must be asked for again.
    invalidateIntrinsicContentSize();
  }

 private:
  gfx::Size size_;
};

TEST(ViewLayoutEngineTest, ScrollContentIsSizedByItsSubviews) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 320, 480});
  auto scroll = std::make_shared<ScrollView>();
  auto content = std::make_shared<View>();
  window->addSubview(scroll);
  scroll->addSubview(content);
  scroll->makeConstraints([&](ConstraintMaker& make) { make.edges.equalTo(window); });
  // Edges tie to the content area; the width is the scroll view's own.
  content->makeConstraints([&](ConstraintMaker& make) {
    // These ties do not make the content as tall as the scroll view: they define the scrollable
    // area, which is why the content can end up 640 high inside a 480 high scroll view.
    make.edges.equalTo(scroll);
    make.width.equalTo(scroll);
  });
  std::vector<std::shared_ptr<SizedView>> rows;
  for (int i = 0; i < 3; ++i) {
    // With no intrinsic width, a row's width comes from its side insets alone: 320 - 2 * 16 = 288.
    // Only the height of 200 is the row's own wish.
    auto row = std::make_shared<SizedView>(gfx::Size{View::kNoIntrinsicMetric, 200});
    content->addSubview(row);
    row->makeConstraints([&](ConstraintMaker& make) {
      make.left.right().equalTo(content).inset(16);
      make.top.equalTo(rows.empty() ? content->anchors().top : rows.back()->anchors().bottom)
          .offset(10);
    });
    // Added only after its constraints are made, so that rows.back() in the block above is still
    // the previous row; added earlier, a row would be tied to its own bottom.
    rows.push_back(row);
  }
  // Closes the vertical chain, so the content's height follows from the rows: three times 10 + 200
  // is 630, and 10 below the last makes 640. Without this tie nothing would relate that height to
  // the rows.
  rows.back()->makeConstraints(
      [&](ConstraintMaker& make) { make.bottom.equalTo(content).offset(-10); });
  // Scrolled before the first layout: content is placed in content coordinates all the same.
  scroll->setContentOffset({0, 100});

  window->layoutIfNeeded();
  EXPECT_EQ(scroll->contentSize(), (gfx::Size{320, 640}));
  expectRect(scroll->frame(), {0, 0, 320, 480});
  expectRect(content->frame(), {0, 0, 320, 640});
  expectRect(rows[1]->frame(), {16, 220, 288, 200});
  EXPECT_EQ(scroll->contentOffset(), (gfx::Point{0, 100}));

  // Shrinking the first row by 150 pulls everything below it up: the rows now start at 10, 70 and
  // 280, the last ends at 480, and the content height is 490.
  rows[0]->setContentSize({View::kNoIntrinsicMetric, 50});
  window->layoutIfNeeded();
  EXPECT_EQ(scroll->contentSize(), (gfx::Size{320, 490}));
  expectRect(rows[2]->frame(), {16, 280, 288, 200});
}

TEST(ViewLayoutEngineTest, SafeAreaGuideFollowsTheInsets) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto container = std::make_shared<View>(gfx::Rect{0, 20, 400, 280});
  auto box = std::make_shared<View>();
  window->addSubview(container);
  container->addSubview(box);
  window->setSafeAreaInsets({44, 10, 34, 0});
  box->makeConstraints(
      [&](ConstraintMaker& make) { make.edges.equalTo(container->safeAreaLayoutGuide()); });
  window->layoutIfNeeded();
  // The container starts 20 down, so 24 of the window's 44 reach into it.
  expectRect(box->frame(), {10, 24, 390, 222});
  expectRect(container->safeAreaLayoutGuide()->layoutFrame(), box->frame());

  // The container still ends at the window's bottom edge, 20 + 280 = 300, so the whole bottom
  // inset of 50 reaches into it and 280 - 50 = 230 is left.
  window->setSafeAreaInsets({0, 0, 50, 0});
  window->layoutIfNeeded();
  expectRect(box->frame(), {0, 0, 400, 230});

  // A move and resize with unchanged window insets must also reach the guide. The bottom edge
  // stays at 300, so the inset is still 50 and the box gets 200 - 50 = 150.
  container->setFrame({0, 100, 400, 200});
  window->layoutIfNeeded();
  expectRect(box->frame(), {0, 0, 400, 150});
}

// Records what its child's frame is when its layoutSubviews() runs.
class RecordingView : public View {
 public:
  using View::View;
  // Copies the frame as it is at this moment, so a later change to the child cannot alter what was
  // recorded. The child must already be a subview for its frame to be solved by then.
  void layoutSubviews() override { seen.push_back(child->frame()); }
  std::shared_ptr<View> child = std::make_shared<View>();
  std::vector<gfx::Rect> seen;
};

TEST(ViewLayoutEngineTest, FramesAreInPlaceBeforeLayoutSubviewsAndAnActionCanForceLayout) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto panel = std::make_shared<RecordingView>(gfx::Rect{0, 0, 200, 100});
  window->addSubview(panel);
  panel->addSubview(panel->child);
  std::shared_ptr<ViewConstraint> width;
  panel->child->makeConstraints([&](ConstraintMaker& make) {
    make.left.top().equalTo(panel);
    make.height.equalTo(10);
    width = make.width.equalTo(50);
  });
  window->layoutIfNeeded();
  // Fatal rather than EXPECT, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(panel->seen.empty());
  expectRect(panel->seen.back(), {0, 0, 50, 10});

  auto button = std::make_shared<Button>();
  window->addSubview(button);
  gfx::Rect inside;
  button->addAction(
      [&](Control&, const Event*) {
        // The offset replaces the constant given when the constraint was made instead of adding to
        // it: the width becomes 120, not 50 + 120 = 170.
        width->setOffset(120);
        // The frame is read on the next line, still inside the action, so the solving has to be
        // finished when this call returns, even though it is made on the panel and not on the
        // window.
        panel->layoutIfNeeded();
        inside = panel->child->frame();
      },
      kControlEventTouchUpInside);
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  expectRect(inside, {0, 0, 120, 10});
  expectRect(panel->seen.back(), {0, 0, 120, 10});
}

TEST(ViewLayoutEngineTest, HuggingAndCompressionResistanceShareTheRow) {
  struct Case {
    const char* name;
    double windowWidth;
    double huggingA, huggingB, resistanceA, resistanceB;
    double widthA, widthB;
  };
  // Two views that want 100 each between edges 10 in, with 10 between them.
  const Case cases[] = {
      {"the first hugs harder", 300, 251, 250, 750, 750, 100, 170},
      {"the second hugs harder", 300, 250, 251, 750, 750, 170, 100},
      {"the first resists harder", 150, 250, 250, 751, 750, 100, 20},
      {"the second resists harder", 150, 250, 250, 750, 751, 20, 100},
  };
  // The margins and the gap take 30. At 300 wide, 270 is left for views that want 200, so the one
  // with the lower hugging priority stretches to 170. At 150 wide, 120 is left, so the one with
  // the lower compression resistance shrinks to 20. A difference of one in priority decides it,
  // and the other view keeps its 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<Window>(gfx::Rect{0, 0, c.windowWidth, 100});
    auto a = std::make_shared<SizedView>(gfx::Size{100, 20});
    auto b = std::make_shared<SizedView>(gfx::Size{100, 20});
    window->addSubview(a);
    window->addSubview(b);
    a->setContentHuggingPriority(c.huggingA, LayoutAxis::Horizontal);
    b->setContentHuggingPriority(c.huggingB, LayoutAxis::Horizontal);
    a->setCompressionResistancePriority(c.resistanceA, LayoutAxis::Horizontal);
    b->setCompressionResistancePriority(c.resistanceB, LayoutAxis::Horizontal);
    a->makeConstraints([&](ConstraintMaker& make) { make.left.top().equalTo(window).offset(10); });
    b->makeConstraints([&](ConstraintMaker& make) {
      make.left.equalTo(a->anchors().right).offset(10);
      make.right.equalTo(window).offset(-10);
      make.top.equalTo(a);
    });
    window->layoutIfNeeded();
    EXPECT_EQ(a->frame().width(), c.widthA);
    EXPECT_EQ(b->frame().width(), c.widthB);
    // No constraint mentions a height, so 20 can only come from the content size.
    EXPECT_EQ(a->frame().height(), 20);
  }
}

TEST(ViewLayoutEngineTest, ContentSizeChangesReachTheLayout) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto label = std::make_shared<Label>();
  label->setText("Hi");
  auto button = std::make_shared<Button>();
  button->setTitle("Go");
  auto imageView = std::make_shared<ImageView>();
  auto image = [](int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0xff);
    return gfx::Image::fromPixels(w, h, pixels, size_t(w) * 4);
  };
  imageView->setImage(image(10, 12));
  std::vector<std::shared_ptr<View>> views{label, button, imageView};
  for (auto& view : views) {
    window->addSubview(view);
    // Only the position is tied, which leaves both dimensions to the view's intrinsic content
    // size.
    view->makeConstraints([&](ConstraintMaker& make) { make.left.top().equalTo(window); });
  }
  window->layoutIfNeeded();
  for (auto& view : views) EXPECT_EQ(view->frame().size, view->intrinsicContentSize());
  const double labelWidth = label->frame().width();

  label->setText("Hello there, a longer text");
  button->setTitle("A longer title");
  imageView->setImage(image(30, 8));
  window->layoutIfNeeded();
  for (auto& view : views) EXPECT_EQ(view->frame().size, view->intrinsicContentSize());
  // The comparison in the loop would also hold if neither the frame nor the content size had
  // changed, so the label is checked for real growth against its earlier width.
  EXPECT_GT(label->frame().width(), labelWidth);
  EXPECT_EQ(imageView->frame().size, (gfx::Size{30, 8}));
}

// A view that builds and ties its subview in its constructor.
class Chip : public View {
 public:
  Chip() : View({0, 0, 80, 30}) {
    addSubview(dot);
    // The chip is still under construction and no shared_ptr to it exists yet, so the constraints
    // are given the raw this pointer. They refer to the view's layout item, which is shared
    // separately.
    dot->makeConstraints([this](ConstraintMaker& make) {
      make.centerY.equalTo(this);
      make.left.equalTo(this).offset(4);
      make.size.equalTo(gfx::Size{10, 10});
    });
  }
  // Default member initialisers run before the constructor body, so the dot exists by the time
  // addSubview uses it, although it is declared after the constructor.
  std::shared_ptr<View> dot = std::make_shared<View>();
};

TEST(ViewLayoutEngineTest, SubtreesTakeTheirConstraintsAlongAndDropThoseReachingIn) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  // Built and laid out alone, then placed in the window.
  auto card = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
  auto badge = std::make_shared<View>();
  card->addSubview(badge);
  auto badgeConstraints = badge->makeConstraints([&](ConstraintMaker& make) {
    make.right.top().equalTo(card).insets({5, 0, 0, 5});
    make.size.equalTo(gfx::Size{20, 20});
  });
  // With no superview the card is the root of its own tree and is solved without a window. The
  // badge's left edge is 100 - 5 - 20 = 75.
  card->layoutIfNeeded();
  expectRect(badge->frame(), {75, 5, 20, 20});

  window->addSubview(card);
  card->setFrame({10, 10, 200, 50});
  window->layoutIfNeeded();
  expectRect(badge->frame(), {175, 5, 20, 20});

  auto chip = std::make_shared<Chip>();
  window->addSubview(chip);
  window->layoutIfNeeded();
  expectRect(chip->dot->frame(), {4, 10, 10, 10});

  // A caption in the window tied to the badge inside the card.
  auto caption = std::make_shared<View>();
  window->addSubview(caption);
  // The returned handles follow the order of the statements: 0 is left, 1 is top and 2 is size.
  // The checks after the removal rely on that order.
  auto captionConstraints = caption->makeConstraints([&](ConstraintMaker& make) {
    make.left.equalTo(badge);
    make.top.equalTo(badge->anchors().bottom);
    make.size.equalTo(gfx::Size{20, 5});
  });
  window->layoutIfNeeded();
  // The caption sits in the window while the badge sits in the card at (10, 10), so the card's
  // origin is added: left 10 + 175 = 185, top 10 + 5 + 20 = 35.
  expectRect(caption->frame(), {185, 35, 20, 5});

  // Left and top join the caption to a view that is leaving, so they are uninstalled. The size
  // constraint mentions the caption alone and stays, and the badge's constraints are installed on
  // the card and leave with it.
  card->removeFromSuperview();
  EXPECT_FALSE(captionConstraints[0]->isActive());
  EXPECT_FALSE(captionConstraints[1]->isActive());
  EXPECT_TRUE(captionConstraints[2]->isActive());
  EXPECT_TRUE(badgeConstraints[0]->isActive());
  card->setFrame({0, 0, 60, 60});
  card->layoutIfNeeded();
  expectRect(badge->frame(), {35, 5, 20, 20});
  window->layoutIfNeeded();  // the window lays out without the card
  EXPECT_EQ(caption->frame().size, (gfx::Size{20, 5}));
}

TEST(ViewLayoutEngineTest, ConstrainedViewsIgnoreMasksAndKeepTransforms) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto panel = std::make_shared<View>(gfx::Rect{0, 0, 400, 300});
  panel->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  window->addSubview(panel);
  auto box = std::make_shared<View>();
  panel->addSubview(box);
  box->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleLeftMargin);
  box->makeConstraints([&](ConstraintMaker& make) {
    make.left.right().equalTo(panel).inset(10);
    make.top.equalTo(panel).offset(10);
    make.height.equalTo(20);
  });
  box->setTransform(gfx::AffineTransform::scale(2, 2));
  window->layoutIfNeeded();
  // The frame is the bounding box of the doubled view, 760 by 40, so the solved size has to be
  // read from the bounds. The centre is 10 + 380 / 2 = 200 across and 10 + 20 / 2 = 20 down.
  EXPECT_EQ(box->bounds().size, (gfx::Size{380, 20}));
  EXPECT_EQ(box->center(), (gfx::Point{200, 20}));
  EXPECT_EQ(box->transform(), gfx::AffineTransform::scale(2, 2));

  window->setFrame({0, 0, 600, 300});
  // The panel follows its mask; the box waits for its constraints.
  EXPECT_EQ(panel->frame().width(), 600);
  EXPECT_EQ(box->bounds().size, (gfx::Size{380, 20}));
  window->layoutIfNeeded();
  EXPECT_EQ(box->bounds().size, (gfx::Size{580, 20}));
  EXPECT_EQ(box->center(), (gfx::Point{300, 20}));

  // A frame set by hand lasts until the next layout.
  box->setFrame({1, 2, 3, 4});
  window->layoutIfNeeded();
  EXPECT_EQ(box->bounds().size, (gfx::Size{580, 20}));
  EXPECT_EQ(box->center(), (gfx::Point{300, 20}));
}

// Ties its width to a value in its constraint update, and records the order of updates.
class UpdatingView : public View {
 public:
  UpdatingView(std::string name, std::vector<std::string>& order) : name_(name), order_(order) {}
  void updateConstraintsForLayout() override {
    order_.push_back(name_);
    // The parent in the test has no width constraint, so the pointer may be null.
    if (width) width->setOffset(wanted);
  }
  std::shared_ptr<ViewConstraint> width;
  double wanted = 0;

 private:
  std::string name_;
  // Refers to the test's own vector, which must outlive the view; the test declares it before the
  // views for that reason.
  std::vector<std::string>& order_;
};

TEST(ViewLayoutEngineTest, ConstraintUpdatesRunChildrenFirstBeforeTheLayout) {
  std::vector<std::string> order;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 300});
  auto parent = std::make_shared<UpdatingView>("parent", order);
  auto child = std::make_shared<UpdatingView>("child", order);
  parent->setFrame({0, 0, 200, 200});
  parent->addSubview(child);
  child->makeConstraints([&](ConstraintMaker& make) {
    make.left.top().equalTo(parent);
    make.height.equalTo(10);
    child->width = make.width.equalTo(10);
  });
  child->wanted = 70;
  // Both views are marked before they join the window. The width was made as 10 and wanted is 70,
  // so a frame 70 wide shows that the update ran before the solving.
  parent->setNeedsUpdateConstraints();
  child->setNeedsUpdateConstraints();
  window->addSubview(parent);  // the marks come along
  EXPECT_TRUE(window->needsRender());
  window->layoutIfNeeded();
  EXPECT_EQ(order, (std::vector<std::string>{"child", "parent"}));
  EXPECT_EQ(child->frame().width(), 70);
  EXPECT_FALSE(child->needsUpdateConstraints());
  window->layoutIfNeeded();
  // The first pass cleared the marks, so a second layout calls neither update again and the log
  // stays at two entries.
  EXPECT_EQ(order.size(), 2u);
}

}  // namespace
}  // namespace ui::layout
