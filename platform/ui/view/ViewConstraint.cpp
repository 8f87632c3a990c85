/*
 * Applies offsets, insets and activation to a group of layout constraints as one unit. The setters
 * go through setConstants(), which picks a constant by each part's first attribute, and then
 * setConstant(), which writes it and tells ViewLayoutEngine so that a new layout follows.
 * Activation and its queries go to ViewLayoutEngine, which keeps the lists of installed
 * constraints.
 */
#include "ui/view/ViewConstraint.h"

#include <cstdio>

#include "ui/view/ViewLayoutEngine.h"

namespace ui::layout {

// An empty optional from constantFor leaves that part as it is, so a size offset on a mixed group
// passes over its edges.
template <typename F>
void ViewConstraint::setConstants(F&& constantFor) {
  for (auto& part : parts_) {
    if (auto constant = constantFor(part->firstAttribute())) setConstant(*part, *constant);
  }
}

void ViewConstraint::setOffset(double offset) {
  setConstants([offset](LayoutAttribute) { return std::optional<double>(offset); });
}

void ViewConstraint::setInset(double inset) { setInsets(gfx::EdgeInsets::uniform(inset)); }

void ViewConstraint::setInsets(const gfx::EdgeInsets& insets) {
  setConstants([&](LayoutAttribute a) { return insetConstant(a, insets); });
}

void ViewConstraint::setSizeOffset(gfx::Size offset) {
  setConstants([offset](LayoutAttribute a) { return sizeConstant(a, offset); });
}

void ViewConstraint::setCenterOffset(gfx::Point offset) {
  setConstants([offset](LayoutAttribute a) { return centerConstant(a, offset); });
}

bool ViewConstraint::activate() {
  bool all = true;
  // install() stands before && so that it still runs for the remaining parts after one has failed.
  for (auto& part : parts_) all = ViewLayoutEngine::install(part) && all;
  return all;
}

void ViewConstraint::deactivate() {
  for (auto& part : parts_) ViewLayoutEngine::uninstall(part);
}

bool ViewConstraint::isActive() const {
  // An empty group counts as inactive, although activate() returns true for it.
  if (parts_.empty()) return false;
  for (auto& part : parts_) {
    if (!ViewLayoutEngine::isInstalled(*part)) return false;
  }
  return true;
}

std::optional<double> ViewConstraint::insetConstant(LayoutAttribute attribute,
                                                    const gfx::EdgeInsets& insets) {
  switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
      return insets.left;
    case LayoutAttribute::Top:
      return insets.top;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
      // With a right inset of 8 the constant is -8, so an edge tied with multiplier 1 to a right
      // edge at 300 lands at 292.
      return -insets.right;
    case LayoutAttribute::Bottom:
      return -insets.bottom;
    default:
      return std::nullopt;
  }
}

std::optional<double> ViewConstraint::sizeConstant(LayoutAttribute attribute, gfx::Size size) {
  if (attribute == LayoutAttribute::Width) return size.width;
  if (attribute == LayoutAttribute::Height) return size.height;
  return std::nullopt;
}

std::optional<double> ViewConstraint::centerConstant(LayoutAttribute attribute, gfx::Point offset) {
  if (attribute == LayoutAttribute::CenterX) return offset.x;
  if (attribute == LayoutAttribute::CenterY) return offset.y;
  return std::nullopt;
}

void ViewConstraint::setConstant(LayoutConstraint& constraint, double constant) {
  // An unchanged constant returns before constraintChanged(), so repeating a setter does not cause
  // another solve.
  if (constraint.constant() == constant) return;
  if (auto error = constraint.setConstant(constant)) {
    std::fprintf(stderr, "ui::layout: constant %g refused (%s); the constraint keeps %g\n",
                 constant, describe(*error), constraint.constant());
    return;
  }
  ViewLayoutEngine::constraintChanged(constraint);
}

}  // namespace ui::layout
