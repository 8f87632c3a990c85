#include "ui/layout/LayoutEngine.h"

#include <algorithm>
#include <cmath>

#include "ui/layout/Strength.h"

namespace ui::layout {

std::shared_ptr<LayoutEngine> LayoutEngine::create() {
  return std::shared_ptr<LayoutEngine>(new LayoutEngine());
}

std::optional<LayoutError> LayoutEngine::activate(
    const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint) return LayoutError::InvalidAttributes;
  if (constraint->isActive()) return LayoutError::DuplicateConstraint;
  LayoutError error = LayoutError::InvalidAttributes;
  const std::optional<Constraint> installed = constraint->solverConstraint(&error);
  if (!installed) return error;

  // Held for the duration, so the items outlive their joining.
  std::vector<std::shared_ptr<LayoutItem>> items{constraint->firstItem()};
  if (auto second = constraint->secondItem(); second && second != items.front()) {
    items.push_back(second);
  }
  for (const auto& item : items) {
    auto engine = item->engine_.lock();
    if (engine && engine.get() != this) return LayoutError::ItemInAnotherEngine;
  }
  for (const auto& item : items) join(*item, constraint.get());
  if (auto refused = solver_.addConstraint(*installed)) {
    for (const auto& item : items) leave(item.get(), constraint.get());
    return refused;
  }
  ActiveRecord record{constraint, *installed, {}};
  for (const auto& item : items) record.items.push_back(item.get());
  active_.emplace(constraint.get(), std::move(record));
  constraint->engine_ = weak_from_this();
  return std::nullopt;
}

std::optional<LayoutError> LayoutEngine::deactivate(
    const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint || !active_.contains(constraint.get())) return LayoutError::UnknownConstraint;
  remove(constraint.get());
  return std::nullopt;
}

void LayoutEngine::invalidateIntrinsicContentSize(LayoutItem& item) {
  auto it = items_.find(&item);
  if (it == items_.end()) return;
  removeIntrinsic(it->second);
  installIntrinsic(item, it->second);
  // A baseline is a fixed offset inside the constraint, so constraints on it are rebuilt. A
  // rebuilt required one that no longer fits keeps its old form.
  for (LayoutConstraint* constraint : it->second.constraints) {
    if (usesBaselineOf(*constraint, item)) (void)reinstall(*constraint);
  }
}

void LayoutEngine::layout() { solver_.updateVariables(); }

std::optional<LayoutError> LayoutEngine::reinstall(LayoutConstraint& constraint) {
  auto it = active_.find(&constraint);
  if (it == active_.end()) return LayoutError::UnknownConstraint;
  LayoutError error = LayoutError::InvalidAttributes;
  const std::optional<Constraint> replacement = constraint.solverConstraint(&error);
  if (!replacement) return error;
  // Out first: a required constraint would conflict with its own older form.
  (void)solver_.removeConstraint(it->second.installed);
  if (auto refused = solver_.addConstraint(*replacement)) {
    (void)solver_.addConstraint(it->second.installed);
    return refused;
  }
  it->second.installed = *replacement;
  return std::nullopt;
}

void LayoutEngine::forgetItem(LayoutItem* item) {
  auto it = items_.find(item);
  if (it == items_.end()) return;
  // Removing the last constraint erases the record, so work from a copy.
  const std::vector<LayoutConstraint*> constraints = it->second.constraints;
  for (LayoutConstraint* constraint : constraints) remove(constraint);
}

void LayoutEngine::join(LayoutItem& item, LayoutConstraint* constraint) {
  auto [it, inserted] = items_.try_emplace(&item);
  if (inserted) {
    item.engine_ = weak_from_this();
    installIntrinsic(item, it->second);
  }
  it->second.constraints.push_back(constraint);
}

void LayoutEngine::leave(LayoutItem* item, LayoutConstraint* constraint) {
  auto it = items_.find(item);
  if (it == items_.end()) return;
  auto& constraints = it->second.constraints;
  if (auto found = std::find(constraints.begin(), constraints.end(), constraint);
      found != constraints.end()) {
    constraints.erase(found);
  }
  if (!constraints.empty()) return;
  removeIntrinsic(it->second);
  items_.erase(it);
  item->engine_.reset();
}

void LayoutEngine::installIntrinsic(LayoutItem& item, ItemRecord& record) {
  const gfx::Size size = item.intrinsicContentSize();
  const auto& frame = item.frameVariables();
  for (LayoutAxis axis : {LayoutAxis::Horizontal, LayoutAxis::Vertical}) {
    const double value = axis == LayoutAxis::Horizontal ? size.width : size.height;
    if (!(value >= 0) || !std::isfinite(value)) continue;  // kNoIntrinsicMetric, or nonsense
    const Variable& dimension = axis == LayoutAxis::Horizontal ? frame.width : frame.height;
    const Constraint hug(dimension - value, Relation::LessOrEqual,
                         Strength::priority(item.contentHuggingPriority(axis)));
    const Constraint resist(dimension - value, Relation::GreaterOrEqual,
                            Strength::priority(item.compressionResistancePriority(axis)));
    // A required intrinsic constraint that conflicts with the explicit ones is left out: the
    // item's wish yields to what the screen states.
    for (const Constraint& c : {hug, resist}) {
      if (!solver_.addConstraint(c)) record.intrinsic.push_back(c);
    }
  }
}

void LayoutEngine::removeIntrinsic(ItemRecord& record) {
  for (const Constraint& c : record.intrinsic) (void)solver_.removeConstraint(c);
  record.intrinsic.clear();
}

void LayoutEngine::remove(LayoutConstraint* constraint) {
  auto node = active_.extract(constraint);
  ActiveRecord& record = node.mapped();
  (void)solver_.removeConstraint(record.installed);
  constraint->engine_.reset();
  for (LayoutItem* item : record.items) leave(item, constraint);
}

bool LayoutEngine::usesBaselineOf(const LayoutConstraint& constraint, const LayoutItem& item) {
  return (constraint.firstAttribute() == LayoutAttribute::FirstBaseline &&
          constraint.firstItem().get() == &item) ||
         (constraint.secondAttribute() == LayoutAttribute::FirstBaseline &&
          constraint.secondItem().get() == &item);
}

}  // namespace ui::layout
