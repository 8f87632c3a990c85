// The position of an item in a sectioned list: a section and an item within it. Index paths sort
// by section, then item.
#pragma once

#include <compare>
#include <cstddef>

namespace ui {

struct IndexPath {
  size_t section = 0;
  size_t item = 0;

  static constexpr IndexPath forItem(size_t item, size_t section) { return {section, item}; }

  friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace ui
