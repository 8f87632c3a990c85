// One relation between item attributes, read as
//   first.attribute RELATION multiplier * second.attribute + constant   (at priority)
// or, without a second item, `first.attribute RELATION constant`. It holds its items weakly
// (views own their constraints, not the reverse) and is placed in a LayoutEngine by activating
// it. Constant, multiplier and priority may change while active; the engine re-installs it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/layout/Constraint.h"
#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutError.h"
#include "ui/layout/LayoutItem.h"
#include "ui/layout/LayoutPriority.h"

namespace ui::layout {

class LayoutEngine;

class LayoutConstraint {
 public:
  static std::shared_ptr<LayoutConstraint> create(
      const std::shared_ptr<LayoutItem>& firstItem, LayoutAttribute firstAttribute,
      Relation relation, const std::shared_ptr<LayoutItem>& secondItem = nullptr,
      LayoutAttribute secondAttribute = LayoutAttribute::NotAnAttribute, double multiplier = 1,
      double constant = 0);

  std::shared_ptr<LayoutItem> firstItem() const { return firstItem_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  Relation relation() const { return relation_; }
  std::shared_ptr<LayoutItem> secondItem() const { return secondItem_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  double priority() const { return priority_; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool isActive() const { return !engine_.expired(); }

  // While active a refused change (an unsatisfiable required result) keeps the old value.
  [[nodiscard]] std::optional<LayoutError> setConstant(double constant);
  [[nodiscard]] std::optional<LayoutError> setMultiplier(double multiplier);
  // Clamped to [1, 1000]; 1000 is required.
  [[nodiscard]] std::optional<LayoutError> setPriority(double priority);

  // The same items, attributes, relation, multiplier and priority: a constraint that differs
  // from this one at most in its constant, so updating means changing the constant.
  bool hasSameShape(const LayoutConstraint& other) const;

  // The solver form; InvalidAttributes when the first item is gone, a second item was given and
  // is gone, or the attributes cannot be related.
  std::optional<Constraint> solverConstraint(LayoutError* error = nullptr) const;

 private:
  friend class LayoutEngine;

  LayoutConstraint() = default;

  // Sets one field, re-installing an active constraint and undoing the change when refused.
  std::optional<LayoutError> change(double& field, double value);

  std::weak_ptr<LayoutItem> firstItem_;
  std::weak_ptr<LayoutItem> secondItem_;
  bool hasSecondItem_ = false;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  Relation relation_ = Relation::Equal;
  double multiplier_ = 1;
  double constant_ = 0;
  double priority_ = LayoutPriority::kRequired;
  std::string identifier_;
  std::weak_ptr<LayoutEngine> engine_;  // the engine it is active in
};

}  // namespace ui::layout
