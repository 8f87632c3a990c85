// A constraint made by the constraint builder, as a caller keeps it: one layout constraint, or
// several for a group (edges, size, centre). Changing its offset changes the installed
// constraints in place; deactivating uninstalls them, and activating installs them again on the
// nearest common ancestor of their views.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gfx/EdgeInsets.h"
#include "gfx/Point.h"
#include "gfx/Size.h"
#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutConstraint.h"

namespace ui::layout {

class ViewConstraint {
 public:
  ViewConstraint() = default;
  ViewConstraint(const ViewConstraint&) = delete;
  ViewConstraint& operator=(const ViewConstraint&) = delete;

  const std::vector<std::shared_ptr<LayoutConstraint>>& layoutConstraints() const { return parts_; }

  // Every part's constant.
  void setOffset(double offset);
  // Edges move inward: left and top by +inset, right and bottom by -inset. Other parts keep theirs.
  void setInset(double inset);
  void setInsets(const gfx::EdgeInsets& insets);
  // Width and height parts.
  void setSizeOffset(gfx::Size offset);
  // Centre parts.
  void setCenterOffset(gfx::Point offset);

  // Installs every part; false when a part has no common ancestor to go on.
  bool activate();
  void deactivate();
  // Whether every part is installed.
  bool isActive() const;

  // The constant an edge inset gives the attribute, if it is an edge.
  static std::optional<double> insetConstant(LayoutAttribute attribute,
                                             const gfx::EdgeInsets& insets);
  static std::optional<double> sizeConstant(LayoutAttribute attribute, gfx::Size size);
  static std::optional<double> centerConstant(LayoutAttribute attribute, gfx::Point offset);

  // Changes one installed constraint's constant and asks for the layout that follows.
  static void setConstant(LayoutConstraint& constraint, double constant);

 private:
  friend class ConstraintMaker;

  template <typename F>
  void setConstants(F&& constantFor);

  std::vector<std::shared_ptr<LayoutConstraint>> parts_;
};

}  // namespace ui::layout
