#include "ui/layout/LayoutError.h"

namespace ui::layout {

const char* describe(LayoutError error) {
  switch (error) {
    case LayoutError::UnsatisfiableConstraint:
      return "unsatisfiable required constraint";
    case LayoutError::DuplicateConstraint:
      return "duplicate constraint";
    case LayoutError::UnknownConstraint:
      return "unknown constraint";
    case LayoutError::DuplicateEditVariable:
      return "duplicate edit variable";
    case LayoutError::UnknownEditVariable:
      return "unknown edit variable";
    case LayoutError::RequiredEditStrength:
      return "edit variables cannot be required";
    case LayoutError::NonFiniteValue:
      return "non-finite value";
    case LayoutError::InvalidAttributes:
      return "invalid layout constraint attributes";
    case LayoutError::ItemInAnotherEngine:
      return "layout item belongs to another engine";
    case LayoutError::InternalError:
      return "internal solver error";
  }
  return "unknown layout error";
}

}  // namespace ui::layout
