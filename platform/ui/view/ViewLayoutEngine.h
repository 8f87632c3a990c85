// Places views by constraints.
//
// A constraint is installed on the nearest common ancestor of its views. The root of each view
// tree (the window, or a view not yet in one) owns the engine that holds the installed
// constraints of its tree; it is made when the tree is first laid out, so a screen built before
// it joins a window is solved only once it is there. A subtree leaving a tree takes its own
// constraints out of that tree's engine, and the constraints above it that reached into it are
// uninstalled.
//
// Frames are solved in the tree's layout space: a view's origin there is its superview's plus
// its untransformed frame origin. A scroll offset does not count, so the subviews of a scroll
// view are placed in content coordinates. Solved frames are written back as centre and bounds
// size, which leaves transforms alone. A view that translates its autoresizing mask into
// constraints is held at its current frame when a constraint mentions it.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "gfx/Rect.h"
#include "ui/layout/LayoutConstraint.h"
#include "ui/layout/LayoutEngine.h"
#include "ui/view/ViewLayoutItem.h"

namespace ui {
class View;
}

namespace ui::layout {

class LayoutGuide;
class ViewConstraint;
class ViewLayoutEngine;

// What a view keeps for constraints; made on first use.
struct ViewLayoutState {
  explicit ViewLayoutState(View& view);
  ~ViewLayoutState();

  std::shared_ptr<ViewLayoutItem> item;
  bool translatesAutoresizingMask = true;
  // What the builder made with this view first; remaking uninstalls them.
  std::vector<std::shared_ptr<ViewConstraint>> made;
  // Constraints whose views' nearest common ancestor is this view.
  std::vector<std::shared_ptr<LayoutConstraint>> installed;
  std::shared_ptr<LayoutGuide> safeAreaGuide;
  // The guide's left, top, width and height against the view.
  std::vector<std::shared_ptr<LayoutConstraint>> safeAreaConstraints;
  std::shared_ptr<LayoutGuide> contentGuide;
  // Roots only: the engine, or a note that the tree has constraints but no engine yet.
  std::unique_ptr<ViewLayoutEngine> engine;
  bool pending = false;
};

class ViewLayoutEngine {
 public:
  explicit ViewLayoutEngine(View& root);
  ~ViewLayoutEngine();
  ViewLayoutEngine(const ViewLayoutEngine&) = delete;
  ViewLayoutEngine& operator=(const ViewLayoutEngine&) = delete;

  // The view an item belongs to: a view's own item, or a guide's view.
  static View* owningView(const LayoutItem* item);

  // False (and nothing installed) when the views have no common ancestor.
  static bool install(const std::shared_ptr<LayoutConstraint>& constraint);
  static void uninstall(const std::shared_ptr<LayoutConstraint>& constraint);
  static bool isInstalled(const LayoutConstraint& constraint);
  // After an installed constraint's constant changed.
  static void constraintChanged(const LayoutConstraint& constraint);

  static std::shared_ptr<LayoutGuide> safeAreaGuide(View& view);
  static std::shared_ptr<LayoutGuide> contentGuide(View& scrollView);

  // Tree and view changes, reported by View.
  static void subtreeDidAttach(View& view);
  static void subtreeWillDetach(View& view);
  static void viewWillBeDestroyed(View& view);
  static void translatesAutoresizingMaskChanged(View& view);
  static void contentPrioritiesChanged(View& view);
  static void intrinsicContentSizeChanged(View& view);
  static void safeAreaInsetsChanged(View& view);
  // A constrained view's frame was set by other means: the constraints put it back.
  static void geometryChanged(View& view);

  // Solves the tree headed by `root` and places its constrained views, until frames settle.
  static void layoutTree(View& root);
  // Whether layoutTree() has work: constraints or held frames changed since it last ran.
  static bool needsLayout(const View& root);

 private:
  struct ItemRecord {
    std::weak_ptr<LayoutItem> item;
    View* view = nullptr;  // for a view's own item
    int uses = 0;          // installed constraints of the tree that mention it
    std::vector<std::shared_ptr<LayoutConstraint>> pins;  // holding an autoresized frame
  };

  static View* rootOf(View* view);
  static int depthOf(const View* view);
  static View* nearestCommonAncestor(View* a, View* b);
  // Where the constraint is (or would be) installed; null without a common ancestor.
  static View* hostFor(const LayoutConstraint& constraint);
  // Whether the constraint mentions the view or a view below it.
  static bool reaches(const LayoutConstraint& constraint, const View& view);
  static bool subtreeHasConstraints(const View& view);
  // The view's untransformed top-left in its tree's layout space.
  static gfx::Point layoutOrigin(const View& view);
  static ViewLayoutEngine* engineOf(View& view);
  static void markNeedsLayout(View& view);
  static void markNeedsLayout(const LayoutConstraint& constraint);

  // False when the constraint cannot be placed at all (its items are gone).
  bool activate(const std::shared_ptr<LayoutConstraint>& constraint);
  void deactivate(const std::shared_ptr<LayoutConstraint>& constraint);
  void activateSubtree(View& view);
  void deactivateSubtree(View& view);
  void retain(const std::shared_ptr<LayoutItem>& item);
  void release(LayoutItem* item);
  void pin(ItemRecord& record);
  void unpin(ItemRecord& record);
  // Moves the pins to the frames the views have now; true when one moved.
  bool refreshPins();
  bool pinsAreStale() const;
  gfx::Rect layoutRect(const View& view) const;
  void run();
  void apply();

  View& root_;
  std::shared_ptr<LayoutEngine> engine_;
  std::unordered_map<LayoutItem*, ItemRecord> items_;
  bool dirty_ = true;
  bool applying_ = false;
};

}  // namespace ui::layout
