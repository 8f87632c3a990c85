/*
 * Connects the view tree to a constraint solver. Constraints are listed on the nearest common
 * ancestor of their views, while one engine on the root view solves those of the whole tree. Until
 * that engine exists, a pending flag on the root records that there is work, and layoutTree() then
 * creates the engine and activates the listed constraints. Each run copies held frames into the
 * solver, solves, and writes the results back to the views, repeating while the results change the
 * input. Attaching or detaching a subtree moves its constraints between engines but leaves its own
 * lists in place.
 */
#include "ui/view/ViewLayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/layout/LayoutPriority.h"
#include "ui/view/LayoutGuide.h"
#include "ui/view/Screen.h"
#include "ui/view/ScrollView.h"
#include "ui/view/View.h"
#include "ui/view/ViewConstraint.h"
#include "ui/view/Window.h"

namespace ui::layout {

namespace {

// Frames that feed back into constraints (safe areas, held frames, text that wraps at the width
// it is given) settle in a few rounds; a layout that keeps changing stops after these.
constexpr int kMaxRounds = 4;

void report(const char* what, LayoutError error) {
  std::fprintf(stderr, "ui::layout: %s (%s)\n", what, describe(error));
}

// The default case stands for Height, since pin() makes pins for Left, Top, Width and Height
// alone.
double pinValue(LayoutAttribute attribute, const gfx::Rect& rect) {
  switch (attribute) {
    case LayoutAttribute::Left:
      return rect.origin.x;
    case LayoutAttribute::Top:
      return rect.origin.y;
    case LayoutAttribute::Width:
      return rect.size.width;
    default:
      return rect.size.height;
  }
}

}  // namespace

// The item's address is the view's key in the engine's items_, so a view keeps this one item for
// as long as it has its state.
ViewLayoutState::ViewLayoutState(View& view) : item(std::make_shared<ViewLayoutItem>(view)) {}

ViewLayoutState::~ViewLayoutState() = default;

ViewLayoutEngine::ViewLayoutEngine(View& root) : root_(root), engine_(LayoutEngine::create()) {}

ViewLayoutEngine::~ViewLayoutEngine() = default;

// Tree helpers

View* ViewLayoutEngine::owningView(const LayoutItem* item) {
  if (auto* viewItem = dynamic_cast<const ViewLayoutItem*>(item)) return viewItem->view();
  if (auto* guide = dynamic_cast<const LayoutGuide*>(item)) return guide->owningView();
  return nullptr;
}

View* ViewLayoutEngine::rootOf(View* view) {
  while (view->superview_) view = view->superview_;
  return view;
}

int ViewLayoutEngine::depthOf(const View* view) {
  int depth = 0;
  for (; view->superview_; view = view->superview_) ++depth;
  return depth;
}

// Brings both views to the same depth, then climbs in step. With depths 4 and 2, a first goes up
// two levels. In separate trees both pointers run past their roots together and meet at null.
View* ViewLayoutEngine::nearestCommonAncestor(View* a, View* b) {
  int da = depthOf(a), db = depthOf(b);
  for (; da > db; --da) a = a->superview_;
  for (; db > da; --db) b = b->superview_;
  while (a != b) {
    a = a->superview_;
    b = b->superview_;
  }
  return a;  // null when the roots differ
}

// A constraint on one item is hosted by that item's own view. Null means that an item has no view
// behind it, or that the two views share no root.
View* ViewLayoutEngine::hostFor(const LayoutConstraint& constraint) {
  auto first = constraint.firstItem();
  View* a = first ? owningView(first.get()) : nullptr;
  if (!a) return nullptr;
  auto second = constraint.secondItem();
  if (!second) return a;
  View* b = owningView(second.get());
  return b ? nearestCommonAncestor(a, b) : nullptr;
}

bool ViewLayoutEngine::reaches(const LayoutConstraint& constraint, const View& view) {
  for (const auto& item : {constraint.firstItem(), constraint.secondItem()}) {
    const View* owner = item ? owningView(item.get()) : nullptr;
    if (owner && owner->isDescendantOfView(&view)) return true;
  }
  return false;
}

// Looks at the installed lists, not at the solver, so it also finds constraints that are waiting
// for an engine.
bool ViewLayoutEngine::subtreeHasConstraints(const View& view) {
  if (view.layoutState_ && !view.layoutState_->installed.empty()) return true;
  for (const auto& subview : view.subviews_) {
    if (subtreeHasConstraints(*subview)) return true;
  }
  return false;
}

// Adds up the top left corners from the view to just below the root, whose own corner is the zero
// point. A view with centre x 50, width 40 and anchor 0.5 starts at 30; inside a superview that
// starts at 40, the result is 70. The bounds origins of the superviews are not counted.
gfx::Point ViewLayoutEngine::layoutOrigin(const View& view) {
  gfx::Point origin;
  for (const View* v = &view; v->superview_; v = v->superview_) {
    const gfx::Size size = v->bounds().size;
    const gfx::Point anchor = v->layer()->anchorPoint();
    const gfx::Point center = v->center();
    origin =
        origin + gfx::Point{center.x - anchor.x * size.width, center.y - anchor.y * size.height};
  }
  return origin;
}

// Null until layoutTree() has made an engine for the root; callers then have nothing to mark
// dirty, as the first activation reads the current values.
ViewLayoutEngine* ViewLayoutEngine::engineOf(View& view) {
  View* root = rootOf(&view);
  return root->layoutState_ ? root->layoutState_->engine.get() : nullptr;
}

void ViewLayoutEngine::markNeedsLayout(View& view) {
  // The superview is the one whose layout places the view.
  if (view.superview_) {
    view.superview_->setNeedsLayout();
  } else {
    view.setNeedsLayout();
  }
}

void ViewLayoutEngine::markNeedsLayout(const LayoutConstraint& constraint) {
  auto first = constraint.firstItem();
  if (View* owner = first ? owningView(first.get()) : nullptr) markNeedsLayout(*owner);
}

// Installing

bool ViewLayoutEngine::install(const std::shared_ptr<LayoutConstraint>& constraint) {
  View* host = constraint ? hostFor(*constraint) : nullptr;
  if (!host) {
    std::fprintf(stderr,
                 "ui::layout: a constraint between views without a common ancestor "
                 "is left out\n");
    return false;
  }
  auto& installed = host->layoutState().installed;
  // A second install of the same constraint succeeds without another list entry, so one uninstall
  // is enough to take it out.
  if (std::find(installed.begin(), installed.end(), constraint) != installed.end()) return true;
  installed.push_back(constraint);
  auto& rootState = rootOf(host)->layoutState();
  if (rootState.engine) {
    // False here means that the constraint can't be used at all, so the entry just added is taken
    // back. A constraint refused because of a conflict returns true and stays listed, though the
    // solver doesn't hold it.
    if (!rootState.engine->activate(constraint)) {
      installed.pop_back();
      return false;
    }
  } else {
    // Without an engine the list entry is enough: layoutTree() finds the flag on the root and
    // activates what is listed below it.
    rootState.pending = true;
  }
  markNeedsLayout(*constraint);
  return true;
}

// The host is worked out again from the items, so this has to run while their views still share
// the tree they were installed in.
void ViewLayoutEngine::uninstall(const std::shared_ptr<LayoutConstraint>& constraint) {
  View* host = constraint ? hostFor(*constraint) : nullptr;
  if (!host || !host->layoutState_) return;
  auto& installed = host->layoutState_->installed;
  auto it = std::find(installed.begin(), installed.end(), constraint);
  if (it == installed.end()) return;
  installed.erase(it);
  if (auto* engine = engineOf(*host)) engine->deactivate(constraint);
  markNeedsLayout(*constraint);
}

// Answers from the host's list, so a constraint that waits for an engine, or that the solver
// refused over a conflict, counts as installed too.
bool ViewLayoutEngine::isInstalled(const LayoutConstraint& constraint) {
  View* host = hostFor(constraint);
  if (!host || !host->layoutState_) return false;
  const auto& installed = host->layoutState_->installed;
  return std::any_of(installed.begin(), installed.end(),
                     [&](const auto& c) { return c.get() == &constraint; });
}

void ViewLayoutEngine::constraintChanged(const LayoutConstraint& constraint) {
  auto first = constraint.firstItem();
  View* owner = first ? owningView(first.get()) : nullptr;
  if (!owner) return;
  // A layout request alone would not be enough: run() returns without solving when dirty_ is clear
  // and no pin has moved.
  if (auto* engine = engineOf(*owner)) engine->dirty_ = true;
  markNeedsLayout(*owner);
}

std::shared_ptr<LayoutGuide> ViewLayoutEngine::safeAreaGuide(View& view) {
  auto& state = view.layoutState();
  if (state.safeAreaGuide) return state.safeAreaGuide;
  // Stored before follow() is called, because the lambda reads the guide from the state.
  state.safeAreaGuide = std::make_shared<LayoutGuide>(view, LayoutGuide::Kind::kSafeArea);
  const gfx::EdgeInsets insets = view.safeAreaInsets();
  auto follow = [&](LayoutAttribute attribute, double constant) {
    return LayoutConstraint::create(state.safeAreaGuide, attribute, Relation::Equal, state.item,
                                    attribute, 1, constant);
  };
  // The guide's size is the view's size less the insets: a vertical total of 78 gives the constant
  // -78, so a view 800 high leaves 722. safeAreaInsetsChanged() fills in new constants by
  // position, so the order left, top, width, height must match there.
  state.safeAreaConstraints = {follow(LayoutAttribute::Left, insets.left),
                               follow(LayoutAttribute::Top, insets.top),
                               follow(LayoutAttribute::Width, -insets.horizontal()),
                               follow(LayoutAttribute::Height, -insets.vertical())};
  for (const auto& c : state.safeAreaConstraints) install(c);
  return state.safeAreaGuide;
}

std::shared_ptr<LayoutGuide> ViewLayoutEngine::contentGuide(View& scrollView) {
  auto& state = scrollView.layoutState();
  if (state.contentGuide) return state.contentGuide;
  auto guide = std::make_shared<LayoutGuide>(scrollView, LayoutGuide::Kind::kContent);
  state.contentGuide = guide;
  // The content starts where the scroll view does; its size is what the content's constraints
  // make it, and nothing when they say nothing.
  std::vector<std::shared_ptr<LayoutConstraint>> constraints{
      LayoutConstraint::create(guide, LayoutAttribute::Left, Relation::Equal, state.item,
                               LayoutAttribute::Left),
      LayoutConstraint::create(guide, LayoutAttribute::Top, Relation::Equal, state.item,
                               LayoutAttribute::Top),
      LayoutConstraint::create(guide, LayoutAttribute::Width, Relation::Equal),
      LayoutConstraint::create(guide, LayoutAttribute::Height, Relation::Equal)};
  (void)constraints[2]->setPriority(Strength::kLowestPriority);
  (void)constraints[3]->setPriority(Strength::kLowestPriority);
  // Guide and item both belong to the scroll view, so it hosts these four constraints itself, and
  // its installed list keeps them after the local vector is gone.
  for (const auto& c : constraints) install(c);
  return guide;
}

// Tree changes

void ViewLayoutEngine::subtreeDidAttach(View& view) {
  // Has to run once the view has its superview, since rootOf() must lead to the new root. With
  // neither an engine nor the pending flag, the subtree brings nothing to take over.
  ViewLayoutState* state = view.layoutState_.get();
  if (!state || (!state->pending && !state->engine)) return;
  // The subtree's own engine goes as a whole, which is far cheaper than taking its constraints
  // out one by one.
  state->engine.reset();
  // Cleared before the root is looked up, because from here on the new root's engine or flag is
  // responsible for the subtree.
  state->pending = false;
  auto& rootState = rootOf(&view)->layoutState();
  if (rootState.engine) {
    rootState.engine->activateSubtree(view);
  } else {
    rootState.pending = true;
  }
  markNeedsLayout(view);
}

void ViewLayoutEngine::subtreeWillDetach(View& view) {
  // Must run before superview_ is cleared: the climb to the ancestors and the search for the
  // shared engine both start from it.
  View* parent = view.superview_;
  if (!parent) return;
  View* root = rootOf(parent);
  ViewLayoutState* rootState = root->layoutState_.get();
  if (!rootState || (!rootState->engine && !rootState->pending)) return;
  ViewLayoutEngine* engine = rootState->engine.get();
  bool changed = false;
  // Constraints above the view that reach into it cannot hold once it is gone.
  for (View* above = parent; above; above = above->superview_) {
    if (!above->layoutState_) continue;
    auto& installed = above->layoutState_->installed;
    for (size_t i = 0; i < installed.size();) {
      if (!reaches(*installed[i], view)) {
        ++i;
        continue;
      }
      // This copy keeps the constraint alive for deactivate(), since the erase may drop the last
      // other reference. The index stays put because the next entry moves into the gap.
      auto constraint = installed[i];
      installed.erase(installed.begin() + i);
      if (engine) engine->deactivate(constraint);
      changed = true;
    }
  }
  if (subtreeHasConstraints(view)) {
    if (engine) engine->deactivateSubtree(view);
    // The subtree's constraints leave the solver but stay in their lists. The flag lets them be
    // activated again, either by subtreeDidAttach() under a new root or by layoutTree() with this
    // view as root.
    view.layoutState().pending = true;
    changed = true;
  }
  if (changed) parent->setNeedsLayout();
}

void ViewLayoutEngine::viewWillBeDestroyed(View& view) {
  if (ViewLayoutState* state = view.layoutState_.get()) {
    // The whole engine goes first, so the views going with it leave it at no cost.
    state->engine.reset();
    // Constraints held elsewhere can outlive the view. With the back pointers cleared,
    // owningView() gives null for its item and guides, and hostFor() then finds no host.
    state->item->view_ = nullptr;
    if (state->safeAreaGuide) state->safeAreaGuide->owner_ = nullptr;
    if (state->contentGuide) state->contentGuide->owner_ = nullptr;
  }
  // Subviews that others still hold become roots of their own trees.
  for (const auto& subview : view.subviews_) {
    // A count of 1 means that only this list holds the subview, so it goes down with the view and
    // needs no flag.
    if (subview.use_count() > 1 && subtreeHasConstraints(*subview)) {
      subview->layoutState().pending = true;
    }
  }
}

void ViewLayoutEngine::translatesAutoresizingMaskChanged(View& view) {
  ViewLayoutEngine* engine = engineOf(view);
  if (!engine) return;
  auto it = engine->items_.find(view.layoutState_->item.get());
  if (it == engine->items_.end()) return;
  // The old pins go first; pin() then reads the view's present setting and either holds the frame
  // anew or leaves it to the constraints.
  engine->unpin(it->second);
  engine->pin(it->second);
  engine->dirty_ = true;
  markNeedsLayout(view);
}

void ViewLayoutEngine::contentPrioritiesChanged(View& view) {
  if (auto* engine = engineOf(view)) {
    engine->dirty_ = true;
    markNeedsLayout(view);
  }
}

void ViewLayoutEngine::intrinsicContentSizeChanged(View& view) {
  ViewLayoutState* state = view.layoutState_.get();
  ViewLayoutEngine* engine = state ? engineOf(view) : nullptr;
  if (!engine || !engine->items_.contains(state->item.get())) return;
  // Compared before the invalidation, so that a size equal to the last one reported starts no new
  // solve.
  if (view.intrinsicContentSize() == state->item->lastIntrinsicContentSize()) return;
  state->item->invalidateIntrinsicContentSize();
  engine->dirty_ = true;
  markNeedsLayout(view);
}

void ViewLayoutEngine::safeAreaInsetsChanged(View& view) {
  ViewLayoutState* state = view.layoutState_.get();
  if (!state || !state->safeAreaGuide) return;
  const gfx::EdgeInsets insets = view.safeAreaInsets();
  // Same order as the constraints made in safeAreaGuide(). setConstant() passes over values that
  // have not changed.
  const double constants[] = {insets.left, insets.top, -insets.horizontal(), -insets.vertical()};
  for (size_t i = 0; i < state->safeAreaConstraints.size(); ++i) {
    ViewConstraint::setConstant(*state->safeAreaConstraints[i], constants[i]);
  }
}

// Autoresized views are left out because refreshPins() and pinsAreStale() compare their frames
// anyway. For a view placed by constraints, a change from elsewhere asks for a new solve, so that
// apply() can put it back. Changes that arrive while apply() is writing are ignored, or its own
// results would count as new input.
void ViewLayoutEngine::geometryChanged(View& view) {
  ViewLayoutState* state = view.layoutState_.get();
  if (!state || state->translatesAutoresizingMask) return;
  ViewLayoutEngine* engine = engineOf(view);
  if (!engine || engine->applying_ || !engine->items_.contains(state->item.get())) return;
  engine->dirty_ = true;
  markNeedsLayout(view);
}

// The engine

bool ViewLayoutEngine::activate(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (constraint->isActive()) return true;
  auto first = constraint->firstItem();
  auto second = constraint->secondItem();
  if (!first) return false;
  // With the same item on both sides, one use is counted; deactivate() makes the same distinction
  // when it releases.
  if (second == first) second.reset();
  // Held frames go in first, so a constraint that fights one is the one refused.
  retain(first);
  if (second) retain(second);
  if (auto error = engine_->activate(constraint)) {
    // Undoes the two retains, so a refused constraint leaves no use behind and an item that came
    // in just for it loses its pins again.
    release(first.get());
    if (second) release(second.get());
    if (*error == LayoutError::InvalidAttributes) return false;
    report("a constraint is left out", *error);
    return true;
  }
  dirty_ = true;
  return true;
}

void ViewLayoutEngine::deactivate(const std::shared_ptr<LayoutConstraint>& constraint) {
  // Returning here leaves the use counts alone, as a constraint this engine doesn't hold has no
  // retain to undo.
  if (engine_->deactivate(constraint)) return;  // not in this engine
  auto first = constraint->firstItem();
  auto second = constraint->secondItem();
  if (first) release(first.get());
  if (second && second != first) release(second.get());
  dirty_ = true;
}

void ViewLayoutEngine::activateSubtree(View& view) {
  if (view.layoutState_) {
    auto& installed = view.layoutState_->installed;
    for (size_t i = 0; i < installed.size();) {
      if (activate(installed[i])) {
        ++i;
      } else {
        installed.erase(installed.begin() + i);  // its items are gone
      }
    }
  }
  for (const auto& subview : view.subviews_) activateSubtree(*subview);
}

// The installed lists are kept, so activateSubtree() can bring the same constraints back later.
// Listed constraints that the solver had refused are inactive and are passed over.
void ViewLayoutEngine::deactivateSubtree(View& view) {
  if (view.layoutState_) {
    for (const auto& constraint : view.layoutState_->installed) {
      if (constraint->isActive()) deactivate(constraint);
    }
  }
  for (const auto& subview : view.subviews_) deactivateSubtree(*subview);
}

// Counts the active constraints on an item. The first use creates the record and pins the frame;
// an item in three constraints has uses 3 and loses its pins when the third one is released.
void ViewLayoutEngine::retain(const std::shared_ptr<LayoutItem>& item) {
  auto [it, inserted] = items_.try_emplace(item.get());
  ItemRecord& record = it->second;
  if (inserted) {
    record.item = item;
    if (auto* viewItem = dynamic_cast<ViewLayoutItem*>(item.get())) record.view = viewItem->view();
    pin(record);
  }
  ++record.uses;
}

void ViewLayoutEngine::release(LayoutItem* item) {
  auto it = items_.find(item);
  if (it == items_.end() || --it->second.uses > 0) return;
  unpin(it->second);
  items_.erase(it);
}

// Holds a frame as fixed constants in the solver: four for an autoresized view, left and top for a
// root that constraints size, and none for other views or for guides.
void ViewLayoutEngine::pin(ItemRecord& record) {
  View* view = record.view;
  auto item = record.item.lock();
  if (!view || !item) return;
  const bool autoresized = view->translatesAutoresizingMaskIntoConstraints();
  const bool isRoot = view == &root_;
  if (!autoresized && !isRoot) return;
  // The root sits at the origin of the layout space; its size is held too unless constraints
  // decide it.
  std::vector<LayoutAttribute> attributes{LayoutAttribute::Left, LayoutAttribute::Top};
  if (autoresized) {
    attributes.push_back(LayoutAttribute::Width);
    attributes.push_back(LayoutAttribute::Height);
  }
  const gfx::Rect rect = layoutRect(*view);
  for (LayoutAttribute attribute : attributes) {
    auto c =
        LayoutConstraint::create(item, attribute, Relation::Equal, nullptr,
                                 LayoutAttribute::NotAnAttribute, 1, pinValue(attribute, rect));
    if (auto error = engine_->activate(c)) {
      report("a view's autoresized frame conflicts with its constraints", *error);
    } else {
      // A refused pin is not recorded, so refreshPins() and unpin() deal just with pins that the
      // solver accepted.
      record.pins.push_back(std::move(c));
    }
  }
}

void ViewLayoutEngine::unpin(ItemRecord& record) {
  for (const auto& c : record.pins) (void)engine_->deactivate(c);
  record.pins.clear();
}

gfx::Rect ViewLayoutEngine::layoutRect(const View& view) const {
  if (&view == &root_) return {{0, 0}, view.bounds().size};
  return {layoutOrigin(view), view.bounds().size};
}

// Brings the pins up to the present frames by changing constants in place. The exact comparison
// works because an unmoved view gives the same arithmetic and so the same value.
bool ViewLayoutEngine::refreshPins() {
  bool moved = false;
  for (auto& [key, record] : items_) {
    if (record.pins.empty()) continue;
    const gfx::Rect rect = layoutRect(*record.view);
    for (const auto& c : record.pins) {
      const double value = pinValue(c->firstAttribute(), rect);
      if (c->constant() == value) continue;
      if (auto error = c->setConstant(value)) {
        report("a view's autoresized frame conflicts with its constraints", *error);
      }
      moved = true;
    }
  }
  return moved;
}

// Makes the comparison of refreshPins() without changing anything, so needsLayout() can ask on a
// const root.
bool ViewLayoutEngine::pinsAreStale() const {
  for (const auto& [key, record] : items_) {
    if (record.pins.empty()) continue;
    const gfx::Rect rect = layoutRect(*record.view);
    for (const auto& c : record.pins) {
      if (c->constant() != pinValue(c->firstAttribute(), rect)) return true;
    }
  }
  return false;
}

void ViewLayoutEngine::layoutTree(View& root) {
  ViewLayoutState* state = root.layoutState_.get();
  if (!state) return;
  if (state->pending) {
    state->pending = false;
    // An engine is created on the first layout with pending constraints; trees without any never
    // get one here.
    if (!state->engine) state->engine = std::make_unique<ViewLayoutEngine>(root);
    state->engine->activateSubtree(root);
  }
  if (state->engine) state->engine->run();
}

bool ViewLayoutEngine::needsLayout(const View& root) {
  const ViewLayoutState* state = root.layoutState_.get();
  if (!state) return false;
  if (state->pending) return true;
  return state->engine && (state->engine->dirty_ || state->engine->pinsAreStale());
}

void ViewLayoutEngine::run() {
  for (int round = 0; round < kMaxRounds; ++round) {
    // The pins are checked in each round because apply() may have moved a superview. An
    // autoresized view inside it then starts elsewhere in root coordinates, though its own frame
    // is unchanged.
    if (refreshPins()) dirty_ = true;
    if (!dirty_) return;
    // Cleared before solving and applying, so that a text height changed by apply() sets it again
    // and gets another round. If the last round sets it, it stays set and needsLayout() reports
    // true.
    dirty_ = false;
    engine_->layout();
    apply();
  }
}

void ViewLayoutEngine::apply() {
  auto window = root_.window();
  const double scale = window ? window->scale() : Screen::mainScreen()->scale();
  // Edges on whole pixels keep drawings sharp and hide the solver's rounding noise.
  auto snap = [scale](double value) { return std::round(value * scale) / scale; };

  std::vector<std::pair<int, View*>> placed;
  std::vector<LayoutGuide*> contents;
  for (auto& [item, record] : items_) {
    if (record.view) {
      // Autoresized views are input to the solver through their pins, so their frames are not
      // written back.
      if (!record.view->translatesAutoresizingMaskIntoConstraints()) {
        placed.emplace_back(depthOf(record.view), record.view);
      }
    } else if (auto* guide = dynamic_cast<LayoutGuide*>(item);
               guide && guide->kind() == LayoutGuide::Kind::kContent && guide->owningView()) {
      contents.push_back(guide);
    }
  }
  // Superviews first: a view's place is taken from its superview's, which must be final.
  std::sort(placed.begin(), placed.end());
  // Makes geometryChanged() ignore the writes below. intrinsicContentSizeChanged() does not check
  // the flag, so new text heights still get through.
  applying_ = true;

  for (auto [depth, view] : placed) {
    const auto& frame = view->layoutState_->item->frameVariables();
    const double x0 = snap(frame.x.value()), y0 = snap(frame.y.value());
    // Both edges are snapped and the size is their difference. At scale 2, x 10.3 and width 20.3
    // give edges 10.5 and 30.5 and a width of 20. Rounding the width alone would give 20.5 and an
    // edge at 31, leaving a gap or overlap beside a neighbour that starts there.
    const double x1 = snap(frame.x.value() + frame.width.value());
    const double y1 = snap(frame.y.value() + frame.height.value());
    const gfx::Size size{std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
    const gfx::Rect bounds = view->bounds();
    // The bounds origin is carried over, so a new size does not reset what the view has there.
    if (size != bounds.size) view->setBounds({bounds.origin, size});
    // The root gets a size but no centre, as its place lies outside the layout space.
    if (view == &root_) continue;
    const gfx::Point origin = layoutOrigin(*view->superview_);
    const gfx::Point anchor = view->layer()->anchorPoint();
    // Reverses layoutOrigin(): with x0 70, a superview starting at 40, anchor 0.5 and width 40,
    // the centre is 70 - 40 + 20 = 50.
    const gfx::Point center{x0 - origin.x + anchor.x * size.width,
                            y0 - origin.y + anchor.y * size.height};
    if (center != view->center()) view->setCenter(center);
    // Text that wraps wants another height at another width.
    if (size.width != bounds.size.width) intrinsicContentSizeChanged(*view);
  }
  applying_ = false;
  for (LayoutGuide* guide : contents) {
    // The solved size of the content guide becomes the scroll view's content size; a guide owned
    // by another kind of view is passed over.
    if (auto* scrollView = dynamic_cast<ScrollView*>(guide->owningView())) {
      const auto& frame = guide->frameVariables();
      scrollView->setContentSize(
          {std::max(0.0, snap(frame.width.value())), std::max(0.0, snap(frame.height.value()))});
    }
  }
}

}  // namespace ui::layout
