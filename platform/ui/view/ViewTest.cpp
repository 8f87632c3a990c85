/*
 * Checks how a view's geometry, place in the tree and inherited state behave, without using any
 * constraints. Cases build a small tree, change one thing and compare the outcome with numbers
 * worked out by hand. Where the order of callbacks matters, several views append to one log owned
 * by the test, and that log is compared as a whole. Some effects are expected at once, such as
 * autoresizing and safe area insets, while layoutSubviews runs only when layoutIfNeeded is called.
 */
#include "ui/view/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ui/test/ExpectGeometry.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

// Used for a colour component only; points and rectangles go through the shared expect helpers.
constexpr double kViewEps = 1e-9;

using test::expectPoint;
using test::expectRect;

// A window with a scrolled container holding a turned view, and a scaled view beside it.
struct ConversionTree {
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 400});
  std::shared_ptr<View> scrolled = std::make_shared<View>(gfx::Rect{50, 50, 200, 200});
  std::shared_ptr<View> turned = std::make_shared<View>(gfx::Rect{30, 30, 100, 100});
  std::shared_ptr<View> scaled = std::make_shared<View>(gfx::Rect{300, 0, 50, 50});

  ConversionTree() {
    window->addSubview(scrolled);
    scrolled->addSubview(turned);
    window->addSubview(scaled);
    // The size is unchanged, so only the bounds origin moves and the frame stays at (50, 50). From
    // here a point p inside the container appears in the window at p - (10, 20) + (50, 50), that
    // is p + (40, 30).
    scrolled->setBounds({10, 20, 200, 200});
    turned->setTransform(gfx::AffineTransform::rotation(std::numbers::pi / 2));
    scaled->setTransform(gfx::AffineTransform::scale(2, 2));
  }
};

TEST(ViewConversionTest, PointsAcrossTransformsAndScrollOffsets) {
  ConversionTree t;
  struct Case {
    const char* name;
    const View* from;
    const View* to;
    gfx::Point in;
    gfx::Point out;
  };
  const Case cases[] = {
      // The scroll offset (10, 20) moves content up and left inside the container.
      {"scrolled to window", t.scrolled.get(), nullptr, {10, 20}, {50, 50}},
      {"scrolled origin", t.scrolled.get(), t.window.get(), {0, 0}, {40, 30}},
      // Turned a quarter clockwise about its centre (80, 80): its top-left ends at top-right.
      {"turned to container", t.turned.get(), t.scrolled.get(), {0, 0}, {130, 30}},
      {"turned to window", t.turned.get(), nullptr, {0, 0}, {170, 60}},
      {"turned centre stays", t.turned.get(), t.scrolled.get(), {50, 50}, {80, 80}},
      // Doubled about its centre (325, 25).
      {"scaled to window", t.scaled.get(), nullptr, {0, 0}, {275, -25}},
      {"turned to scaled", t.turned.get(), t.scaled.get(), {0, 0}, {-52.5, 42.5}},
      {"window to turned", t.window.get(), t.turned.get(), {170, 60}, {0, 0}},
  };
  // The longest row, turned to scaled: the turned view's top-left is (130, 30) in the container
  // and (170, 60) in the window. From the scaled view's centre (325, 25) that is (-155, 35),
  // halved (-77.5, 17.5), and with the bounds centre (25, 25) added it is (-52.5, 42.5). Rows with
  // a null target are checked in one direction only, as there is no view to ask from the other
  // end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectPoint(c.from->convertPoint(c.in, c.to), c.out);
    // The same conversion seen from the other end.
    if (c.to) expectPoint(c.to->convertPointFrom(c.in, c.from), c.out);
  }
}

TEST(ViewConversionTest, RectsAndFramesAreBoundingBoxes) {
  ConversionTree t;
  expectRect(t.scaled->frame(), {275, -25, 100, 100});
  // A quarter turn of a square leaves its bounding box as it was, {30, 30, 100, 100} in the
  // container, so only the shift of (40, 30) into the window shows.
  expectRect(t.turned->convertRect(t.turned->bounds(), nullptr), {70, 60, 100, 100});
  // A 45-degree turn makes the bounding box grow by sqrt(2).
  t.turned->setTransform(gfx::AffineTransform::rotation(std::numbers::pi / 4));
  // The box stays centred on (80, 80), so its origin is half a side away from there: about 80 -
  // 70.7 = 9.3 on both axes.
  double side = 100 * std::sqrt(2.0);
  expectRect(t.turned->frame(), {80 - side / 2, 80 - side / 2, side, side});
  // The way in undoes the shift of (40, 30): 300 - 40 = 260 and 0 - 30 = -30. The size stays,
  // since the container has no transform.
  expectRect(t.scrolled->convertRectFrom({300, 0, 50, 50}, t.window.get()), {260, -30, 50, 50});
}

TEST(ViewConversionTest, RoundTripsBetweenAnyTwoViews) {
  ConversionTree t;
  // Rotation and unequal scales do not commute, so the way back succeeds only if it undoes them in
  // reverse order. Both factors are non-zero, which keeps the transform invertible.
  t.turned->setTransform(gfx::AffineTransform::rotation(0.3).scaled(1.5, 0.5));
  const View* views[] = {t.window.get(), t.scrolled.get(), t.turned.get(), t.scaled.get()};
  // Pairs of a view with itself are included, and two of the points lie outside most of the
  // bounds: conversion must not clip.
  for (const View* a : views) {
    for (const View* b : views) {
      for (gfx::Point p : {gfx::Point{0, 0}, gfx::Point{-12.5, 33}, gfx::Point{400, 7}}) {
        expectPoint(b->convertPoint(a->convertPoint(p, b), a), p);
      }
    }
  }
}

TEST(ViewConversionTest, ViewsOutsideAWindowUseTheirTopmostSuperview) {
  auto root = std::make_shared<View>(gfx::Rect{100, 100, 50, 50});
  auto child = std::make_shared<View>(gfx::Rect{5, 5, 10, 10});
  root->addSubview(child);
  auto other = std::make_shared<View>(gfx::Rect{0, 0, 20, 20});
  expectPoint(child->convertPoint({0, 0}, nullptr), {105, 105});
  // The two views share no ancestor, so the spaces around their topmost views are taken as the
  // same one. The other view starts at (0, 0) there, which is why the result equals the conversion
  // to null.
  expectPoint(child->convertPoint({0, 0}, other.get()), {105, 105});
}

TEST(ViewGeometryTest, FrameBoundsAndCenterStayConsistent) {
  // The centre is derived from the frame: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45. Later steps keep
  // the centre fixed and let the frame follow.
  auto v = std::make_shared<View>(gfx::Rect{10, 20, 100, 50});
  EXPECT_EQ(v->center(), gfx::Point(60, 45));
  EXPECT_EQ(v->bounds(), gfx::Rect(0, 0, 100, 50));
  v->setCenter({0, 0});
  EXPECT_EQ(v->frame(), gfx::Rect(-50, -25, 100, 50));
  // A scroll offset moves the bounds origin, never the frame.
  v->setBounds({30, 40, 100, 50});
  EXPECT_EQ(v->frame(), gfx::Rect(-50, -25, 100, 50));
  // A bounds size change grows the view about its centre.
  v->setBounds({0, 0, 200, 50});
  EXPECT_EQ(v->frame(), gfx::Rect(-100, -25, 200, 50));
  // A negative size is standardised.
  v->setFrame({10, 10, -10, -10});
  EXPECT_EQ(v->frame(), gfx::Rect(0, 0, 10, 10));
}

TEST(ViewGeometryTest, FrameSettersChangeOnePart) {
  auto view = std::make_shared<View>(gfx::Rect{10, 20, 30, 40});
  // Setting a far edge moves the view and keeps its size: 100 - 30 = 70 across and 100 - 40 = 60
  // down.
  view->setMaxX(100);
  view->setMaxY(100);
  EXPECT_EQ(view->frame(), gfx::Rect(70, 60, 30, 40));
  view->setMinX(5);
  view->setMinY(6);
  EXPECT_EQ(view->frame(), gfx::Rect(5, 6, 30, 40));
  // The centre setter moves the view, x = 50 - 30 / 2 = 35, whereas the height setter below keeps
  // the top edge at 6, so the bottom lands on 16 and not at equal distances from the old centre.
  view->setCenterX(50);
  view->setHeight(10);
  EXPECT_EQ(view->frame(), gfx::Rect(35, 6, 30, 10));
  EXPECT_EQ(view->maxY(), 16);

  Layer layer;
  layer.setFrame({10, 10, 30, 30});
  layer.setRight(100);
  EXPECT_EQ(layer.frame(), gfx::Rect(70, 10, 30, 30));
  layer.setFrameSize({20, 10});
  // The size has to be set first, because the origin follows from it: 50 - 20 / 2 = 40 and 50 - 10
  // / 2 = 45.
  layer.setCenter({50, 50});
  EXPECT_EQ(layer.origin(), gfx::Point(40, 45));
  layer.setBottom(100);
  EXPECT_EQ(layer.top(), 90);
}

// Counts layout passes and inset changes, and can also write to a log shared between views. The
// log is a borrowed pointer that the test must keep alive; when it is null nothing is written, but
// the counters still run.
class HookView : public View {
 public:
  using View::View;
  std::vector<std::string>* log = nullptr;
  std::string name;
  int layouts = 0;
  int insetChanges = 0;

  void layoutSubviews() override {
    ++layouts;
    if (log) log->push_back(name);
  }
  void didMoveToWindow() override {
    // Reads window() inside the callback, so the entry also shows that the new state was already
    // in place when the view was told.
    if (log) log->push_back(name + (window() ? " in window" : " out of window"));
  }
  void safeAreaInsetsDidChange() override {
    ++insetChanges;
    // The base class still gets the call, so counting does not take away whatever a plain view
    // does when its insets change.
    View::safeAreaInsetsDidChange();
  }
};

// Returns raw pointers in back-to-front list order. They are for comparing with the list built
// from the subviews below and do not keep the layers alive.
std::vector<const Layer*> sublayerOrder(const View& v) {
  std::vector<const Layer*> order;
  for (auto& l : v.layer()->sublayers()) order.push_back(l.get());
  return order;
}

std::vector<const Layer*> subviewLayerOrder(const View& v) {
  std::vector<const Layer*> order;
  for (auto& s : v.subviews()) order.push_back(s->layer().get());
  return order;
}

TEST(ViewTreeTest, ReorderingKeepsLayersInSubviewOrder) {
  auto parent = std::make_shared<View>();
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>(),
       d = std::make_shared<View>();
  parent->addSubview(a);
  parent->addSubview(b);
  parent->insertSubview(c, 0);       // c a b
  parent->insertSubviewAbove(d, c);  // c d a b
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, d, a, b}));
  parent->bringSubviewToFront(c);    // d a b c
  parent->sendSubviewToBack(b);      // b d a c
  parent->insertSubviewBelow(c, d);  // b c d a
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, c, d, a}));
  parent->exchangeSubviews(0, 3);  // a c d b
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{a, c, d, b}));
  EXPECT_EQ(sublayerOrder(*parent), subviewLayerOrder(*parent));
  // A layer added directly stays where it was put among the subviews' layers.
  auto extra = std::make_shared<Layer>();
  // The layer list is now a, extra, c, d, b, one longer than the subview list, so the two indexes
  // no longer match. The new subview's layer must still go to the very end and leave the extra one
  // at index 1.
  parent->layer()->insertSublayer(extra, 1);
  auto e = std::make_shared<View>();
  parent->addSubview(e);
  EXPECT_EQ(parent->layer()->sublayers().back().get(), e->layer().get());
  EXPECT_EQ(parent->layer()->sublayers()[1], extra);
}

TEST(ViewTreeTest, MovingBetweenSuperviewsUpdatesWindowAndRefusesCycles) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  auto outside = std::make_shared<View>();
  auto child = std::make_shared<HookView>();
  auto grandchild = std::make_shared<HookView>();
  child->name = "child";
  grandchild->name = "grandchild";
  child->log = grandchild->log = &log;
  child->addSubview(grandchild);
  outside->addSubview(child);
  EXPECT_EQ(grandchild->window(), nullptr);

  // No removal is needed first: adding a view that already has a superview takes it out of the old
  // one. The old one was in no window, so that departure leaves no entry in the log.
  window->addSubview(child);
  EXPECT_TRUE(outside->subviews().empty());
  EXPECT_EQ(child->superview(), window);
  EXPECT_EQ(grandchild->window(), window);
  EXPECT_EQ(window->window(), window);

  child->removeFromSuperview();
  EXPECT_EQ(grandchild->window(), nullptr);
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"child in window", "grandchild in window",
                                           "child out of window", "grandchild out of window"}));

  // A view cannot become its own ancestor.
  grandchild->addSubview(child);
  EXPECT_TRUE(grandchild->subviews().empty());
  EXPECT_EQ(grandchild->superview(), child);
}

TEST(ViewTreeTest, LookupByTagAndIdentifierIsDepthFirst) {
  auto root = std::make_shared<View>();
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), deep = std::make_shared<View>();
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(deep);
  deep->setTag(7);
  b->setTag(7);
  b->setAccessibilityIdentifier("b");
  // Two views carry tag 7. The deep one is further down but is reached first, because a's whole
  // branch is searched before b; a search level by level would return b.
  EXPECT_EQ(root->viewWithTag(7), deep);
  EXPECT_EQ(root->viewWithAccessibilityIdentifier("b"), b);
  EXPECT_EQ(root->viewWithTag(8), nullptr);
  EXPECT_EQ(a->viewWithAccessibilityIdentifier("b"), nullptr);
}

TEST(ViewLayoutTest, LayoutRunsParentsFirstAndOnlyWhereMarked) {
  std::vector<std::string> log;
  auto root = std::make_shared<HookView>(gfx::Rect{0, 0, 100, 100});
  auto left = std::make_shared<HookView>(gfx::Rect{0, 0, 50, 100});
  auto right = std::make_shared<HookView>(gfx::Rect{50, 0, 50, 100});
  auto leaf = std::make_shared<HookView>(gfx::Rect{0, 0, 10, 10});
  // Only the first pair is spelled out; it fixes the element type that the other braces are
  // converted to.
  for (auto& [v, n] : {std::pair{root, "root"}, {left, "left"}, {right, "right"}, {leaf, "leaf"}}) {
    v->name = n;
    v->log = &log;
  }
  root->addSubview(left);
  root->addSubview(right);
  left->addSubview(leaf);
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"root", "left", "leaf", "right"}));

  log.clear();
  root->layoutIfNeeded();
  EXPECT_TRUE(log.empty());

  // A leaf marked deep down is found from the root without laying out its ancestors.
  leaf->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"leaf"}));

  // Asking a child lays out a marked ancestor first.
  log.clear();
  root->setNeedsLayout();
  right->setNeedsLayout();
  // The pass starts at the marked root, so it also reaches the marked right view in another
  // branch. The leaf that was asked is not marked and is not laid out.
  leaf->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"root", "right"}));

  // A size change marks the view; a move does not.
  log.clear();
  left->setFrame({10, 0, 50, 100});
  root->layoutIfNeeded();
  EXPECT_TRUE(log.empty());
  left->setFrame({10, 0, 60, 100});
  root->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"left"}));
}

class SizingView : public View {
 public:
  using View::View;
  std::shared_ptr<View> child = std::make_shared<View>();
  // Resizes the child while the pass is running, which marks it after its parent's turn has begun;
  // the pass must pick that up on its way down.
  void layoutSubviews() override {
    // Children laid out here are laid out in the same pass.
    child->setFrame({0, 0, bounds().width() / 2, bounds().height()});
  }
};

TEST(ViewLayoutTest, ChildrenResizedDuringLayoutAreLaidOutInTheSamePass) {
  auto parent = std::make_shared<SizingView>(gfx::Rect{0, 0, 100, 40});
  auto grandchild = std::make_shared<HookView>();
  parent->addSubview(parent->child);
  parent->child->addSubview(grandchild);
  parent->layoutIfNeeded();
  // The first pass has already laid the grandchild out, so the check at the end compares with this
  // count and not with zero.
  int before = grandchild->layouts;
  parent->setFrame({0, 0, 300, 40});
  // Nothing resizes the grandchild, so it is marked by hand. One more layout, neither none nor
  // two, shows that the pass went through the resized child once.
  grandchild->setNeedsLayout();
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->child->frame(), gfx::Rect(0, 0, 150, 40));
  EXPECT_FALSE(parent->child->needsLayout());
  EXPECT_EQ(grandchild->layouts, before + 1);
}

TEST(ViewLayoutTest, AutoresizingMasksShareTheSizeChange) {
  struct Case {
    const char* name;
    unsigned mask;
    gfx::Rect
        expected;  // child starts at (10, 20, 30, 40) in a 100 x 100 parent grown to 200 x 150
  };
  const Case cases[] = {
      {"none", kAutoresizingNone, {10, 20, 30, 40}},
      {"flexible width", kAutoresizingFlexibleWidth, {10, 20, 130, 40}},
      {"flexible left", kAutoresizingFlexibleLeftMargin, {110, 20, 30, 40}},
      {"pinned to the right and bottom",
       kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin,
       {110, 70, 30, 40}},
      {"flexible size",
       kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight,
       {10, 20, 130, 90}},
      // Left margin 10 and right margin 60 share 100 points by their sizes: 1/7 and 6/7.
      {"both margins",
       kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin,
       {10 + 100.0 / 7, 20, 30, 40}},
      // Top 20, height 40, bottom 40 share 50 points in proportion.
      {"all vertical",
       kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleHeight |
           kAutoresizingFlexibleBottomMargin,
       {10, 30, 30, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>(gfx::Rect{10, 20, 30, 40});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // The parent grows by 100 across and 50 down, and the child follows at once, with no layout
    // call. A single flexible part takes the whole change, for example width 30 + 100 = 130; with
    // a rigid row the extra space collects at the right and bottom.
    parent->setFrame({0, 0, 200, 150});
    expectRect(child->frame(), c.expected);
  }
}

TEST(ViewLayoutTest, AutoresizingFollowsBackWithoutDrift) {
  auto parent = std::make_shared<View>(gfx::Rect{0, 0, 100, 100});
  auto child = std::make_shared<View>(gfx::Rect{10, 20, 30, 40});
  child->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleLeftMargin |
                             kAutoresizingFlexibleBottomMargin);
  parent->addSubview(child);
  // Left margin 10 and width 30 share the loss of 20 as 1 to 3 and become 5 and 15. The ratio is
  // unchanged, so growing back by 20 adds 5 and 15 and restores 10 and 30. Down the view only the
  // bottom margin gives, from 40 to 230 and back.
  parent->setFrame({0, 0, 80, 290});
  parent->setFrame({0, 0, 100, 100});
  expectRect(child->frame(), {10, 20, 30, 40});
  // Switched off on the parent, nothing follows.
  parent->setAutoresizesSubviews(false);
  parent->setFrame({0, 0, 300, 300});
  expectRect(child->frame(), {10, 20, 30, 40});
}

TEST(ViewSafeAreaTest, InsetsPropagateDownAndFollowGeometry) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
  auto bar = std::make_shared<HookView>(gfx::Rect{0, 0, 400, 100});
  auto item = std::make_shared<HookView>(gfx::Rect{20, 20, 50, 50});
  auto body = std::make_shared<View>(gfx::Rect{0, 100, 400, 700});
  window->addSubview(bar);
  bar->addSubview(item);
  window->addSubview(body);
  // Order is top, left, bottom, right. A view gets only the part of each inset that overlaps it:
  // the item starts 20 down and 20 in, so its top is 44 - 20 = 24 and its left is 0, since 10 does
  // not reach that far. The bar ends at 100, far above the unsafe bottom, and the body starts
  // below the unsafe top.
  window->setSafeAreaInsets({44, 10, 34, 0});

  EXPECT_EQ(window->safeAreaInsets(), gfx::EdgeInsets(44, 10, 34, 0));
  EXPECT_EQ(bar->safeAreaInsets(), gfx::EdgeInsets(44, 10, 0, 0));
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets(24, 0, 0, 0));
  EXPECT_EQ(body->safeAreaInsets(), gfx::EdgeInsets(0, 10, 34, 0));
  EXPECT_EQ(item->insetChanges, 1);
  EXPECT_TRUE(item->needsLayout());

  // Moving the item below the unsafe top clears its insets.
  item->setFrame({20, 50, 50, 50});
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets());
  EXPECT_EQ(item->insetChanges, 2);

  // Scrolling the bar's content up (bounds origin y = 30) brings the item back under the top.
  bar->setBounds({0, 30, 400, 100});
  // The item's top is now at 50 - 30 = 20 in the window, so 44 - 20 = 24 of the top inset covers
  // it again.
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets(24, 0, 0, 0));

  // A view leaving the window has none; joining again re-derives them.
  item->removeFromSuperview();
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets());
  window->addSubview(item);
  // Zero here is a computed result: the item keeps its frame at (20, 50), clear of both the top 44
  // and the left 10.
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets(0, 0, 0, 0));
  // The item ends at 830, which is 30 past the window's bottom edge. The unsafe band starts at 800
  // - 34 = 766, so 830 - 766 = 64 of the item lies beyond it.
  item->setFrame({0, 780, 50, 50});
  EXPECT_EQ(item->safeAreaInsets(), gfx::EdgeInsets(0, 10, 34 + 30, 0));
}

class Focusable : public View {
 public:
  bool canBecome = true;
  bool canResign = true;
  bool canBecomeFirstResponder() const override { return canBecome; }
  bool canResignFirstResponder() const override { return canResign; }
};

TEST(ViewResponderTest, FirstResponderBelongsToTheWindow) {
  auto window = std::make_shared<Window>(gfx::Rect{0, 0, 100, 100});
  auto a = std::make_shared<Focusable>(), b = std::make_shared<Focusable>();
  auto plain = std::make_shared<View>();
  EXPECT_FALSE(a->becomeFirstResponder());  // not in a window
  window->addSubview(a);
  window->addSubview(b);
  window->addSubview(plain);
  EXPECT_FALSE(plain->becomeFirstResponder());
  EXPECT_TRUE(a->becomeFirstResponder());
  EXPECT_TRUE(a->isFirstResponder());

  a->canResign = false;
  // The current holder is asked to give up first. When it refuses, the request fails and the
  // status stays where it was, so there is no moment without a first responder.
  EXPECT_FALSE(b->becomeFirstResponder());
  EXPECT_TRUE(a->isFirstResponder());
  a->canResign = true;
  EXPECT_TRUE(b->becomeFirstResponder());
  EXPECT_FALSE(a->isFirstResponder());

  // Leaving the window gives the status up.
  b->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(b->isFirstResponder());
}

TEST(ViewResponderTest, ChainGoesThroughControllerThenSuperview) {
  auto parent = std::make_shared<View>();
  auto child = std::make_shared<View>();
  parent->addSubview(child);
  EXPECT_EQ(child->nextResponder(), parent);
  auto controller = std::make_shared<Responder>();
  child->setViewController(controller);
  EXPECT_EQ(child->nextResponder(), controller);
  // This drops the last strong reference. The view does not keep its controller alive, so the
  // chain falls back to the superview instead of reaching a dead object.
  controller.reset();
  EXPECT_EQ(child->nextResponder(), parent);
}

TEST(ViewTintTest, TintIsInheritedAndChangesAreAnnounced) {
  struct TintView : View {
    int changes = 0;
    void tintColorDidChange() override { ++changes; }
  };
  auto parent = std::make_shared<View>();
  auto child = std::make_shared<TintView>();
  auto own = std::make_shared<TintView>();
  parent->addSubview(child);
  parent->addSubview(own);
  own->setTintColor(gfx::Color::kGreen);
  // Taken after the set-up, because joining a parent or setting a colour may already have
  // announced changes.
  int ownBefore = own->changes, childBefore = child->changes;
  parent->setTintColor(gfx::Color::kRed);
  EXPECT_EQ(child->tintColor(), gfx::Color::kRed);
  EXPECT_EQ(own->tintColor(), gfx::Color::kGreen);
  EXPECT_EQ(child->changes, childBefore + 1);
  // A view with its own tint does not take the parent's, so a change there alters nothing for it
  // and it is not told.
  EXPECT_EQ(own->changes, ownBefore);
  // With no tint of its own and no superview to inherit from, a view falls back on a default
  // colour whose blue component is 1.
  EXPECT_LT(std::abs(std::make_shared<View>()->tintColor().blue() - 1), kViewEps);
}

}  // namespace
}  // namespace ui
