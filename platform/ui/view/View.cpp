/*
 * Keeps a tree of views in step with the tree of layers behind it, and carries geometry, window,
 * tint, safe-area and layout changes through that tree. Geometry setters write to the layer first,
 * then resize subviews, re-derive insets and tell the constraint engine. Insertions and removals
 * go through insertSubviewAt() and detachFromSuperview(), which change the subview list, the
 * layers and the back pointers together. Layout is lazy: requests leave marks on a view and its
 * ancestors, and layoutIfNeeded() later updates constraints from the root, solves them and follows
 * the marks down to the views that need layoutSubviews().
 */
#include "ui/view/View.h"

#include <algorithm>

#include "gfx/Context.h"
#include "ui/controller/ViewController.h"
#include "ui/layer/GradientLayer.h"
#include "ui/layer/TimingFunction.h"
#include "ui/view/LayoutGuide.h"
#include "ui/view/ViewAnimation.h"
#include "ui/view/ViewLayoutEngine.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

constexpr gfx::Color kDefaultTint = gfx::Color::fromRGBA(0, 122.0 / 255, 1);

// Layout that changes constraints (or frames held by them) is laid out again, a few times at most.
constexpr int kMaxLayoutRounds = 4;

// kRedraw stretches like kScaleToFill here; the redraw that sets it apart is requested in
// boundsSizeChanged(). The return after the switch is reached only by a value outside the
// enumerators.
ContentsGravity gravityFor(ContentMode mode) {
  switch (mode) {
    case ContentMode::kScaleToFill:
    case ContentMode::kRedraw:
      return ContentsGravity::kResize;
    case ContentMode::kScaleAspectFit:
      return ContentsGravity::kResizeAspect;
    case ContentMode::kScaleAspectFill:
      return ContentsGravity::kResizeAspectFill;
    case ContentMode::kCenter:
      return ContentsGravity::kCenter;
    case ContentMode::kTop:
      return ContentsGravity::kTop;
    case ContentMode::kBottom:
      return ContentsGravity::kBottom;
    case ContentMode::kLeft:
      return ContentsGravity::kLeft;
    case ContentMode::kRight:
      return ContentsGravity::kRight;
    case ContentMode::kTopLeft:
      return ContentsGravity::kTopLeft;
    case ContentMode::kTopRight:
      return ContentsGravity::kTopRight;
    case ContentMode::kBottomLeft:
      return ContentsGravity::kBottomLeft;
    case ContentMode::kBottomRight:
      return ContentsGravity::kBottomRight;
  }
  return ContentsGravity::kResize;
}

// Shares the size change of one axis among its flexible parts in proportion to their sizes, or
// evenly when they are all zero.
void resizeAxis(double& lead, double& size, double& trail, bool flexLead, bool flexSize,
                bool flexTrail, double delta) {
  int count = int(flexLead) + int(flexSize) + int(flexTrail);
  // A zero count must leave here, since the even split below divides by it.
  if (count == 0 || delta == 0) return;
  // With lead 20, size 60, trail 20, a flexible size and trail, and delta 40, the total is 80:
  // size gains 40 * 60 / 80 = 30 and trail gains 10, while lead stays at 20. A negative total,
  // possible when a subview hangs over its superview's edge, also takes the even split.
  double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
  auto share = [&](double value) { return total > 0 ? delta * value / total : delta / count; };
  double dLead = flexLead ? share(lead) : 0;
  double dSize = flexSize ? share(size) : 0;
  double dTrail = flexTrail ? share(trail) : 0;
  lead += dLead;
  size += dSize;
  trail += dTrail;
}

}  // namespace

View::View(const gfx::Rect& frame, std::shared_ptr<Layer> layer)
    : layer_(layer ? std::move(layer) : std::make_shared<GradientLayer>()) {
  // The delegate is this raw pointer, which the destructor has to clear. The frame goes straight
  // to the layer, so none of the setFrame() follow-up runs during construction; needsLayout_
  // starts out true and brings the first layout anyway.
  layer_->setDelegate(this);
  layer_->setFrame(frame);
}

View::~View() {
  // The engine hears of it first, while the layer and the subviews are still connected.
  layout::ViewLayoutEngine::viewWillBeDestroyed(*this);
  // The layer is shared and may outlive the view, and so may the subviews. Both hold raw pointers
  // back to this object, which are cleared before it goes.
  layer_->setDelegate(nullptr);
  for (auto& subview : subviews_) {
    subview->superview_ = nullptr;
    subview->layer_->removeFromSuperlayer();
  }
}

std::shared_ptr<View> View::superview() const {
  // Gives null as well when no shared_ptr owns the superview, as while it is still in its
  // constructor. Code in this class that must work then walks superview_ directly.
  return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

std::shared_ptr<Window> View::window() const {
  // A window is its own window and does not consult window_. The downcast relies on isWindow_
  // being set only on objects that really are a Window.
  if (isWindow_) {
    auto self = std::const_pointer_cast<View>(
        std::static_pointer_cast<const View>(Responder::weak_from_this().lock()));
    return std::static_pointer_cast<Window>(self);
  }
  return window_.lock();
}

void View::setFrame(const gfx::Rect& frame) {
  // Both old values are read before the layer is written, because they are compared afterwards.
  // Moving an untransformed view of width 100 from x 10 to x 30 keeps the bounds size but shifts
  // the centre from 60 to 80: subviews are not resized, yet the constraint engine is told.
  gfx::Size oldSize = bounds().size;
  gfx::Point oldCenter = center();
  layer_->setFrame(frame);
  geometryChanged(oldSize);
  if (bounds().size != oldSize || center() != oldCenter) {
    layout::ViewLayoutEngine::geometryChanged(*this);
  }
}

void View::setX(double x) {
  gfx::Rect f = frame();
  f.origin.x = x;
  setFrame(f);
}

void View::setY(double y) {
  gfx::Rect f = frame();
  f.origin.y = y;
  setFrame(f);
}

void View::setWidth(double width) {
  gfx::Rect f = frame();
  f.size.width = width;
  setFrame(f);
}

void View::setHeight(double height) {
  gfx::Rect f = frame();
  f.size.height = height;
  setFrame(f);
}

void View::setSize(gfx::Size size) {
  gfx::Rect f = frame();
  f.size = size;
  setFrame(f);
}

void View::setOrigin(gfx::Point origin) {
  gfx::Rect f = frame();
  f.origin = origin;
  setFrame(f);
}

void View::setMinX(double v) { setX(v); }

void View::setMinY(double v) { setY(v); }

void View::setMaxX(double v) {
  gfx::Rect f = frame();
  f.origin.x = v - f.width();
  setFrame(f);
}

void View::setMaxY(double v) {
  gfx::Rect f = frame();
  f.origin.y = v - f.height();
  setFrame(f);
}

void View::setBounds(const gfx::Rect& bounds) {
  gfx::Size oldSize = this->bounds().size;
  layer_->setBounds(bounds);
  geometryChanged(oldSize);
  // A moved bounds origin is a scroll, which constraints do not place.
  if (bounds.size != oldSize) layout::ViewLayoutEngine::geometryChanged(*this);
}

void View::setCenter(gfx::Point center) {
  bool moved = center != this->center();
  // Moving the centre leaves the size alone, so no subview is resized, but the view may now
  // overlap the superview's unsafe edges differently.
  layer_->setPosition(center);
  updateSafeAreaInsets();
  if (moved) layout::ViewLayoutEngine::geometryChanged(*this);
}

void View::setTransform(const gfx::AffineTransform& transform) {
  layer_->setAffineTransform(transform);
  // The insets are converted through the layers, so a transform can change them. Bounds size and
  // centre, which are what the constraint engine is told about, are not written here.
  updateSafeAreaInsets();
}

void View::geometryChanged(gfx::Size oldSize) {
  // Subviews are resized before the insets are derived, so the insets passed down afterwards are
  // worked out from the new frames. The inset step runs even at an unchanged size, because a move
  // or a scroll can alter them.
  if (bounds().size != oldSize) boundsSizeChanged(oldSize);
  updateSafeAreaInsets();
}

void View::boundsSizeChanged(gfx::Size oldSize) {
  if (autoresizesSubviews_) {
    // Walks a copy: resizing a subview can reach overridable hooks, and these may change the list.
    auto subviews = subviews_;
    for (auto& subview : subviews) subview->resizeWithOldSuperviewSize(oldSize);
  }
  setNeedsLayout();
  if (contentMode_ == ContentMode::kRedraw) setNeedsDisplay();
}

void View::resizeWithOldSuperviewSize(gfx::Size oldSize) {
  // A view placed by constraints takes no orders from its mask.
  if (autoresizingMask_ == kAutoresizingNone || !translatesAutoresizingMaskIntoConstraints()) {
    return;
  }
  const View* parent = superview_;
  if (!parent) return;
  gfx::Size newSize = parent->bounds().size;
  gfx::Rect f = frame();
  // The superview already has its new bounds, so the far margins must come from the old size. Take
  // a superview growing from 200 to 300 wide and a view at x 20, width 100: right is 200 - 120 =
  // 80. With only the width flexible it becomes 200; with only the two side margins flexible, the
  // extra 100 is split 20 to 80 and x becomes 40.
  double left = f.origin.x, width = f.size.width, right = oldSize.width - f.maxX();
  double top = f.origin.y, height = f.size.height, bottom = oldSize.height - f.maxY();
  unsigned m = autoresizingMask_;
  resizeAxis(left, width, right, m & kAutoresizingFlexibleLeftMargin,
             m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin,
             newSize.width - oldSize.width);
  resizeAxis(top, height, bottom, m & kAutoresizingFlexibleTopMargin,
             m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin,
             newSize.height - oldSize.height);
  // The far margins only took their share of the change and are dropped here. A changed size makes
  // setFrame() resize this view's own subviews in turn.
  setFrame({left, top, width, height});
}

void View::setBackgroundColor(const std::optional<gfx::Color>& color) {
  layer_->setBackgroundColor(color);
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  layer_->setContentsGravity(gravityFor(mode));
}

gfx::Color View::tintColor() const {
  // Looked up on each call and not cached, so a change higher up needs only a notification, not a
  // new value stored in each view below.
  for (const View* v = this; v; v = v->superview_) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return kDefaultTint;
}

void View::setTintColor(const std::optional<gfx::Color>& color) {
  if (tintColor_ == color) return;
  tintColor_ = color;
  notifyTintChange();
}

void View::notifyTintChange() {
  tintColorDidChange();
  for (auto& subview : subviews_) {
    // A subview with its own tint shields everything below it, since lookups from there stop at
    // that subview or lower.
    if (!subview->tintColor_) subview->notifyTintChange();
  }
}

std::shared_ptr<View> View::viewWithTag(int64_t tag) {
  // Tags start at 0, so a search for 0 also matches views that were given no tag, beginning with
  // this one.
  if (tag_ == tag) return shared_from_this();
  for (auto& subview : subviews_) {
    if (auto found = subview->viewWithTag(tag)) return found;
  }
  return nullptr;
}

std::shared_ptr<View> View::viewWithAccessibilityIdentifier(const std::string& identifier) {
  if (accessibilityIdentifier_ == identifier) return shared_from_this();
  for (auto& subview : subviews_) {
    if (auto found = subview->viewWithAccessibilityIdentifier(identifier)) return found;
  }
  return nullptr;
}

bool View::isDescendantOfView(const View* view) const {
  // The view counts as its own descendant, which removeFromSuperview() relies on. Comparing raw
  // pointers keeps this working before a shared_ptr owns the views.
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
  insertSubviewAt(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  insertSubviewAt(view, index);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // The index refers to the list before the view is taken out of its old place; insertSubviewAt()
  // corrects for that. An unknown sibling puts the view in front.
  insertSubviewAt(view, it == subviews_.end() ? subviews_.size() : (it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view,
                              const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubviewAt(view, it == subviews_.end() ? subviews_.size() : it - subviews_.begin());
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  if (view && view->superview_ == this) insertSubviewAt(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  if (view && view->superview_ == this) insertSubviewAt(view, 0);
}

void View::exchangeSubviews(size_t index1, size_t index2) {
  if (index1 >= subviews_.size() || index2 >= subviews_.size() || index1 == index2) return;
  // Swapping 0 and 2 in [A, B, C, D] gives [C, B, A, D]: A's layer goes below D's, then C's below
  // B's. No hooks run, whereas a reorder through insertSubviewAt() ends in didAddSubview().
  std::swap(subviews_[index1], subviews_[index2]);
  // Re-place the later layer first, so the earlier one finds its successor already in place.
  for (size_t i : {std::max(index1, index2), std::min(index1, index2)}) {
    if (i + 1 < subviews_.size()) {
      layer_->insertSublayerBelow(subviews_[i]->layer_, subviews_[i + 1]->layer_.get());
    } else {
      layer_->addSublayer(subviews_[i]->layer_);
    }
  }
}

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index) {
  // Refuses a view that is this one or an ancestor of it, which would close the tree into a loop.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  auto self = weak_from_this().lock();
  auto keep = view;
  if (view->superview_ == this) {
    // A reorder: no moves between superviews or windows.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t old = it - subviews_.begin();
    subviews_.erase(it);
    // Taking the view out shifts later positions down by one. To move A above B in [A, B, C], the
    // caller passes 2; the list is then [B, C], so 1 is the right place and gives [B, A, C].
    if (index > old) --index;
  } else {
    auto newWindow = window();
    view->willMoveToSuperview(self);
    // A move inside one window runs no window hooks. Otherwise the whole subtree is told before
    // anything is detached, each view ahead of its own subviews.
    if (view->window() != newWindow) {
      std::vector<View*> stack{view.get()};
      while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->willMoveToWindow(newWindow);
        if (!v->viewController_.expired()) detail::RootViewLink::willMoveToWindow(*v, newWindow);
        for (auto& s : v->subviews_) stack.push_back(s.get());
      }
    }
    // Only unlinks, without the move hooks of removeFromSuperview(), so a change of superview
    // gives the view one will/did pair.
    view->detachFromSuperview();
  }
  // Clamped only now, since the removal or the hooks above may have shortened the list. An index
  // past the end appends.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + index, view);
  // The layer is placed relative to the next subview's layer, not by number, so sublayers that
  // belong to no subview do not upset the order.
  if (index + 1 < subviews_.size()) {
    layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
  } else {
    layer_->addSublayer(view->layer_);
  }
  // Still set only for a reorder, because detachFromSuperview() clears it for a view coming from
  // elsewhere.
  if (view->superview_ == this) {
    didAddSubview(view);
    return;
  }
  // Linked before the hooks below run, so they see the new superview. Window, tint and insets are
  // then brought up to date, as all of them can depend on the ancestors.
  view->superview_ = this;
  auto newWindow = window();
  if (view->window() != newWindow) view->setWindowRecursively(newWindow);
  view->didMoveToSuperview();
  if (!view->tintColor_) view->notifyTintChange();
  view->updateSafeAreaInsets();
  // Marks made while the view was detached stopped at the top of its own subtree. They are carried
  // on to the new ancestors here, or a layout from above would pass the view by; the constraint
  // marks below need the same.
  if (view->needsLayout_ || view->subtreeNeedsLayout_) view->markSubtreeNeedsLayout();
  if (view->needsUpdateConstraints_ || view->subtreeNeedsUpdateConstraints_) {
    for (View* p = this; p && !p->subtreeNeedsUpdateConstraints_; p = p->superview_) {
      p->subtreeNeedsUpdateConstraints_ = true;
    }
  }
  layout::ViewLayoutEngine::subtreeDidAttach(*view);
  didAddSubview(view);
}

void View::detachFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The superview's list may hold the last reference, so this one keeps the view alive past the
  // erase. The hook and the engine come first, while the view is still linked to its ancestors.
  auto self = weak_from_this().lock();
  parent->willRemoveSubview(self);
  layout::ViewLayoutEngine::subtreeWillDetach(*this);
  auto& siblings = parent->subviews_;
  std::erase_if(siblings, [this](const auto& v) { return v.get() == this; });
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
}

void View::removeFromSuperview() {
  if (!superview_) return;
  auto self = weak_from_this().lock();
  // The order matters: the will hooks and the first responder are handled while superview and
  // window still answer, then the links are cut, and the did hooks see the view on its own.
  willMoveToSuperview(nullptr);
  bool hadWindow = window() != nullptr;
  if (hadWindow) {
    std::vector<View*> stack{this};
    while (!stack.empty()) {
      View* v = stack.back();
      stack.pop_back();
      v->willMoveToWindow(nullptr);
      if (!v->viewController_.expired()) detail::RootViewLink::willMoveToWindow(*v, nullptr);
      for (auto& s : v->subviews_) stack.push_back(s.get());
    }
  }
  // A first responder leaving the window gives the status up.
  if (auto w = window()) {
    if (auto first = w->firstResponder()) {
      // The view itself counts as a descendant, so this covers a first responder that is this view
      // or lies below it.
      if (auto firstView = std::dynamic_pointer_cast<View>(first);
          firstView && firstView->isDescendantOfView(this)) {
        w->setFirstResponder(nullptr);
      }
    }
  }
  detachFromSuperview();
  if (hadWindow) setWindowRecursively(nullptr);
  didMoveToSuperview();
  if (!tintColor_) notifyTintChange();
  // Without a superview the insets come out as zero, and the subviews follow.
  updateSafeAreaInsets();
}

void View::setWindowRecursively(const std::shared_ptr<Window>& window) {
  window_ = window;
  // A view leaving its window keeps the last scale. window_ is already updated when the hooks run,
  // and a view is told before its subviews.
  if (window) layer_->setContentsScale(window->scale());
  didMoveToWindow();
  if (!viewController_.expired()) detail::RootViewLink::didMoveToWindow(*this);
  for (auto& subview : subviews_) subview->setWindowRecursively(window);
}

std::shared_ptr<Responder> View::nextResponder() const {
  if (auto controller = viewController_.lock()) return controller;
  return superview();
}

bool View::pointInside(gfx::Point point, const Event* /*event*/) {
  return bounds().contains(point);
}

std::shared_ptr<View> View::hitTest(gfx::Point point, const Event* event) {
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  if (ViewAnimation::blocksInteraction(*layer_)) return nullptr;
  // Subviews are not asked about points outside this view, so a part of a subview that sticks out
  // is not hit unless pointInside() is overridden.
  if (!pointInside(point, event)) return nullptr;
  // Later subviews are drawn on top, so the search runs from the back of the list.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto subview = *it;  // a hit test override may reorder the list
    if (auto hit = subview->hitTest(subview->convertPointFrom(point, this), event)) return hit;
  }
  return shared_from_this();
}

namespace {

const Layer* conversionLayer(const View* from, const View* other) {
  if (other) return other->layer().get();
  auto window = from->window();
  return window ? window->layer().get() : nullptr;
}

}  // namespace

gfx::Point View::convertPoint(gfx::Point point, const View* to) const {
  return layer_->convertPoint(point, conversionLayer(this, to));
}

gfx::Point View::convertPointFrom(gfx::Point point, const View* from) const {
  return layer_->convertPointFrom(point, conversionLayer(this, from));
}

gfx::Rect View::convertRect(const gfx::Rect& rect, const View* to) const {
  return layer_->convertRect(rect, conversionLayer(this, to));
}

gfx::Rect View::convertRectFrom(const gfx::Rect& rect, const View* from) const {
  return layer_->convertRectFrom(rect, conversionLayer(this, from));
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  markSubtreeNeedsLayout();
}

void View::markSubtreeNeedsLayout() {
  // A marked ancestor means those above it are marked too, so the climb can stop at the first one.
  // Code that links views has to keep this rule, as insertSubviewAt() does.
  for (View* p = superview_; p && !p->subtreeNeedsLayout_; p = p->superview_) {
    p->subtreeNeedsLayout_ = true;
  }
}

void View::layoutIfNeeded() {
  View* root = this;
  while (root->superview_) root = root->superview_;
  root->updateConstraintsIfNeeded();
  // Constrained frames are in place before any layoutSubviews() runs; what those change in turn
  // (constraints, frames that constraints hold) is solved again.
  for (int round = 0; round < kMaxLayoutRounds; ++round) {
    layout::ViewLayoutEngine::layoutTree(*root);
    // Starts from the highest ancestor that is itself marked, since its layoutSubviews() may move
    // this view. With A over B over C, and A and C marked, a call on C starts at A; with only C
    // marked, it starts at C and leaves its siblings alone.
    View* top = this;
    for (View* p = superview_; p; p = p->superview_) {
      if (p->needsLayout_) top = p;
    }
    top->layoutSubtreeIfNeeded();
    // Ends as soon as the engine has nothing left to solve. After the last round, whatever remains
    // waits for a later layout.
    if (!layout::ViewLayoutEngine::needsLayout(*root)) break;
  }
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so a setNeedsLayout() made inside layoutSubviews() is not lost. The
    // superview's loop below then visits the view again, so an override must not mark its own view
    // every time or that loop would not end.
    needsLayout_ = false;
    // A controller's root view tells its controller about each pass, whatever the view's class.
    bool rootOfController = !viewController_.expired();
    // The controller is tested once, so the will and did calls come in pairs even if it goes away
    // during layoutSubviews().
    if (rootOfController) detail::RootViewLink::willLayoutSubviews(*this);
    layoutSubviews();
    if (rootOfController) detail::RootViewLink::didLayoutSubviews(*this);
  }
  while (subtreeNeedsLayout_) {
    // Cleared before the walk, so that marks set by a subview's layout bring another pass. The
    // copied list lets layout code add or remove subviews meanwhile.
    subtreeNeedsLayout_ = false;
    auto subviews = subviews_;
    for (auto& subview : subviews) {
      if (subview->needsLayout_ || subview->subtreeNeedsLayout_) subview->layoutSubtreeIfNeeded();
    }
  }
}

gfx::Size View::intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
  layout::ViewLayoutEngine::intrinsicContentSizeChanged(*this);
}

double View::contentHuggingPriority(layout::LayoutAxis axis) const {
  // Reading does not create the layout state; the setters do, through layoutState().
  return layoutState_ ? layoutState_->item->contentHuggingPriority(axis)
                      : layout::LayoutPriority::kDefaultLow;
}

void View::setContentHuggingPriority(double priority, layout::LayoutAxis axis) {
  layoutState().item->setContentHuggingPriority(priority, axis);
  layout::ViewLayoutEngine::contentPrioritiesChanged(*this);
}

double View::compressionResistancePriority(layout::LayoutAxis axis) const {
  return layoutState_ ? layoutState_->item->compressionResistancePriority(axis)
                      : layout::LayoutPriority::kDefaultHigh;
}

void View::setCompressionResistancePriority(double priority, layout::LayoutAxis axis) {
  layoutState().item->setCompressionResistancePriority(priority, axis);
  layout::ViewLayoutEngine::contentPrioritiesChanged(*this);
}

layout::ViewLayoutState& View::layoutState() {
  if (!layoutState_) layoutState_ = std::make_unique<layout::ViewLayoutState>(*this);
  return *layoutState_;
}

std::shared_ptr<layout::LayoutItem> View::layoutItem() { return layoutState().item; }

std::shared_ptr<layout::LayoutGuide> View::safeAreaLayoutGuide() {
  return layout::ViewLayoutEngine::safeAreaGuide(*this);
}

bool View::translatesAutoresizingMaskIntoConstraints() const {
  // A view without layout state counts as following its mask, so setting true on such a view
  // returns early and creates nothing.
  return !layoutState_ || layoutState_->translatesAutoresizingMask;
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  if (translates == translatesAutoresizingMaskIntoConstraints()) return;
  layoutState().translatesAutoresizingMask = translates;
  layout::ViewLayoutEngine::translatesAutoresizingMaskChanged(*this);
}

std::vector<std::shared_ptr<layout::ViewConstraint>> View::buildConstraints(
    const ConstraintBuilder& build, layout::ConstraintMaker::Mode mode) {
  layout::ConstraintMaker maker(*this, mode);
  // The builder is called right here, not stored, so it may capture locals by reference. An empty
  // one throws std::bad_function_call.
  build(maker);
  return maker.install();
}

std::vector<std::shared_ptr<layout::ViewConstraint>> View::makeConstraints(
    const ConstraintBuilder& build) {
  return buildConstraints(build, layout::ConstraintMaker::Mode::kMake);
}

std::vector<std::shared_ptr<layout::ViewConstraint>> View::updateConstraints(
    const ConstraintBuilder& build) {
  return buildConstraints(build, layout::ConstraintMaker::Mode::kUpdate);
}

std::vector<std::shared_ptr<layout::ViewConstraint>> View::remakeConstraints(
    const ConstraintBuilder& build) {
  return buildConstraints(build, layout::ConstraintMaker::Mode::kRemake);
}

void View::setNeedsUpdateConstraints() {
  needsUpdateConstraints_ = true;
  for (View* p = superview_; p && !p->subtreeNeedsUpdateConstraints_; p = p->superview_) {
    p->subtreeNeedsUpdateConstraints_ = true;
  }
  // So that a layout comes to run it.
  setNeedsLayout();
}

void View::updateConstraintsIfNeeded() {
  if (!needsUpdateConstraints_ && !subtreeNeedsUpdateConstraints_) return;
  subtreeNeedsUpdateConstraints_ = false;
  auto subviews = subviews_;
  for (auto& subview : subviews) subview->updateConstraintsIfNeeded();
  // Tested after the subviews have run, so a superview marked by one of their updates is served in
  // the same pass. The flag is cleared before the call, so a request made inside it stays for the
  // next layout.
  if (needsUpdateConstraints_) {
    needsUpdateConstraints_ = false;
    updateConstraintsForLayout();
  }
}

void View::animate(double duration, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
  animate(duration, 0, 0, changes, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options,
                   const std::function<void()>& changes, std::function<void(bool)> completion) {
  ViewAnimation::animate(duration, delay, options, TimingFunction::forOptions(options), changes,
                         std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio,
                             double initialVelocity, unsigned options,
                             const std::function<void()>& changes,
                             std::function<void(bool)> completion) {
  ViewAnimation::animate(duration, delay, options,
                         TimingFunction::spring(dampingRatio, initialVelocity, duration), changes,
                         std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  ViewAnimation::performWithoutAnimation(changes);
}

void View::removeAllAnimations() { ViewAnimation::removeAllAnimations(*layer_); }

gfx::Size View::sizeThatFits(gfx::Size /*size*/) const { return bounds().size; }

void View::sizeToFit() {
  gfx::Rect f = frame();
  // The origin stays put. With the base sizeThatFits() and no transform, nothing changes.
  f.size = sizeThatFits(bounds().size);
  setFrame(f);
}

void View::updateSafeAreaInsets() {
  // A window has no superview to derive insets from, so deriving them here would reset them to
  // zero.
  if (isWindow_) return;
  gfx::EdgeInsets insets;
  const View* parent = superview_;
  if (parent && !parent->safeAreaInsets_.isZero()) {
    gfx::Rect safe = convertRectFrom(parent->bounds().inset(parent->safeAreaInsets_), parent);
    const gfx::Rect& b = bounds();
    // In order top, left, bottom, right. Take a superview 800 high with insets of 50 at the top
    // and 30 at the bottom, safe from 50 to 770, and a subview at y 20, height 100. In its
    // coordinates the safe part runs from 30 to 750: the top inset is 30, and the bottom one, 100
    // - 750, is held at 0.
    insets = {std::max(0.0, safe.minY() - b.minY()), std::max(0.0, safe.minX() - b.minX()),
              std::max(0.0, b.maxY() - safe.maxY()), std::max(0.0, b.maxX() - safe.maxX())};
  }
  setSafeAreaInsetsDirectly(insets);
}

void View::setSafeAreaInsetsDirectly(const gfx::EdgeInsets& insets) {
  bool wasZero = safeAreaInsets_.isZero();
  if (insets != safeAreaInsets_) {
    safeAreaInsets_ = insets;
    layout::ViewLayoutEngine::safeAreaInsetsChanged(*this);
    safeAreaInsetsDidChange();
  }
  // Subviews derive theirs from this view's: all zero when these were and are zero.
  if (wasZero && insets.isZero()) return;
  // Reached even when this view's insets stayed the same: scrolling moves its bounds origin, and
  // with it the safe part relative to the subviews.
  for (auto& subview : subviews_) subview->updateSafeAreaInsets();
}

// Clearing the flag makes later setNeedsDisplay() calls do nothing, so an override that calls this
// base body switches its own redraws off.
void View::draw(gfx::Context& /*context*/, const gfx::Rect& /*rect*/) { drawsContents_ = false; }

void View::setDrawsContents(bool draws) {
  if (draws == drawsContents_) return;
  drawsContents_ = draws;
  // Goes to the layer directly, because setNeedsDisplay() would ignore the request when drawing
  // has just been switched off.
  layer_->setNeedsDisplay();
}

void View::setNeedsDisplay() {
  if (drawsContents_) layer_->setNeedsDisplay();
}

void View::setNeedsDisplayInRect(const gfx::Rect& rect) {
  if (drawsContents_) layer_->setNeedsDisplayInRect(rect);
}

void View::drawLayer(Layer& /*layer*/, gfx::Context& context, const gfx::Rect& dirty) {
  draw(context, dirty);
}

}  // namespace ui
