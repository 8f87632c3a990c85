// The parts of an item a layout constraint can relate. Leading and trailing are left and right:
// every screen lays out left to right.
#pragma once

#include <optional>

#include "ui/layout/LayoutAxis.h"

namespace ui::layout {

enum class LayoutAttribute {
  NotAnAttribute,
  Left,
  Right,
  Top,
  Bottom,
  Leading,
  Trailing,
  Width,
  Height,
  CenterX,
  CenterY,
  FirstBaseline,
};

struct LayoutAttributes {
  static bool isSize(LayoutAttribute attribute) {
    return attribute == LayoutAttribute::Width || attribute == LayoutAttribute::Height;
  }

  // The axis a position attribute lies on; nullopt for sizes and NotAnAttribute.
  static std::optional<LayoutAxis> positionAxis(LayoutAttribute attribute) {
    switch (attribute) {
      case LayoutAttribute::Left:
      case LayoutAttribute::Right:
      case LayoutAttribute::Leading:
      case LayoutAttribute::Trailing:
      case LayoutAttribute::CenterX:
        return LayoutAxis::Horizontal;
      case LayoutAttribute::Top:
      case LayoutAttribute::Bottom:
      case LayoutAttribute::CenterY:
      case LayoutAttribute::FirstBaseline:
        return LayoutAxis::Vertical;
      default:
        return std::nullopt;
    }
  }

  // Positions relate to positions on the same axis; sizes relate to any size.
  static bool canRelate(LayoutAttribute a, LayoutAttribute b) {
    if (isSize(a) || isSize(b)) return isSize(a) && isSize(b);
    const auto axis = positionAxis(a);
    return axis && axis == positionAxis(b);
  }
};

}  // namespace ui::layout
