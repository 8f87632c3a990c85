// Places layout items by their active constraints. Each item that takes part also gets its
// intrinsic-size constraints (hugging and compression resistance per axis). Items join when
// their first constraint is activated and leave with their last one.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/Size.h"
#include "ui/layout/Constraint.h"
#include "ui/layout/LayoutConstraint.h"
#include "ui/layout/LayoutError.h"
#include "ui/layout/LayoutItem.h"
#include "ui/layout/Solver.h"

namespace ui::layout {

class LayoutEngine : public std::enable_shared_from_this<LayoutEngine> {
 public:
  static std::shared_ptr<LayoutEngine> create();

  // Refused when the constraint is already active (here or elsewhere), its items are gone or
  // belong to another engine, its attributes cannot be related, or it is an unsatisfiable
  // required constraint.
  [[nodiscard]] std::optional<LayoutError> activate(
      const std::shared_ptr<LayoutConstraint>& constraint);
  // UnknownConstraint when it is not active in this engine.
  [[nodiscard]] std::optional<LayoutError> deactivate(
      const std::shared_ptr<LayoutConstraint>& constraint);

  // Re-reads the item's intrinsic size, priorities and baseline offset.
  void invalidateIntrinsicContentSize(LayoutItem& item);

  // Solves and writes the frames every item's solvedFrame() reads.
  void layout();

  // For edits (dragging an item) and constraints beyond item attributes.
  Solver& solver() { return solver_; }

 private:
  friend class LayoutConstraint;
  friend class LayoutItem;

  struct ItemRecord {
    std::vector<LayoutConstraint*> constraints;  // active ones mentioning the item
    std::vector<Constraint> intrinsic;
  };

  struct ActiveRecord {
    std::shared_ptr<LayoutConstraint> constraint;
    Constraint installed;
    std::vector<LayoutItem*> items;  // identities only: an item may be mid-destruction
  };

  LayoutEngine() = default;

  std::optional<LayoutError> reinstall(LayoutConstraint& constraint);
  void forgetItem(LayoutItem* item);

  void join(LayoutItem& item, LayoutConstraint* constraint);
  void leave(LayoutItem* item, LayoutConstraint* constraint);
  void installIntrinsic(LayoutItem& item, ItemRecord& record);
  void removeIntrinsic(ItemRecord& record);
  void remove(LayoutConstraint* constraint);
  static bool usesBaselineOf(const LayoutConstraint& constraint, const LayoutItem& item);

  Solver solver_;
  std::unordered_map<LayoutItem*, ItemRecord> items_;
  std::unordered_map<LayoutConstraint*, ActiveRecord> active_;
};

}  // namespace ui::layout
